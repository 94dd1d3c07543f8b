// Semantic versions as defined by Semantic Versioning 2.0.0, https://semver.org/
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tessaryn::update {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    // Dot-separated identifiers after "-" and after "+", without the separator; empty when absent.
    std::string pre_release;
    std::string build;

    // The canonical text: major.minor.patch, then "-" pre-release and "+" build when present.
    std::string to_string() const;
};

// Parses the complete text as a version; nothing may precede or follow it.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

// Precedence as Semantic Versioning 2.0.0 item 11 gives it, then, for versions that are otherwise
// equal, the build metadata (see compare_build), so that only identical versions compare equal.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
bool operator==(const SemVer& a, const SemVer& b);

// The total order on build metadata used after precedence: empty metadata first; identifiers in
// turn, all-digit ones by numeric value and then by fewer leading zeros, all-digit before any
// other, others by ASCII order; a longer list after its prefix.
std::strong_ordering compare_build(std::string_view a, std::string_view b);

}  // namespace tessaryn::update
