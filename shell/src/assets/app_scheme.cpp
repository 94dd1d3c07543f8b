#include "assets/app_scheme.h"

#include "assets/csp.h"
#include "assets/mime.h"
#include "logging/log.h"
#include "logging/outside_text.h"
#include "url/percent_encoding.h"

namespace tessaryn::assets {

namespace {

std::string asset_key(std::string_view name) {
    return name.starts_with('/') ? std::string(name) : "/" + std::string(name);
}

void log_fallback(std::string_view name, std::string_view fallback) {
    if (!logging::enabled(logging::Level::Debug)) {
        return;
    }
    // The name comes from the address asked for, which any page can write, and the fallback
    // holds it too.
    std::string message = "Asset `";
    message += logging::outside_text(name);
    message += "` not found; fallback to ";
    message += logging::outside_text(fallback);
    logging::write(logging::Level::Debug, log_target, message);
}

struct FoundAsset {
    std::string key;
    std::string bytes;
};

// Step 4 of resolution: the four tries, each after the first announced by a DEBUG record.
std::optional<FoundAsset> find_with_fallbacks(const EmbeddedTable& table, std::string_view name) {
    const std::string named(name);
    const std::string tries[] = {named, named + ".html", named + "/index.html", "index.html"};
    for (std::size_t i = 0; i < std::size(tries); ++i) {
        if (i > 0) {
            log_fallback(name, tries[i]);
        }
        std::string key = asset_key(tries[i]);
        if (std::optional<std::string> bytes = find_asset(table, key)) {
            return FoundAsset{std::move(key), std::move(*bytes)};
        }
    }
    return std::nullopt;
}

std::expected<AssetResponse, AssetError> success_response(AssetAnswer answer,
                                                          std::string_view webview_origin,
                                                          const AssetSettings& settings) {
    AssetResponse response{200, {}, {}};
    for (const auto& [name, value] : settings.extra_headers) {
        response.headers.push_back(Header{std::string(name), std::string(value)});
    }
    response.headers.push_back(Header{"Access-Control-Allow-Origin", std::string(webview_origin)});
    response.headers.push_back(Header{"Content-Type", std::string(answer.mime_type)});
    if (answer.policy) {
        response.headers.push_back(Header{"Content-Security-Policy", std::move(*answer.policy)});
    }
    for (const auto& [name, value] : response.headers) {
        if (!is_valid_header_value(value)) {
            return std::unexpected(AssetError{"invalid value for header " + name});
        }
    }
    response.body = std::move(answer.body);
    return response;
}

AssetResponse failure_response(const AssetError& error, std::string_view webview_origin) {
    AssetResponse response{500, {{"Content-Type", "text/plain"}}, error.message};
    // An origin that cannot be sent is left out rather than sent broken.
    if (is_valid_header_value(webview_origin)) {
        response.headers.push_back(
            Header{"Access-Control-Allow-Origin", std::string(webview_origin)});
    }
    return response;
}

}  // namespace

std::string request_path(std::string_view request_uri) {
    // 1-2. The query and the fragment never take part; a URI without a path has the path "/".
    std::string text(request_uri.substr(0, request_uri.find_first_of("?#")));
    const std::size_t authority = text.find("://");
    if (authority != std::string::npos && text.find('/', authority + 3) == std::string::npos) {
        text += '/';
    }
    // 3. Only the app-local origin's own URLs have a path.
    if (!text.starts_with(config::app_origin)) {
        return {};
    }
    return text.substr(config::app_origin.size());
}

std::expected<AssetAnswer, AssetError> resolve_asset(std::string_view path,
                                                     const AssetSettings& settings) {
    // 1. One trailing slash goes.
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    // 2. Percent-decoding; bytes that are not UTF-8 become U+FFFD.
    const std::string decoded = url::percent_decode_utf8_lossy(path);
    // 3. The name asked for.
    std::string_view name = decoded;
    if (name.empty()) {
        name = "index.html";
    } else if (name.starts_with('/')) {
        name.remove_prefix(1);
    }
    // 4-5. The four tries.
    std::optional<FoundAsset> found = find_with_fallbacks(*settings.table, name);
    if (!found) {
        // The page gets the name as it asked; the record gets it written safely.
        logging::write(logging::Level::Error, log_target,
                       "asset not found: " + logging::outside_text(name));
        AssetError error{"asset not found: " + std::string(name)};
        return std::unexpected(std::move(error));
    }
    // 6. HTML is recognised by the key found, and only HTML gets a policy.
    AssetAnswer answer;
    const bool is_html = found->key.ends_with(".html");
    if (is_html && settings.content_security_policy) {
        PolicyOutput output =
            apply_policy(url::utf8_lossy(found->bytes), *settings.content_security_policy,
                         csp_hash_sources(*settings.table, found->key), settings.nonces);
        answer.body = std::move(output.page);
        answer.policy = std::move(output.policy);
    } else if (is_html) {
        answer.body = url::utf8_lossy(found->bytes);
    } else {
        answer.body = std::move(found->bytes);
    }
    // 7. The type, from the final body and the name asked for (not the key found).
    answer.mime_type = mime_type_for(answer.body, name);
    return answer;
}

bool is_valid_header_value(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

AssetResponse answer_app_request(std::string_view request_uri, std::string_view webview_origin,
                                 const AssetSettings& settings) {
    std::expected<AssetAnswer, AssetError> answer =
        resolve_asset(request_path(request_uri), settings);
    if (!answer) {
        return failure_response(answer.error(), webview_origin);
    }
    std::expected<AssetResponse, AssetError> response =
        success_response(std::move(*answer), webview_origin, settings);
    if (!response) {
        return failure_response(response.error(), webview_origin);
    }
    return std::move(*response);
}

AssetResponse answer_app_request(std::string_view request_uri, std::string_view webview_origin) {
    return answer_app_request(request_uri, webview_origin, AssetSettings{});
}

}  // namespace tessaryn::assets
