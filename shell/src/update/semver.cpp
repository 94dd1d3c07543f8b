/*
 * Parses, prints and orders semantic versions. parse_semver consumes its text from the left:
 * read_number takes each of the three numbers off a shared view, then the tail is divided at the
 * first '+' and each half goes through check_identifiers. Comparison goes from numbers to
 * pre-release to build metadata and stops at the first difference. The comparison helpers do not
 * validate again: compare_digits needs digits without leading zeros, which parsing ensures for
 * pre-releases and compare_build_identifier arranges for build metadata.
 */
#include "update/semver.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <vector>

#include "base/try.h"

namespace tessaryn::update {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The empty test is needed because all_of is true for an empty range, which would make an empty
// identifier count as a number.
bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, is_digit);
}

// The parts are views into the given text, which must outlive them. There is always at least one
// part, and empty ones are kept: "a..b" gives "a", "" and "b", and an empty text gives one empty
// part. check_identifiers depends on this to notice missing identifiers.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// <numeric identifier> ::= "0" | <positive digit> <digits>?, read up to the next non-digit.
std::expected<std::uint64_t, std::string> read_number(std::string_view& text, const char* what) {
    // The caller's view is shortened only on success; on an error it still starts at the number.
    std::size_t length = 0;
    while (length < text.size() && is_digit(text[length])) {
        ++length;
    }
    if (length == 0) {
        return std::unexpected(std::string("expected a digit at the start of the ") + what +
                               " version number");
    }
    // A lone "0" passes, while "01" and "00" are refused.
    if (length > 1 && text[0] == '0') {
        return std::unexpected(std::string("leading zero in the ") + what + " version number");
    }
    std::uint64_t value = 0;
    // from_chars takes a pointer range, so the view needs no terminating null. The range holds
    // only digits, so the error left to catch is a value above 18446744073709551615, the largest
    // 64-bit one.
    const auto [end, error] = std::from_chars(text.data(), text.data() + length, value);
    if (error != std::errc() || end != text.data() + length) {
        return std::unexpected(std::string("the ") + what + " version number is too large");
    }
    // The view now starts at the first non-digit: "12.3" becomes ".3", where parse_semver looks
    // for the dot.
    text.remove_prefix(length);
    return value;
}

enum class IdentifierKind { PreRelease, Build };

// Expects the text without its leading '-' or '+'. An empty text fails as one empty identifier, so
// "1.0.0-" and "1.0.0+" are both refused.
std::expected<void, std::string> check_identifiers(std::string_view text, IdentifierKind kind) {
    const char* what = kind == IdentifierKind::PreRelease ? "pre-release" : "build metadata";
    for (const std::string_view identifier : split_dots(text)) {
        if (identifier.empty()) {
            return std::unexpected(std::string("empty identifier in the ") + what);
        }
        if (!std::ranges::all_of(identifier, is_identifier_char)) {
            return std::unexpected(std::string("invalid character in the ") + what +
                                   " (only ASCII letters, digits and '-' are allowed)");
        }
        // Only pre-release numbers are numeric identifiers; build metadata may keep its zeros.
        if (kind == IdentifierKind::PreRelease && all_digits(identifier) && identifier.size() > 1 &&
            identifier[0] == '0') {
            return std::unexpected(std::string("leading zero in a numeric ") + what +
                                   " identifier");
        }
    }
    return {};
}

// Only the sign of string_view::compare has a meaning, so it is mapped to an ordering. Among valid
// identifier characters '-' comes first, then digits, capitals and small letters, so "Beta" is
// less than "alpha".
std::strong_ordering compare_text(std::string_view a, std::string_view b) {
    const int result = a.compare(b);
    if (result < 0) {
        return std::strong_ordering::less;
    }
    return result > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// Two digit strings without leading zeros: the shorter is smaller, then digit by digit.
std::strong_ordering compare_digits(std::string_view a, std::string_view b) {
    // Comparing lengths avoids converting to an integer, so identifiers too long for 64 bits are
    // still ordered: "9" is less than "10" because 1 is less than 2.
    if (a.size() != b.size()) {
        return a.size() <=> b.size();
    }
    return compare_text(a, b);
}

// https://semver.org/#spec-item-11, items 11.3 and 11.4.
std::strong_ordering compare_pre_release(std::string_view a, std::string_view b) {
    // 11.3: a version without a pre-release has the higher precedence.
    if (a.empty() || b.empty()) {
        // false orders before true, so an empty a against a non-empty b is greater: 1.0.0 follows
        // 1.0.0-rc.1. Two empty texts are equal.
        return a.empty() <=> b.empty();
    }
    const std::vector<std::string_view> left = split_dots(a);
    const std::vector<std::string_view> right = split_dots(b);
    // Only positions present in both lists are compared. For "alpha.1" and "alpha.beta" the first
    // pair ties and the second, a number against a word, makes the left one less.
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        const bool left_numeric = all_digits(left[i]);
        const bool right_numeric = all_digits(right[i]);
        std::strong_ordering order = std::strong_ordering::equal;
        if (left_numeric && right_numeric) {
            order = compare_digits(left[i], right[i]);  // 11.4.1
        } else if (left_numeric != right_numeric) {
            order = left_numeric ? std::strong_ordering::less  // 11.4.3
                                 : std::strong_ordering::greater;
        } else {
            order = compare_text(left[i], right[i]);  // 11.4.2
        }
        if (order != 0) {
            return order;
        }
    }
    // Reached when all shared identifiers tie, so the longer list is greater: "alpha" is less than
    // "alpha.1".
    return left.size() <=> right.size();  // 11.4.4
}

