// The update endpoint's answer: a release description read from its JSON document.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "update/rfc3339.h"
#include "update/semver.h"

namespace tessaryn::update {

// Where the package of one platform is downloaded from, and its signature.
struct PlatformEntry {
    std::string url;
    std::string signature;
};

// One entry for each platform key ("linux-x86_64", ...).
using PlatformTable = std::map<std::string, PlatformEntry>;

struct ReleaseInfo {
    SemVer version;
    std::optional<std::string> notes;
    std::optional<DateTime> pub_date;
    // A table of platform entries, or one entry that serves every platform.
    std::variant<PlatformTable, PlatformEntry> platforms;
};

// Reads a release description from the endpoint's JSON document. Members the format does not
// name are ignored; a member whose value is null counts as absent.
std::expected<ReleaseInfo, std::string> read_release(const nlohmann::json& document);

// A one-line rendering for diagnostics.
std::string describe(const ReleaseInfo& release);

}  // namespace tessaryn::update
