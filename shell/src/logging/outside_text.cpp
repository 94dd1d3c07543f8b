#include "logging/outside_text.h"

#include <array>

namespace tessaryn::logging {
namespace {

// A UTF-8 sequence, or a single byte where there is none.
std::size_t unit_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (at + length > text.size()) {
        return 1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return length;
}

std::string hex_escape(unsigned char byte) {
    static constexpr char digits[] = "0123456789abcdef";
    return {'\\', 'x', digits[byte >> 4], digits[byte & 0x0F]};
}

// The unit as it is written into a record.
std::string written(std::string_view unit) {
    if (unit.size() == 1) {
        const auto byte = static_cast<unsigned char>(unit[0]);
        switch (byte) {
            case '\n':
                return "\\n";
            case '\r':
                return "\\r";
            case '\t':
                return "\\t";
            default:
                break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            return hex_escape(byte);
        }
        return std::string(unit);
    }
    // Line breaks to Unicode: next line, line separator, paragraph separator.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> breaks = {{
        {"\xC2\x85", "\\u0085"},
        {"\xE2\x80\xA8", "\\u2028"},
        {"\xE2\x80\xA9", "\\u2029"},
    }};
    for (const auto& [sequence, escape] : breaks) {
        if (unit == sequence) {
            return std::string(escape);
        }
    }
    return std::string(unit);
}

}  // namespace

std::string outside_text(std::string_view text, std::size_t max_bytes) {
    std::string result;
    result.reserve(text.size() < max_bytes ? text.size() : max_bytes);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = unit_length(text, at);
        const std::string piece = written(text.substr(at, length));
        if (result.size() + piece.size() > max_bytes) {
            return result + "… (" + std::to_string(text.size()) + " bytes)";
        }
        result += piece;
        at += length;
    }
    return result;
}

}  // namespace tessaryn::logging
