/*
 * Checks the endpoint's JSON document member by member and builds a ReleaseInfo from it, or
 * returns the text of the first error met. Small readers each check one value and put the member's
 * name into their message, and read_release runs them in a fixed order: version, notes, date,
 * single address and signature, platform table. A platform table takes precedence over the single
 * entry. A separate path renders the finished description as text for diagnostics.
 */
#include "update/release.h"

#include <algorithm>
#include <string_view>

#include "base/try.h"
#include "logging/outside_text.h"
#include "url/url.h"

namespace tessaryn::update {
namespace {

using nlohmann::json;

// The member's value, or nullptr when it is absent or null.
const json* member(const json& object, const std::string& name) {
    // The result points into the document, so it must not be used after the document is changed or
    // destroyed.
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

// Nothing is converted: a number such as 2 is refused, and the message names the JSON type found.
std::expected<std::string, std::string> read_string(const json& value, const std::string& field) {
    if (!value.is_string()) {
        return std::unexpected("invalid type for `" + field + "`: expected a string, found " +
                               value.type_name());
    }
    return value.get<std::string>();
}

// Download addresses must stand on their own: a relative reference has no base to resolve against.
std::expected<std::string, std::string> read_absolute_url(const json& value,
                                                          const std::string& field) {
    auto text = read_string(value, field);
    if (!text) {
        return text;
    }
    // Parsing serves only as a check; the caller gets the address exactly as it was written, not a
    // normalised form.
    auto parsed = url::parse(*text);
    if (!parsed) {
        return std::unexpected("invalid value for `" + field +
                               "`: " + std::string(parsed.error().message));
    }
    return text;
}

std::expected<PlatformEntry, std::string> read_platform_entry(const json& value,
                                                              const std::string& key) {
    // The key is the endpoint's text and ends up in a record.
    const std::string where = "platforms." + logging::outside_text(key);
    if (!value.is_object()) {
        return std::unexpected("invalid type for `" + where + "`: expected an object, found " +
                               value.type_name());
    }
    const json* url_value = member(value, "url");
    if (url_value == nullptr) {
        return std::unexpected("missing field `url` in `" + where + "`");
    }
    TESSARYN_TRY(std::string entry_url, read_absolute_url(*url_value, where + ".url"));
    const json* signature_value = member(value, "signature");
    if (signature_value == nullptr) {
        return std::unexpected("missing field `signature` in `" + where + "`");
    }
    TESSARYN_TRY(std::string signature, read_string(*signature_value, where + ".signature"));
    return PlatformEntry{std::move(entry_url), std::move(signature)};
}

// "version", or "name" in its place; leading lower-case v's are not part of the version.
std::expected<SemVer, std::string> read_version(const json& document) {
    // The name of the member actually read is kept, so that later errors point at the right one.
    // Only an absent or null "version" leads to "name"; a "version" of the wrong type is an error.
    std::string field = "version";
    const json* value = member(document, field);
    if (value == nullptr) {
        field = "name";
        value = member(document, field);
    }
    if (value == nullptr) {
        return std::unexpected(std::string("missing field `version`"));
    }
    TESSARYN_TRY(const std::string text, read_string(*value, field));
    // For "v1.2.3" the first other character is at 1, leaving "1.2.3". For "vvv" the search gives
    // npos, which min() turns into 3, so substr yields an empty text where npos would make it
    // throw. The view refers to `text`, which must stay alive until parsing is done.
    const std::string_view version_text =
        std::string_view(text).substr(std::min(text.find_first_not_of('v'), text.size()));
    auto version = parse_semver(version_text);
    if (!version) {
        return std::unexpected("invalid value for `" + field + "`: " + version.error());
    }
    return version;
}

// Writes the text as a JSON string, which escapes quotes and line feeds and so keeps the rendering
// on one line. The replace handler is needed because dump() by default throws on invalid UTF-8;
// here such bytes become replacement characters.
std::string quoted(const std::string& text) {
    return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string describe_entry(const PlatformEntry& entry) {
    return "{ url: " + quoted(entry.url) + ", signature: " + quoted(entry.signature) + " }";
}

}  // namespace

std::expected<ReleaseInfo, std::string> read_release(const json& document) {
    if (!document.is_object()) {
        return std::unexpected(std::string("invalid type: expected an object, found ") +
                               document.type_name());
    }
    ReleaseInfo release;
    TESSARYN_TRY(release.version, read_version(document));

    if (const json* notes = member(document, "notes")) {
        TESSARYN_TRY(release.notes, read_string(*notes, "notes"));
    }

    if (const json* pub_date = member(document, "pub_date")) {
        TESSARYN_TRY(const std::string text, read_string(*pub_date, "pub_date"));
        auto date = parse_rfc3339(text);
        if (!date) {
            return std::unexpected("invalid value for `pub_date`: " + date.error());
        }
        release.pub_date = *date;
    }

    // A present top-level url is checked even when the platform table makes it unused.
    const json* url_value = member(document, "url");
    std::optional<std::string> single_url;
    if (url_value != nullptr) {
        TESSARYN_TRY(single_url, read_absolute_url(*url_value, "url"));
    }
    // Like the address, a signature of the wrong type fails the whole document even when a
    // platform table follows.
    const json* signature_value = member(document, "signature");
    std::optional<std::string> single_signature;
    if (signature_value != nullptr) {
        TESSARYN_TRY(single_signature, read_string(*signature_value, "signature"));
    }

    // Being present is what counts: an empty object still gives a table, with no entries, and the
    // single address and signature are not used in its place.
    if (const json* platforms = member(document, "platforms")) {
        if (!platforms->is_object()) {
            return std::unexpected(std::string("invalid type for `platforms`: expected an "
                                               "object, found ") +
                                   platforms->type_name());
        }
        // Every entry must be well-formed, not only the one this executable will pick.
        PlatformTable table;
        for (const auto& [key, value] : platforms->items()) {
            TESSARYN_TRY(PlatformEntry entry, read_platform_entry(value, key));
            table.emplace(key, std::move(entry));
        }
        release.platforms = std::move(table);
        return release;
    }

    // Without a table both single members are required. The address is tested first, so a document
    // lacking both reports the address.
    if (!single_url) {
        return std::unexpected(std::string("the `url` field was not set on the updater response"));
    }
    if (!single_signature) {
        return std::unexpected(
            std::string("the `signature` field was not set on the updater response"));
    }
    release.platforms = PlatformEntry{std::move(*single_url), std::move(*single_signature)};
    return release;
}

std::string describe(const ReleaseInfo& release) {
    std::string text = "ReleaseInfo { version: " + release.version.to_string();
    text += ", notes: " + (release.notes ? quoted(*release.notes) : std::string("none"));
    text += ", pub_date: " +
            (release.pub_date ? format_rfc3339(*release.pub_date) : std::string("none"));
    // The variant's alternative tells the two forms apart, so the else branch can take the single
    // entry without another test.
    if (const auto* table = std::get_if<PlatformTable>(&release.platforms)) {
        text += ", platforms: {";
        // The first entry follows a space and later ones a comma, giving `{ "a": ..., "b": ... }`;
        // an empty table becomes `{ }`.
        const char* separator = " ";
        for (const auto& [key, entry] : *table) {
            text += separator + quoted(key) + ": " + describe_entry(entry);
            separator = ", ";
        }
        text += " }";
    } else {
        text += ", every platform: " + describe_entry(std::get<PlatformEntry>(release.platforms));
    }
    return text + " }";
}

}  // namespace tessaryn::update
