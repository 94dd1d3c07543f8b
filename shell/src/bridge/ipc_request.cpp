/*
 * Turns the raw input of either transport into a runtime::CommandRequest. parse_ipc_post takes the
 * command from the URI path and the rest from headers and body, while parse_channel_message reads
 * one JSON object. Both stop at the first failure and return its text, so the order of the steps
 * decides which error is reported. Neither judges the invoke key nor sets the labels, and the
 * channel form also leaves page_url to its caller.
 */
#include "bridge/ipc_request.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/try.h"
#include "bridge/protocol.h"
#include "url/percent_encoding.h"
#include "url/url.h"

namespace tessaryn::bridge {

namespace {

// token = 1*tchar (RFC 9110, section 5.6.2)
bool is_token(std::string_view text) {
    constexpr std::string_view specials = "!#$%&'*+-.^_`|~";
    // A token needs at least one character, and the loop below would accept an empty text.
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        const bool alphanumeric =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alphanumeric && specials.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Optional whitespace (RFC 9110, section 5.6.3): spaces and tabs.
constexpr std::string_view optional_whitespace = " \t";

// parameter-value = token / quoted-string (RFC 9110, section 5.6.6)
bool is_parameter_value(std::string_view value) {
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        for (std::size_t i = 1; i + 1 < value.size(); ++i) {
            if (value[i] == '\\') {
                // Steps over the escaped character, so "a\"b" is accepted while "a"b" is refused
                // at its inner quote.
                ++i;
            } else if (value[i] == '"') {
                return false;
            }
        }
        return true;
    }
    return is_token(value);
}

// The media type's essence ("type/subtype", lower case), or nullopt when `value` is not a media
// type (RFC 9110, section 8.3.1).
std::optional<std::string> media_type_essence(std::string_view value) {
    // For "Application/JSON; charset=utf-8" the semicolon is at 16, the parameter passes its check
    // and the result is "application/json". Parameters are only validated; their values are not
    // returned.
    const std::size_t semicolon = value.find(';');
    const std::string_view type_and_subtype = trim(value.substr(0, semicolon), optional_whitespace);
    const std::size_t slash = type_and_subtype.find('/');
    // A second slash is refused as well, because "/" is not a token character: in "a/b/c" the
    // subtype would be "b/c".
    if (slash == std::string_view::npos || !is_token(type_and_subtype.substr(0, slash)) ||
        !is_token(type_and_subtype.substr(slash + 1))) {
        return std::nullopt;
    }
    std::string_view parameters =
        semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon + 1);
    while (!parameters.empty()) {
        const std::size_t next = parameters.find(';');
        const std::string_view parameter = trim(parameters.substr(0, next), optional_whitespace);
        parameters =
            next == std::string_view::npos ? std::string_view() : parameters.substr(next + 1);
        // Empty parameters are tolerated, so "text/plain;;" is still a media type.
        if (parameter.empty()) {
            continue;
        }
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos || !is_token(parameter.substr(0, equals)) ||
            !is_parameter_value(parameter.substr(equals + 1))) {
            return std::nullopt;
        }
    }
    std::string essence;
    // parse_body compares the essence exactly, so it has to be in lower case by then.
    append_ascii_lowercase(type_and_subtype, essence);
    return essence;
}

// The path of `uri` ("ipc://localhost/<path>"): what follows the authority, up to a query or
// fragment.
std::string_view uri_path(std::string_view uri) {
    const std::size_t colon = uri.find(':');
    std::string_view rest = colon == std::string_view::npos ? uri : uri.substr(colon + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t authority_end = rest.find_first_of("/?#");
        rest = authority_end == std::string_view::npos ? std::string_view()
                                                       : rest.substr(authority_end);
    }
    return rest.substr(0, rest.find_first_of("?#"));
}

// The whole text must be one decimal number that fits: "4294967295" passes, while "4294967296" is
// out of range, "12a" stops early, and a sign or leading space is not accepted.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// A header that must be present and hold text.
std::expected<std::string_view, std::string> required_text_header(
    const std::vector<runtime::Header>& headers, std::string_view name) {
    const auto value = find_header(headers, name);
    if (!value) {
        return std::unexpected("missing " + std::string(name) + " header");
    }
    if (!is_visible_ascii_text(*value)) {
        return std::unexpected(std::string(name) + " header value must be a string");
    }
    // The view points into `headers`, so it must not outlive them.
    return *value;
}

std::expected<std::uint32_t, std::string> callback_id_header(
    const std::vector<runtime::Header>& headers, std::string_view name) {
    TESSARYN_TRY(const std::string_view text, required_text_header(headers, name));
    const auto id = parse_u32(text);
    if (!id) {
        return std::unexpected(std::string(name) + " header value must be a numeric string");
    }
    return *id;
}

// An empty body is valid as bytes and gives an empty vector, but as JSON it is a parse error.
std::expected<runtime::Payload, std::string> parse_body(std::string_view content_type,
                                                        const std::string& body) {
    if (content_type == "application/octet-stream") {
        return runtime::Payload(std::vector<std::uint8_t>(body.begin(), body.end()));
    }
    if (content_type == "application/json") {
        // The parser reports bad input by throwing; it is caught here so that callers see only an
        // error text.
        try {
            return runtime::Payload(nlohmann::json::parse(body));
        } catch (const nlohmann::json::exception& e) {
            return std::unexpected(std::string(e.what()));
        }
    }
    return std::unexpected("content type " + std::string(content_type) + " is not implemented");
}

