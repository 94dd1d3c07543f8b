// ASCII case rules, as protocols use them: only A-Z and a-z are folded, every other byte is
// compared as it is (the locale plays no part).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaryn {

constexpr char ascii_lowercase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lowercase(a[i]) != ascii_lowercase(b[i])) {
            return false;
        }
    }
    return true;
}

// Tab and the printable ASCII characters (0x20 to 0x7e) only, as a header value must be to pass
// as text; true for the empty text.
constexpr bool is_visible_ascii_text(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) {
            return false;
        }
    }
    return true;
}

// `text` without the characters of `blanks` at its start and its end. Which characters count as
// blank is each format's own, so the caller names them.
constexpr std::string_view trim(std::string_view text, std::string_view blanks) {
    const std::size_t start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos) {
        return text.substr(text.size());
    }
    return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

inline void append_ascii_lowercase(std::string_view text, std::string& out) {
    const std::size_t start = out.size();
    out.append(text);
    for (std::size_t i = start; i < out.size(); ++i) {
        out[i] = ascii_lowercase(out[i]);
    }
}

}  // namespace tessaryn
