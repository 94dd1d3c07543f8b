#include "url/host.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "base/ascii.h"
#include "url/byte_set.h"
#include "url/percent_encoding.h"

namespace tessaryn::url::detail {
namespace {

constexpr ParseError ipv6_unclosed{"IPv6 address without its closing bracket"};
constexpr ParseError invalid_ipv6{"invalid IPv6 address"};
constexpr ParseError invalid_ipv4{"invalid IPv4 address"};
constexpr ParseError forbidden_host_code_point{"host contains a forbidden code point"};
constexpr ParseError invalid_domain{"host is not a valid domain"};

// https://url.spec.whatwg.org/#forbidden-host-code-point
constexpr ByteSet forbidden_host_code_points =
    ByteSet(std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17));

// https://url.spec.whatwg.org/#forbidden-domain-code-point
constexpr ByteSet forbidden_domain_code_points =
    ByteSet(std::string_view("\0\t\n\r #/:<>?@[\\]^|%\x7F", 19)).add_range(0x00, 0x1F);

int digit_value(char c, unsigned radix) {
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value >= 0 && static_cast<unsigned>(value) < radix ? value : -1;
}

// Any value at or above this fails every range check of the IPv4 parser, so larger numbers are
// held at it instead of overflowing.
constexpr std::uint64_t ipv4_number_ceiling = std::uint64_t{1} << 33;

// https://url.spec.whatwg.org/#ipv4-number-parser (the validation-error flag is not needed).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    // 1. If input is the empty string, then return failure.
    if (input.empty()) {
        return std::nullopt;
    }
    // 3-5. A "0x" prefix means radix 16, a leading "0" radix 8.
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    // 6. If input is the empty string, then return 0.
    std::uint64_t value = 0;
    // 7-8. Every code point must be a radix-R digit.
    for (char c : input) {
        const int digit = digit_value(c, radix);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * radix + static_cast<unsigned>(digit);
        if (value > ipv4_number_ceiling) {
            value = ipv4_number_ceiling;
        }
    }
    return value;
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
    // 2-3. Split on ".", dropping one empty last part.
    if (!input.empty() && input.back() == '.') {
        input.remove_suffix(1);
    }
    // 4. Let last be the last part.
    const std::size_t dot = input.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
    // 5. Only ASCII digits.
    const bool all_digits =
        std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!last.empty() && all_digits) {
        return true;
    }
    // 6. Parses as an IPv4 number ("0x" followed by hex digits).
    return parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::expected<std::uint32_t, ParseError> parse_ipv4(std::string_view input) {
    // 1. Strictly split input on ".".
    std::array<std::string_view, 5> parts;
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const std::size_t dot = input.find('.', start);
        if (count == parts.size()) {
            return std::unexpected(invalid_ipv4);
        }
        parts[count++] = input.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    // 2. An empty last part is dropped when there are others.
    if (parts[count - 1].empty() && count > 1) {
        --count;
    }
    // 4. More than four parts is a failure.
    if (count > 4) {
        return std::unexpected(invalid_ipv4);
    }
    // 5-6. Parse every part as an IPv4 number.
    std::array<std::uint64_t, 4> numbers{};
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<std::uint64_t> number = parse_ipv4_number(parts[i]);
        if (!number) {
            return std::unexpected(invalid_ipv4);
        }
        numbers[i] = *number;
    }
    // 8. Any but the last item greater than 255 is a failure.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) {
            return std::unexpected(invalid_ipv4);
        }
    }
    // 9. The last item must be below 256^(5 - count).
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
    if (numbers[count - 1] >= limit) {
        return std::unexpected(invalid_ipv4);
    }
    // 10-14. The last item plus each earlier one times 256^(3 - its index).
    std::uint64_t ipv4 = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i) {
        ipv4 += numbers[i] << (8 * (3 - i));
    }
    return static_cast<std::uint32_t>(ipv4);
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
void append_ipv4(std::uint32_t address, std::string& out) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        char digits[3];
        const auto result =
            std::to_chars(digits, digits + sizeof digits, (address >> shift) & 0xFF);
        out.append(digits, result.ptr);
        if (shift != 0) {
            out += '.';
        }
    }
}

using Ipv6Address = std::array<std::uint16_t, 8>;

