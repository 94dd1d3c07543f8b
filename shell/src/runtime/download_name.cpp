/*
 * Reduces a suggested download name to one path component in valid UTF-8: the directory is cut
 * first, then the encoding repaired, then controls dropped.
 */
#include "runtime/download_name.h"

#include <cstddef>

#include "url/percent_encoding.h"

namespace tessaryn::runtime {

namespace {

std::string_view last_path_part(std::string_view name) {
    const std::size_t separator = name.find_last_of("/\\");
    return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

// In valid UTF-8, C0 controls and DEL are single bytes and C1 controls are 0xC2 0x80-0x9F.
std::string without_controls(std::string_view text) {
    std::string kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            continue;
        }
        // Both bytes go together or not at all: C2 85 (U+0085) is dropped, while C2 A9 stays whole
        // because A9 is above 9F.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        kept += text[i];
    }
    return kept;
}

}  // namespace

std::string safe_download_name(std::string_view suggested, std::string_view fallback) {
    std::string name = without_controls(url::utf8_lossy(last_path_part(suggested)));
    // Tested after the cleaning, which can itself produce these: "a/" leaves "", and two dots
    // around a U+0007 leave "..".
    if (name.empty() || name == "." || name == "..") {
        return std::string(fallback);
    }
    return name;
}

}  // namespace tessaryn::runtime
