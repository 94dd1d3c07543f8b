/*
 * Reads a release file into a map of keys and values and derives one version text from it.
 * detect_os_version() picks the file, parse_os_release() splits and unquotes its lines, and
 * os_version() chooses the form of the result. Nothing here reports an error: a file that cannot
 * be opened is passed over, an unusable line is skipped, and a missing version becomes "Unknown".
 */
#include "modules/os_release.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "base/ascii.h"

namespace tessaryn::modules {

namespace {

// Blanks around a line; a line ending of CR LF leaves its CR here.
constexpr std::string_view line_blanks = " \t\r";

// Shell-like quoting as the os-release format allows it: "double quotes" with backslash escapes
// for $ " \ and `, 'single quotes' taken literally, or a bare word.
std::string unquote(std::string_view value) {
    // The size test keeps a lone quote from being taken as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        return std::string(value.substr(1, value.size() - 2));
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // A backslash before any other character, or at the very end, is kept as text.
            if (value[i] == '\\' && i + 1 < value.size() &&
                std::string_view("$\"\\`").find(value[i + 1]) != std::string_view::npos) {
                ++i;
            }
            unescaped.push_back(value[i]);
        }
        return unescaped;
    }
    return std::string(value);
}

// "N", "N.N" or "N.N.N" as three numbers; nullopt for any other text.
std::optional<std::string> numeric_version(std::string_view text) {
    std::vector<std::uint64_t> numbers;
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        std::uint64_t number = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
        // from_chars stops at the first character that is no digit, so "4a" is caught by the end
        // test, and a number too large for 64 bits by the error. The empty part in "12." or "1..2"
        // is refused as well.
        if (part.empty() || error != std::errc() || end != part.data() + part.size()) {
            return std::nullopt;
        }
        numbers.push_back(number);
        if (dot == std::string_view::npos) {
            break;
        }
        text.remove_prefix(dot + 1);
    }
    if (numbers.size() > 3) {
        return std::nullopt;
    }
    // Missing parts become zero, and leading zeros are lost in the conversion: "22.04" gives 22
    // and 4, hence "22.4.0".
    numbers.resize(3, 0);
    return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
           std::to_string(numbers[2]);
}

std::string value_of(const std::map<std::string, std::string, std::less<>>& release,
                     std::string_view key) {
    // A missing key and an empty value look the same to the caller.
    const auto found = release.find(key);
    return found != release.end() ? found->second : std::string();
}

}  // namespace

std::map<std::string, std::string, std::less<>> parse_os_release(std::string_view text) {
    std::map<std::string, std::string, std::less<>> release;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end), line_blanks);
        // A last line without a line feed leaves the text empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            continue;
        }
        // When a key appears twice, the later line wins.
        release[std::string(line.substr(0, equals))] = unquote(line.substr(equals + 1));
    }
    return release;
}

std::string os_version(const std::map<std::string, std::string, std::less<>>& release) {
    const std::string version_id = value_of(release, "VERSION_ID");
    // Tested before the numeric form: with BUILD_ID "rolling", a VERSION_ID of "20240101" gives
    // "Rolling Release (20240101)" and not "20240101.0.0".
    if (version_id == "rolling" || value_of(release, "BUILD_ID") == "rolling") {
        if (version_id.empty() || version_id == "rolling") {
            return "Rolling Release";
        }
        return "Rolling Release (" + version_id + ")";
    }
    if (version_id.empty()) {
        return "Unknown";
    }
    if (auto numeric = numeric_version(version_id)) {
        return *numeric;
    }
    return version_id;
}

std::string detect_os_version(std::span<const std::filesystem::path> files) {
    for (const std::filesystem::path& file : files) {
        std::ifstream stream(file, std::ios::binary);
        if (!stream) {
            continue;
        }
        std::ostringstream text;
        text << stream.rdbuf();
        // The first file that opens settles the answer, even if it is empty or has no VERSION_ID;
        // the files after it are then not tried.
        return os_version(parse_os_release(text.str()));
    }
    return "Unknown";
}

}  // namespace tessaryn::modules
