/*
 * Percent-encodes and decodes byte strings and checks or repairs UTF-8. Two lookup tables are
 * built at compile time: a compact one with a bit per set, which answers single membership
 * queries, and an expanded one derived from it, which drives the encoding scan. Decoding works on
 * raw bytes and may yield malformed UTF-8, so the lossy variant passes its result through the
 * repair step. Validation and repair share one sequence recogniser, so they agree on what is well
 * formed. No state changes at run time.
 */
#include "url/percent_encoding.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace tessaryn::url {
namespace {

// The enumerator's value is the bit position, so a byte has room for eight sets, values 0 to 7. A
// ninth would be cut off by the cast and would also overrun the eight tables in set_tables.
constexpr std::uint8_t bit(EncodeSet set) {
    return std::uint8_t(1u << static_cast<unsigned>(set));
}

// One byte per input byte; bit N set when the byte belongs to EncodeSet N.
// https://url.spec.whatwg.org/#c0-control-percent-encode-set and the sets defined after it.
constexpr std::array<std::uint8_t, 256> make_encode_table() {
    std::array<std::uint8_t, 256> table{};
    // Flags are OR-ed in, so a byte may appear in several calls: ' gets SpecialQuery from one and
    // FormUrlencoded from another.
    auto add = [&table](std::string_view bytes, std::uint8_t sets) {
        for (char c : bytes) {
            table[static_cast<unsigned char>(c)] |= sets;
        }
    };
    const std::uint8_t all = 0xFF;
    for (unsigned b = 0; b < 0x20; ++b) {
        table[b] = all;
    }
    for (unsigned b = 0x7F; b < 0x100; ++b) {
        table[b] = all;
    }
    // Each of these masks names a set and those that build on it, so a byte is listed once, at the
    // first set that needs it.
    const std::uint8_t from_query = bit(EncodeSet::Query) | bit(EncodeSet::SpecialQuery) |
                                    bit(EncodeSet::Path) | bit(EncodeSet::Userinfo) |
                                    bit(EncodeSet::Component) | bit(EncodeSet::FormUrlencoded);
    const std::uint8_t from_path = bit(EncodeSet::Path) | bit(EncodeSet::Userinfo) |
                                   bit(EncodeSet::Component) | bit(EncodeSet::FormUrlencoded);
    const std::uint8_t from_userinfo =
        bit(EncodeSet::Userinfo) | bit(EncodeSet::Component) | bit(EncodeSet::FormUrlencoded);
    const std::uint8_t from_component = bit(EncodeSet::Component) | bit(EncodeSet::FormUrlencoded);

    // Fragment stands apart because Query does not contain it: the backquote is in Fragment but
    // not in Query, and comes back with Path below.
    add(" \"<>`", bit(EncodeSet::Fragment));
    add(" \"#<>", from_query);
    add("'", bit(EncodeSet::SpecialQuery));
    add("?^`{}", from_path);
    add("/:;=@[\\]|", from_userinfo);
    add("$%&+,", from_component);
    add("!'()~", bit(EncodeSet::FormUrlencoded));
    return table;
}

constexpr std::array<std::uint8_t, 256> encode_table = make_encode_table();

// The same, one table of flags per set, so that the common scan is one load per byte.
using SetTable = std::array<bool, 256>;
constexpr std::array<SetTable, 8> make_set_tables() {
    std::array<SetTable, 8> tables{};
    for (unsigned set = 0; set < tables.size(); ++set) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            tables[set][byte] = (encode_table[byte] & (1u << set)) != 0;
        }
    }
    return tables;
}
constexpr std::array<SetTable, 8> set_tables = make_set_tables();

constexpr char upper_hex[] = "0123456789ABCDEF";

// Returns 0 to 15, or -1 for a character that is not a hex digit; both letter cases are accepted.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at text[i], or 0 when the bytes there are not one, with the
// number of bytes that make up the maximal invalid subpart in `invalid_length`.
// https://encoding.spec.whatwg.org/#utf-8-decoder
std::size_t utf8_sequence_length(std::string_view text, std::size_t i,
                                 std::size_t& invalid_length) {
    // The caller must ensure i < text.size(), as the lead byte is read unchecked.
    const auto lead = static_cast<unsigned char>(text[i]);
    invalid_length = 1;
    if (lead < 0x80) {
        return 1;
    }
    std::size_t needed = 0;
    // Only the first continuation byte can have a narrower range. After E0 or F0 the raised lower
    // bound rejects overlong forms; after ED the lowered upper bound rejects surrogates, and after
    // F4 code points above U+10FFFF.
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        lower = lead == 0xE0 ? 0xA0 : 0x80;
        upper = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        lower = lead == 0xF0 ? 0x90 : 0x80;
        upper = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (std::size_t seen = 0; seen < needed; ++seen) {
        const std::size_t at = i + 1 + seen;
        if (at >= text.size()) {
            // Text that ends mid-sequence counts as one invalid subpart: E2 82 at the end gives 2.
            invalid_length = at - i;
            return 0;
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < lower || byte > upper) {
            // The byte that broke the sequence is decoded again on its own.
            invalid_length = at - i;
            return 0;
        }
        // Later continuation bytes take the full range again. For F0 9F 98 41, 9F passes the
        // narrowed range, 98 the full one, and 41 fails with invalid_length 3.
        lower = 0x80;
        upper = 0xBF;
    }
    return needed + 1;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
    return (encode_table[byte] & bit(set)) != 0;
}

// `text` must not view `out`, whose buffer may move while it is appended to.
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set) {
    const SetTable& encoded = set_tables[static_cast<unsigned>(set)];
    // Runs of bytes outside the set are copied at once.
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without the cast, bytes from 0x80 up would be negative indexes where char is signed.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (encoded[byte]) {
            out.append(text.data() + run_start, i - run_start);
            // The high four bits come first: 0xE9 becomes %E9.
            const char triplet[3] = {'%', upper_hex[byte >> 4], upper_hex[byte & 0xF]};
            out.append(triplet, 3);
            run_start = i + 1;
        }
    }
    // Copies what follows the last encoded byte, or the whole text if nothing was encoded.
    out.append(text.data() + run_start, text.size() - run_start);
}

std::string percent_encode(std::string_view text, EncodeSet set) {
    std::string out;
    // A lower bound only, since each encoded byte grows to three.
    out.reserve(text.size());
    append_percent_encoded(out, text, set);
    return out;
}

std::string percent_encode_component(std::string_view text) {
    return percent_encode(text, EncodeSet::Component);
}

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a % among the last two bytes is copied as it
        // is.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                // Skips the digits, and the loop steps past the %. Output is not scanned again, so
                // %2541 gives %41 and not A.
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string percent_decode_utf8_lossy(std::string_view text) {
    return utf8_lossy(percent_decode(text));
}

bool is_valid_utf8(std::string_view bytes) {
    // ASCII text, the usual case, is passed over eight bytes at a time.
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        // memcpy avoids an unaligned read. Byte order does not matter, as the mask tests the top
        // bit of every byte alike.
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if ((word & 0x8080808080808080u) != 0) {
            break;
        }
    }
    std::size_t invalid_length = 0;
    // Starts at the block that held a non-ASCII byte, or at the tail of under eight bytes.
    // Everything before is ASCII, so i is on a sequence boundary.
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(bytes, i, invalid_length);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t invalid_length = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8_sequence_length(bytes, i, invalid_length);
        if (length == 0) {
            out += replacement_character;
            // At least 1, so the loop always advances. The byte that broke a sequence is not
            // skipped: E2 41 gives U+FFFD and then A.
            i += invalid_length;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace tessaryn::url
