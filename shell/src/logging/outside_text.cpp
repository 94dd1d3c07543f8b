#include "logging/outside_text.h"

#include <algorithm>

namespace tessaryn::logging {
namespace {

// The length of the well-formed UTF-8 character at `at` (RFC 3629: no overlong form, no
// surrogate, nothing beyond U+10FFFF) and its code point; a length of 0 when there is none.
struct Character {
    std::size_t length = 0;
    char32_t code_point = 0;
};

Character character_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {1, lead};
    }
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        smallest = 0x10000;
    } else {
        return {};
    }
    if (at + length > text.size()) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return {};
        }
        code_point = (code_point << 6) | (byte(i) & 0x3F);
    }
    if (code_point < smallest || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return {};
    }
    return {length, code_point};
}

constexpr char hex_digits[] = "0123456789abcdef";

void append_hex_escape(std::string& out, unsigned char byte) {
    out += {'\\', 'x', hex_digits[byte >> 4], hex_digits[byte & 0x0F]};
}

void append_unicode_escape(std::string& out, char32_t code_point) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += hex_digits[(code_point >> shift) & 0x0F];
    }
}

// The embeddings, overrides and isolates of Unicode's bidirectional algorithm (U+202A to U+202E,
// U+2066 to U+2069): one of them makes a viewer show the rest of the line reversed or moved, so
// an address could pass for another or a record seem to say what it does not.
bool is_bidirectional_control(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Appends the character (or stray byte) at `at` as it is written, and returns how many bytes of
// `text` it took.
std::size_t append_written(std::string& out, std::string_view text, std::size_t at) {
    const Character character = character_at(text, at);
    if (character.length == 0) {
        append_hex_escape(out, static_cast<unsigned char>(text[at]));
        return 1;
    }
    const char32_t c = character.code_point;
    switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                append_hex_escape(out, static_cast<unsigned char>(c));
            } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
                       is_bidirectional_control(c)) {
                append_unicode_escape(out, c);
            } else {
                out.append(text.substr(at, character.length));
            }
    }
    return character.length;
}

// Printable ASCII only: nothing to escape, the common case for the program's own records.
bool is_plain(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

}  // namespace

std::string outside_text(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes && is_plain(text)) {
        return std::string(text);
    }
    std::string result;
    result.reserve(std::min(text.size(), max_bytes) + 32);
    std::string piece;
    for (std::size_t at = 0; at < text.size();) {
        piece.clear();
        const std::size_t taken = append_written(piece, text, at);
        if (result.size() + piece.size() > max_bytes) {
            return result + "… (" + std::to_string(text.size()) + " bytes)";
        }
        result += piece;
        at += taken;
    }
    return result;
}

}  // namespace tessaryn::logging
