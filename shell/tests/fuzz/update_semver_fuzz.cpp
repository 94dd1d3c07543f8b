// Semantic versions: whatever parses prints back as itself, and the order is a total order
// (two versions are read from the input split at its first newline).
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tessaryn::update::parse_semver;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = text.find('\n');
    const auto first = parse_semver(text.substr(0, newline));
    if (first && first->to_string() != text.substr(0, newline)) {
        std::abort();
    }
    if (first && (*first <=> *first) != 0) {
        std::abort();
    }
    if (newline == std::string_view::npos || !first) {
        return 0;
    }
    const auto second = parse_semver(text.substr(newline + 1));
    if (second) {
        const auto forward = *first <=> *second;
        const auto backward = *second <=> *first;
        if (forward != (0 <=> backward) ||
            (forward == 0) != (first->to_string() == second->to_string())) {
            std::abort();
        }
    }
    return 0;
}