std::expected<std::uint32_t, std::string> callback_id_member(const nlohmann::json& message,
                                                             const char* name) {
    const auto member = message.find(name);
    if (member == message.end()) {
        return std::unexpected(std::string("missing field `") + name + "`");
    }
    // Negative numbers and fractions such as 1.0 are not stored as unsigned and fail the first
    // test. The range is tested on 64 bits before the cast, so 4294967296 is refused instead of
    // wrapping to 0.
    if (!member->is_number_unsigned() ||
        member->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(std::string("`") + name + "` must be an unsigned 32-bit number");
    }
    return static_cast<std::uint32_t>(member->get<std::uint64_t>());
}

std::expected<std::string, std::string> string_member(const nlohmann::json& message,
                                                      const char* name) {
    const auto member = message.find(name);
    if (member == message.end()) {
        return std::unexpected(std::string("missing field `") + name + "`");
    }
    if (!member->is_string()) {
        return std::unexpected(std::string("`") + name + "` must be a string");
    }
    return member->get<std::string>();
}

std::expected<std::vector<runtime::Header>, std::string> option_headers(
    const nlohmann::json& message) {
    std::vector<runtime::Header> headers;
    const auto options = message.find("options");
    // Absent and null both mean that no headers were given, here and for the inner member; another
    // wrong type is an error.
    if (options == message.end() || options->is_null()) {
        return headers;
    }
    if (!options->is_object()) {
        return std::unexpected(std::string("`options` must be an object"));
    }
    const auto members = options->find("headers");
    if (members == options->end() || members->is_null()) {
        return headers;
    }
    if (!members->is_object()) {
        return std::unexpected(std::string("`options.headers` must be an object"));
    }
    for (const auto& [name, value] : members->items()) {
        // One value that is not a string fails the whole message; headers are not skipped one by
        // one.
        if (!value.is_string()) {
            return std::unexpected("header " + name + " must be a string");
        }
        headers.push_back(runtime::Header{name, value.get<std::string>()});
    }
    return headers;
}

}  // namespace

std::optional<std::string_view> find_header(const std::vector<runtime::Header>& headers,
                                            std::string_view name) {
    // With duplicate names the first one wins. A header that is present but empty gives an empty
    // view, which differs from the nullopt for an absent one.
    for (const runtime::Header& header : headers) {
        if (equals_ignoring_ascii_case(header.name, name)) {
            return std::string_view(header.value);
        }
    }
    return std::nullopt;
}

std::expected<runtime::CommandRequest, std::string> parse_ipc_post(
    const runtime::SchemeRequest& request) {
    runtime::CommandRequest command;

    // 1. The command id: the path without its leading "/", percent-decoded.
    std::string_view path = uri_path(request.uri);
    // Only one slash goes: "/a" gives "a", but "//a" gives "/a".
    if (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    // Decoding comes after the path was cut out, so an encoded "?" or "#" belongs to the command
    // id and does not end it.
    command.command = url::percent_decode_utf8_lossy(path);

    // 2. The content type.
    std::string content_type = "application/octet-stream";
    // Without the header the body counts as bytes. A header that is present but malformed is an
    // error and does not fall back to that default.
    if (const auto header = find_header(request.headers, "Content-Type")) {
        const auto essence = media_type_essence(*header);
        if (!essence) {
            return std::unexpected(std::string("unknown content type"));
        }
        content_type = *essence;
    }

    // 3. The invoke key.
    TESSARYN_TRY(command.invoke_key, required_text_header(request.headers, invoke_key_header));

    // 4. The page URL, from the Origin header.
    const auto origin = find_header(request.headers, "Origin");
    if (!origin) {
        return std::unexpected(std::string("missing Origin header"));
    }
    if (!is_visible_ascii_text(*origin)) {
        return std::unexpected(std::string("Origin header value must be a string"));
    }
    // The parse only checks validity; its result is discarded and the header text is kept exactly
    // as it was sent.
    if (!url::parse(*origin)) {
        return std::unexpected(std::string("Origin header is not a valid URL"));
    }
    command.page_url = std::string(*origin);

    // 5. and 6. The callback ids.
    TESSARYN_TRY(command.callback, callback_id_header(request.headers, callback_header));
    TESSARYN_TRY(command.error, callback_id_header(request.headers, error_header));

    // 7. The body.
    TESSARYN_TRY(command.body, parse_body(content_type, request.body));
    // The full list is handed on, the headers already read above included, so that a command can
    // look up others.
    command.headers = request.headers;
    return command;
}

std::expected<runtime::CommandRequest, std::string> parse_channel_message(std::string_view text) {
    nlohmann::json message;
    try {
        message = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    // Valid JSON may also be an array or a bare value, and the lookups below need an object with
    // named members.
    if (!message.is_object()) {
        return std::unexpected(std::string("the message must be a JSON object"));
    }
    runtime::CommandRequest command;
    TESSARYN_TRY(command.command, string_member(message, "cmd"));
    TESSARYN_TRY(command.callback, callback_id_member(message, "callback"));
    TESSARYN_TRY(command.error, callback_id_member(message, "error"));
    TESSARYN_TRY(command.headers, option_headers(message));
    TESSARYN_TRY(command.invoke_key,
                 string_member(message, std::string(invoke_key_member).c_str()));
    const auto payload = message.find("payload");
    // A missing payload becomes an empty object, while an explicit null stays null. Here the body
    // is JSON in either case, never the byte form that a POST can have.
    command.body = runtime::Payload(payload != message.end() ? *payload : nlohmann::json::object());
    return command;
}

}  // namespace tessaryn::bridge