// https://url.spec.whatwg.org/#concept-ipv6-parser
std::expected<Ipv6Address, ParseError> parse_ipv6(std::string_view input) {
    constexpr int eof = -1;
    auto at = [input](std::size_t i) {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : eof;
    };
    // 1-4. All pieces 0, pieceIndex 0, compress null, pointer at the start.
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // 5. A leading ":" must be "::".
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':') {
            return std::unexpected(invalid_ipv6);
        }
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    // 6. While c is not the EOF code point:
    while (at(pointer) != eof) {
        // 6.1. Too many pieces.
        if (piece_index == 8) {
            return std::unexpected(invalid_ipv6);
        }
        // 6.2. A second ":" marks the compressed run.
        if (at(pointer) == ':') {
            if (compress) {
                return std::unexpected(invalid_ipv6);
            }
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        // 6.3-6.4. Up to four hex digits.
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && digit_value(static_cast<char>(at(pointer)), 16) >= 0) {
            value = value * 0x10 + static_cast<unsigned>(digit_value(input[pointer], 16));
            ++pointer;
            ++length;
        }
        // 6.5. An embedded IPv4 address.
        if (at(pointer) == '.') {
            if (length == 0) {
                return std::unexpected(invalid_ipv6);
            }
            pointer -= length;
            if (piece_index > 6) {
                return std::unexpected(invalid_ipv6);
            }
            int numbers_seen = 0;
            while (at(pointer) != eof) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return std::unexpected(invalid_ipv6);
                    }
                }
                if (at(pointer) < '0' || at(pointer) > '9') {
                    return std::unexpected(invalid_ipv6);
                }
                while (at(pointer) >= '0' && at(pointer) <= '9') {
                    const auto number = static_cast<unsigned>(at(pointer) - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::unexpected(invalid_ipv6);
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) {
                        return std::unexpected(invalid_ipv6);
                    }
                    ++pointer;
                }
                address[piece_index] =
                    static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) {
                    ++piece_index;
                }
            }
            if (numbers_seen != 4) {
                return std::unexpected(invalid_ipv6);
            }
            break;
        }
        // 6.6. A ":" must be followed by more.
        if (at(pointer) == ':') {
            ++pointer;
            if (at(pointer) == eof) {
                return std::unexpected(invalid_ipv6);
            }
        } else if (at(pointer) != eof) {
            // 6.7. Anything else is invalid.
            return std::unexpected(invalid_ipv6);
        }
        // 6.9-6.10.
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // 7. Move the pieces after the compressed run to the end.
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // 8. Without compression all eight pieces are needed.
        return std::unexpected(invalid_ipv6);
    }
    return address;
}

// https://url.spec.whatwg.org/#find-the-ipv6-address-compressed-piece-index
std::optional<std::size_t> compressed_piece_index(const Ipv6Address& address) {
    std::optional<std::size_t> longest_index;
    std::size_t longest_size = 1;
    std::optional<std::size_t> found_index;
    std::size_t found_size = 0;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (address[i] != 0) {
            if (found_size > longest_size) {
                longest_index = found_index;
                longest_size = found_size;
            }
            found_index.reset();
            found_size = 0;
        } else {
            if (!found_index) {
                found_index = i;
            }
            ++found_size;
        }
    }
    if (found_size > longest_size) {
        return found_index;
    }
    return longest_index;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer, between brackets.
void append_ipv6(const Ipv6Address& address, std::string& out) {
    out += '[';
    const std::optional<std::size_t> compress = compressed_piece_index(address);
    bool ignore0 = false;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (ignore0 && address[i] == 0) {
            continue;
        }
        ignore0 = false;
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        char text[4];
        const auto end = std::to_chars(text, text + sizeof text, address[i], 16).ptr;
        out.append(text, end);
        if (i != 7) {
            out += ':';
        }
    }
    out += ']';
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
std::expected<HostKind, ParseError> parse_opaque_host(std::string_view input, std::string& out) {
    if (forbidden_host_code_points.find_in(input) != input.size()) {
        return std::unexpected(forbidden_host_code_point);
    }
    append_percent_encoded(out, input, EncodeSet::C0Control);
    return input.empty() ? HostKind::Empty : HostKind::Opaque;
}

constexpr ByteSet non_ascii = ByteSet("").add_range(0x80, 0xFF);
constexpr ByteSet percent_or_non_ascii = ByteSet("%").add_range(0x80, 0xFF);

}  // namespace

// https://url.spec.whatwg.org/#concept-host-parser
std::expected<HostKind, ParseError> parse_host(std::string_view input, HostSyntax syntax,
                                               std::string& out) {
    // 1. A bracketed IPv6 address.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') {
            return std::unexpected(ipv6_unclosed);
        }
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) {
            return std::unexpected(address.error());
        }
        append_ipv6(*address, out);
        return HostKind::Ipv6;
    }
    // 2. Hosts of non-special URLs are opaque.
    if (syntax == HostSyntax::Opaque) {
        return parse_opaque_host(input, out);
    }
    // 5. domain = UTF-8 decode without BOM of the percent-decoding of input.
    // 6-7. The domain parser with beStrict false: an ASCII name is only lower-cased; any other
    // goes through Unicode ToASCII.
    const std::size_t start = out.size();
    if (percent_or_non_ascii.find_in(input) == input.size()) {
        append_ascii_lowercase(input, out);
    } else {
        const std::string domain = percent_decode_utf8_lossy(input);
        if (non_ascii.find_in(domain) == domain.size()) {
            append_ascii_lowercase(domain, out);
        } else if (!append_unicode_to_ascii(domain, out)) {
            return std::unexpected(invalid_domain);
        }
    }
    const std::string_view ascii_domain = std::string_view(out).substr(start);
    if (ascii_domain.empty()) {
        return std::unexpected(invalid_domain);
    }
    if (forbidden_domain_code_points.find_in(ascii_domain) != ascii_domain.size()) {
        return std::unexpected(forbidden_host_code_point);
    }
    // 8. A domain that ends in a number must be an IPv4 address.
    if (ends_in_a_number(ascii_domain)) {
        const auto address = parse_ipv4(ascii_domain);
        if (!address) {
            return std::unexpected(address.error());
        }
        out.resize(start);
        append_ipv4(*address, out);
        return HostKind::Ipv4;
    }
    return HostKind::Domain;
}

}  // namespace tessaryn::url::detail
