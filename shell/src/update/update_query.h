// The update query: asks the update endpoint whether a release newer than this one exists.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/header.h"
#include "logging/log.h"
#include "update/https_client.h"
#include "update/release.h"
#include "update/rfc3339.h"
#include "update/semver.h"
#include "update/updater_settings.h"
#include "url/url.h"

namespace tessaryn::update {

// The target of the query's own log records.
inline constexpr std::string_view log_target = "tessaryn_update";

struct UpdateQuery {
    std::vector<url::Url> endpoints;  // the templates, parsed
    SemVer current_version;
    std::string target;  // operating system word
    std::string arch;
    std::string bundle_type;  // installer kind; empty for an executable that was not packaged
    std::vector<Header> headers;
    std::optional<std::chrono::milliseconds> time_limit;
};

// The query for this executable: version from the configuration, "linux", "x86_64", and the
// installer kind recorded at build time.
std::expected<UpdateQuery, std::string> prepare_update_query(const UpdaterSettings& settings);

// The description of a newer release.
struct UpdateInfo {
    std::string version;  // canonical form, without a leading "v"
    std::string current_version;
    std::string target;
    std::optional<DateTime> pub_date;
    std::optional<std::string> notes;
    std::string download_url;
    std::string signature;
    nlohmann::json raw_json;  // the whole answer
};

// No value: no newer release.
using QueryResult = std::expected<std::optional<UpdateInfo>, std::string>;

// The endpoint template with the query's values put in place of its placeholders, parsed again.
std::expected<url::Url, std::string> request_url(const UpdateQuery& query,
                                                 const url::Url& endpoint);

// Platform keys in the order they are tried, e.g. "linux-x86_64-appimage", "linux-x86_64".
std::vector<std::string> platform_keys(const UpdateQuery& query);

// A record the query writes about its own steps, under `log_target`.
struct Note {
    logging::Level level;
    std::string message;

    bool operator==(const Note&) const = default;
};

// What one endpoint's answer means for the query.
enum class Step {
    Ends,      // the query ends with the verdict's result
    Refused,   // a status outside 2xx: the next endpoint is asked, the last error left as it was
    Rejected,  // no release description: the next endpoint is asked, the result's error is the
               // last error
};

struct Verdict {
    Step step;
    QueryResult result;
    std::vector<Note> notes;  // in the order they are written
};

// Weighs one endpoint's answer (status after redirects, body, address last requested) against
// the query. Touches neither the network nor the log. Its DEBUG notes are written only with
// `debug_notes`: one of them holds the whole answer, which is worth rendering only when read.
Verdict decide(const HttpsResponse& answer, const UpdateQuery& query, bool debug_notes);

// Asks the endpoints in turn until one gives a release description, then decides. Blocks on the
// network with no time limit of its own.
QueryResult run_update_query(const UpdateQuery& query);

}  // namespace tessaryn::update
