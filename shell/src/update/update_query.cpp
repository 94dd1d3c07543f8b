/*
 * Asks the configured endpoints in turn whether a newer release exists for this platform.
 * prepare_update_query checks the settings and fills an UpdateQuery; run_update_query then builds
 * each address with request_url, fetches it and hands the answer to decide. The Verdict that comes
 * back says whether the query ends there or the next endpoint is tried. decide writes no records
 * itself but collects notes, which run_update_query logs. The last error kept along the way is
 * returned only when no endpoint ends the query.
 */
#include "update/update_query.h"

#include <filesystem>
#include <system_error>

#include "config/config.h"
#include "logging/log.h"
#include "logging/outside_text.h"
#include "update/https_client.h"

namespace tessaryn::update {
namespace {

using logging::Level;

// Deeper documents are refused before parsing, so neither parsing nor rendering them can
// exhaust a worker thread's stack. Release descriptions are three levels deep.
constexpr int max_json_depth = 128;

void record(Level level, std::string_view message) {
    logging::write(level, log_target, message);
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, as an empty one matches at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The version as it may stand in a query: "+" would read as a space, so it is encoded, as are
// controls and bytes above "~" (which a valid version never holds).
std::string encode_version(const SemVer& version) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : version.to_string()) {
        // char may be signed; as an unsigned byte a value above 0x7F compares as large and its
        // upper half is a valid index into hex. For '+', 0x2B, the halves 2 and B give "%2B", so
        // "1.0.0+5" becomes "1.0.0%2B5".
        const auto byte = static_cast<unsigned char>(c);
        if (c == '+' || byte < 0x20 || byte > 0x7E) {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

// One pass with a counter and no recursion, so the check itself uses constant stack. "[[1]]"
// reaches depth 2, which passes a limit of 2 and exceeds a limit of 1. Whether brackets match is
// left to the parser.
bool nested_deeper_than(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        // Brackets inside strings do not nest and must not count. The escaped flag covers exactly
        // one character, so \" stays inside the string, while in \\" the second backslash is the
        // escaped one and the quote ends the string.
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

std::expected<nlohmann::json, std::string> parse_body(const std::optional<std::string>& body,
                                                      const std::string& url) {
    // A missing body, one nested too deeply and one that is not JSON all give this same message.
    const std::string error =
        "error decoding response body for url (" + logging::outside_text(url) + ")";
    if (!body || nested_deeper_than(*body, max_json_depth)) {
        return std::unexpected(error);
    }
    // With exceptions off, a syntax error yields a discarded value, which the next test turns into
    // the error.
    nlohmann::json document = nlohmann::json::parse(*body, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
        return std::unexpected(error);
    }
    return document;
}

// After redirects the address is the one a server sent.
std::string sending_error(const HttpsError& error) {
    const std::string url = logging::outside_text(error.url);
    if (error.kind == HttpsFailure::TooManyRedirects) {
        return "error following redirect for url (" + url + ")";
    }
    return "error sending request for url (" + url + ")";
}

std::string user_agent() {
    return "tessaryn_update/" + std::string(config::version);
}

// ["a", "b"]
std::string quoted_list(const std::vector<std::string>& keys) {
    std::string text = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        text += (i == 0 ? "\"" : ", \"") + keys[i] + "\"";
    }
    return text + "]";
}

std::expected<PlatformEntry, std::string> select_platform(const ReleaseInfo& release,
                                                          const std::vector<std::string>& keys,
                                                          bool debug_notes,
                                                          std::vector<Note>& notes) {
    // The keys are tried in order and the first hit wins, so an entry for the bundle type is
    // preferred to the general one for the platform.
    for (const std::string& key : keys) {
        if (debug_notes) {
            notes.push_back(
                {Level::Debug, "Searching for updater target '" + key + "' in release data"});
        }
        // The single form serves every platform, so it matches the first key tried.
        if (const auto* entry = std::get_if<PlatformEntry>(&release.platforms)) {
            return *entry;
        }
        // std::get throws when another alternative is held; the single form has already returned
        // above.
        const auto& table = std::get<PlatformTable>(release.platforms);
        if (const auto found = table.find(key); found != table.end()) {
            return found->second;
        }
    }
    return std::unexpected("None of the fallback platforms `" + quoted_list(keys) +
                           "` were found in the response `platforms` object");
}

// The query's result once an endpoint has given a release description.
QueryResult settle(ReleaseInfo release, nlohmann::json document, const UpdateQuery& query,
                   bool debug_notes, std::vector<Note>& notes) {
    // The platform comes first: a table without this platform is an error even for an old release.
    auto entry = select_platform(release, platform_keys(query), debug_notes, notes);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    // An equal or older release is a successful answer without an update. Build metadata counts in
    // this order, so 1.0.0+2 is offered to a program at 1.0.0+1.
    if (!(release.version > query.current_version)) {
        return std::nullopt;
    }
    return UpdateInfo{
        .version = release.version.to_string(),
        .current_version = query.current_version.to_string(),
        .target = query.target,
        .pub_date = release.pub_date,
        .notes = release.notes,
        .download_url = std::move(entry->url),
        .signature = std::move(entry->signature),
        .raw_json = std::move(document),
    };
}

// Levels are tested here because decide adds its error notes whatever the log level is; only the
// debug notes are left out beforehand.
void write_notes(const std::vector<Note>& notes) {
    for (const Note& note : notes) {
        if (logging::enabled(note.level)) {
            record(note.level, note.message);
        }
    }
}

}  // namespace

// Makes no request. A single endpoint that does not parse fails the whole preparation, even when
// the others are valid.
std::expected<UpdateQuery, std::string> prepare_update_query(const UpdaterSettings& settings) {
    if (settings.endpoints.empty()) {
        return std::unexpected(std::string("Updater does not have any endpoints set."));
    }
    UpdateQuery query;
    for (const std::string& endpoint : settings.endpoints) {
        auto parsed = url::parse(endpoint);
        if (!parsed) {
            return std::unexpected(std::string(parsed.error().message));
        }
        query.endpoints.push_back(std::move(*parsed));
    }
    // An update replaces the running executable, so a query is only made when it can be named.
    std::error_code error;
    // Only the error matters here, so the path is discarded.
    static_cast<void>(std::filesystem::read_symlink("/proc/self/exe", error));
    if (error) {
        return std::unexpected(error.message());
    }
    auto current = parse_semver(config::version);
    if (!current) {
        return std::unexpected("invalid application version: " + current.error());
    }
    query.current_version = std::move(*current);
    query.target = "linux";
    query.arch = "x86_64";
    // May be empty: platform_keys then leaves out the bundle key and request_url sends "unknown".
    query.bundle_type = std::string(config::bundle_type);
    return query;
}

std::expected<url::Url, std::string> request_url(const UpdateQuery& query,
                                                 const url::Url& endpoint) {
    // In the serialised template the braces of a path are percent-encoded and those of a query
    // are not, so both spellings of each placeholder are replaced.
    const std::string version = encode_version(query.current_version);
    const std::string bundle_type = query.bundle_type.empty() ? "unknown" : query.bundle_type;
    // The replacements work on a copy of the address, so the endpoint keeps its placeholders. A
    // path "/{{target}}/{{arch}}" is found here as "/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D" and
    // becomes "/linux/x86_64".
    std::string text(endpoint.href());
    replace_all(text, "%7B%7Bcurrent_version%7D%7D", version);
    replace_all(text, "%7B%7Btarget%7D%7D", query.target);
    replace_all(text, "%7B%7Barch%7D%7D", query.arch);
    replace_all(text, "%7B%7Bbundle_type%7D%7D", bundle_type);
    replace_all(text, "{{current_version}}", version);
    replace_all(text, "{{target}}", query.target);
    replace_all(text, "{{arch}}", query.arch);
    replace_all(text, "{{bundle_type}}", bundle_type);
    // Parsed again because the inserted values make it a new address, which may fail to parse
    // although the template did not.
    auto parsed = url::parse(text);
    if (!parsed) {
        return std::unexpected(std::string(parsed.error().message));
    }
    return std::move(*parsed);
}

// The most specific key comes first, as select_platform takes the first match. For linux, x86_64
// and a bundle type "deb" the keys are "linux-x86_64-deb" and "linux-x86_64". The list is never
// empty.
std::vector<std::string> platform_keys(const UpdateQuery& query) {
    std::vector<std::string> keys;
    if (!query.bundle_type.empty()) {
        keys.push_back(query.target + "-" + query.arch + "-" + query.bundle_type);
    }
    keys.push_back(query.target + "-" + query.arch);
    return keys;
}

// Ends makes the result final, Rejected passes its error on as the last error, and Refused only
// moves to the next endpoint. The empty result given with Refused is not read by run_update_query.
Verdict decide(const HttpsResponse& answer, const UpdateQuery& query, bool debug_notes) {
    if (answer.status < 200 || answer.status > 299) {
        return {Step::Refused,
                std::nullopt,
                {{Level::Error, "update endpoint did not respond with a successful status code"}}};
    }
    // Must come before parse_body, which would report an answer without a body as a decoding
    // error. Here it means that there is no update.
    if (answer.status == 204) {
        std::vector<Note> notes;
        if (debug_notes) {
            notes.push_back({Level::Debug, "update endpoint returned 204 No Content"});
        }
        return {Step::Ends, std::nullopt, std::move(notes)};
    }
    auto document = parse_body(answer.body, answer.url);
    // A body that cannot be decoded ends the query, whereas valid JSON that read_release does not
    // accept lets the next endpoint be tried.
    if (!document) {
        return {Step::Ends, std::unexpected(document.error()), {}};
    }
    std::vector<Note> notes;
    // Serialising the whole document is costly, so it is done only when debug records are wanted.
    // The replace handler keeps dump from throwing on invalid UTF-8.
    if (debug_notes) {
        // Bounded: the answer may be larger than the whole log file.
        notes.push_back(
            {Level::Debug,
             "update response: " + logging::outside_text(document->dump(
                                       -1, ' ', false, nlohmann::json::error_handler_t::replace))});
    }
    auto release = read_release(*document);
    if (!release) {
        notes.push_back(
            {Level::Error, "failed to deserialize update response: " + release.error()});
        return {Step::Rejected, std::unexpected(release.error()), std::move(notes)};
    }
    if (debug_notes) {
        notes.push_back(
            {Level::Debug, "parsed release response " + logging::outside_text(describe(*release))});
    }
    // settle may append to notes, so it has to finish before they are moved into the verdict.
    QueryResult result =
        settle(std::move(*release), std::move(*document), query, debug_notes, notes);
    return {Step::Ends, std::move(result), std::move(notes)};
}

QueryResult run_update_query(const UpdateQuery& query) {
    // Set by a failed request or a rejected description, but not by a refused status. If the first
    // endpoint cannot be reached and the second answers 500, the error returned is the first
    // one's; if both answer 500, it stays empty and the general message at the end is used.
    std::optional<std::string> last_error;
    for (const url::Url& endpoint : query.endpoints) {
        auto url = request_url(query, endpoint);
        if (!url) {
            // An address that cannot be built ends the query at once, without trying the endpoints
            // after it.
            return std::unexpected(url.error());
        }
        const std::string href(url->href());
        if (logging::enabled(Level::Debug)) {
            record(Level::Debug, "checking for updates " + href);
        }
        auto response =
            https_get(HttpsRequest{href, query.headers, user_agent(), query.time_limit});
        if (!response) {
            // A setup failure ends the query instead of moving on to the next endpoint.
            if (response.error().kind == HttpsFailure::Setup) {
                return std::unexpected(std::string("builder error"));
            }
            last_error = sending_error(response.error());
            if (logging::enabled(Level::Error)) {
                record(Level::Error, "failed to check for updates: " + *last_error);
            }
            continue;
        }
        Verdict verdict = decide(*response, query, logging::enabled(Level::Debug));
        // Written before the verdict is acted on, so these records precede the one the caller
        // writes about the outcome.
        write_notes(verdict.notes);
        switch (verdict.step) {
            case Step::Ends:
                return std::move(verdict.result);
            case Step::Refused:
                // Leaves only the switch; the loop goes on with the next endpoint.
                break;
            case Step::Rejected:
                last_error = verdict.result.error();
                break;
        }
    }
    if (last_error) {
        return std::unexpected(*last_error);
    }
    return std::unexpected(std::string("Could not fetch a valid release JSON from the remote"));
}

}  // namespace tessaryn::update