std::strong_ordering compare_build_identifier(std::string_view a, std::string_view b) {
    const bool left_numeric = all_digits(a);
    const bool right_numeric = all_digits(b);
    if (left_numeric && right_numeric) {
        // For an identifier of zeros only, find_first_not_of returns npos, which substr would
        // answer with an exception. The min caps it at the size, so "000" becomes an empty view,
        // shorter than any other value and therefore the smallest.
        const std::string_view left_value = a.substr(std::min(a.find_first_not_of('0'), a.size()));
        const std::string_view right_value = b.substr(std::min(b.find_first_not_of('0'), b.size()));
        const std::strong_ordering by_value = compare_digits(left_value, right_value);
        if (by_value != 0) {
            return by_value;
        }
        // "7" and "007" have the same value, so lengths 1 and 3 decide. Without this step two
        // different texts would compare equal.
        return a.size() <=> b.size();  // fewer leading zeros first
    }
    if (left_numeric != right_numeric) {
        return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return compare_text(a, b);
}

}  // namespace

// For a version from parse_semver this gives back the parsed text exactly, since leading zeros and
// empty parts were refused.
std::string SemVer::to_string() const {
    std::string text =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) {
        text += "-" + pre_release;
    }
    if (!build.empty()) {
        text += "+" + build;
    }
    return text;
}

// https://semver.org/#backusnaur-form-grammar-for-valid-semver-versions
std::expected<SemVer, std::string> parse_semver(std::string_view text) {
    if (text.empty()) {
        return std::unexpected(std::string("empty string, expected a semantic version"));
    }
    SemVer version;
    std::string_view rest = text;
    TESSARYN_TRY(version.major, read_number(rest, "major"));
    if (!rest.starts_with('.')) {
        return std::unexpected(std::string("expected '.' after the major version number"));
    }
    rest.remove_prefix(1);
    TESSARYN_TRY(version.minor, read_number(rest, "minor"));
    if (!rest.starts_with('.')) {
        return std::unexpected(std::string("expected '.' after the minor version number"));
    }
    rest.remove_prefix(1);
    TESSARYN_TRY(version.patch, read_number(rest, "patch"));

    // The '+' is looked for before any '-', because build metadata may contain hyphens:
    // "1.0.0+a-b" has no pre-release. Without a '+', npos makes substr take the whole rest.
    const std::size_t plus = rest.find('+');
    std::string_view pre_release = rest.substr(0, plus);
    if (!pre_release.empty()) {
        if (pre_release[0] != '-') {
            return std::unexpected(
                std::string("unexpected character after the patch version number"));
        }
        pre_release.remove_prefix(1);
        if (auto valid = check_identifiers(pre_release, IdentifierKind::PreRelease); !valid) {
            return std::unexpected(valid.error());
        }
        version.pre_release = pre_release;
    }
    // Tests the position rather than the build text, so a trailing '+' with nothing after it is an
    // error and not an absent build.
    if (plus != std::string_view::npos) {
        const std::string_view build = rest.substr(plus + 1);
        if (auto valid = check_identifiers(build, IdentifierKind::Build); !valid) {
            return std::unexpected(valid.error());
        }
        version.build = build;
    }
    return version;
}

// Absent metadata comes first here, the reverse of compare_pre_release, where an absent
// pre-release comes last.
std::strong_ordering compare_build(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) {
        return a.empty() ? (b.empty() ? std::strong_ordering::equal : std::strong_ordering::less)
                         : std::strong_ordering::greater;
    }
    const std::vector<std::string_view> left = split_dots(a);
    const std::vector<std::string_view> right = split_dots(b);
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        if (const auto order = compare_build_identifier(left[i], right[i]); order != 0) {
            return order;
        }
    }
    return left.size() <=> right.size();
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    // 11.2: major, minor and patch, numerically.
    if (const auto order =
            std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
        order != 0) {
        return order;
    }
    if (const auto order = compare_pre_release(a.pre_release, b.pre_release); order != 0) {
        return order;
    }
    return compare_build(a.build, b.build);
}

// Build metadata takes part, so 1.0.0+1 and 1.0.0+01 are not equal.
bool operator==(const SemVer& a, const SemVer& b) {
    return (a <=> b) == 0;
}

}  // namespace tessaryn::update
