// The app scheme's request handler: every URL under the app-local origin is answered from the
// compiled-in page table. Pure functions; the web view glue hands in the request URI and the
// web view's origin and delivers the answer to the engine.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/asset_table.h"
#include "assets/embedded.h"
#include "assets/nonce.h"
#include "base/header.h"
#include "config/config.h"

namespace tessaryn::assets {

struct AssetResponse {
    int status;
    std::vector<Header> headers;  // in the order to send them
    std::string body;
};

// What resolution gives for one path.
struct AssetAnswer {
    std::string body;  // decompressed; for HTML with the nonces filled in
    std::string_view mime_type;
    std::optional<std::string> policy;  // HTML only
};

struct AssetError {
    std::string message;  // sent as the body of the 500 answer
};

using HeaderList = std::span<const std::pair<std::string_view, std::string_view>>;

// Where resolution takes its pages, policy and nonces from; the defaults are the program's own.
struct AssetSettings {
    const EmbeddedTable* table = &page_table();
    // The policy of served HTML pages; std::nullopt serves them without one.
    std::optional<std::string_view> content_security_policy = config::content_security_policy;
    // Sent first in every successful answer; this program configures none.
    HeaderList extra_headers = {};
    NonceSource nonces = draw_nonce;
};

// Target of the records that asset resolution writes.
inline constexpr std::string_view log_target = "tessaryn_assets";

// The path that asset resolution takes: the URI cut at the first "?" or "#", with "/" added when
// it has no path, and "tessaryn://localhost" removed from its start; "" when it does not start so.
std::string request_path(std::string_view request_uri);

// The asset for `path`, trying the name, name + ".html", name + "/index.html" and finally
// "index.html"; the error "asset not found: <name>" when even that fails.
std::expected<AssetAnswer, AssetError> resolve_asset(std::string_view path,
                                                     const AssetSettings& settings);

// True when `value` may be sent as an HTTP field value: visible characters, spaces and tabs,
// no control characters (RFC 9110, section 5.5).
bool is_valid_header_value(std::string_view value);

// The complete answer to one request of the app scheme: 200 with the asset, or 500 with the
// error's text. `webview_origin` goes into Access-Control-Allow-Origin.
AssetResponse answer_app_request(std::string_view request_uri, std::string_view webview_origin,
                                 const AssetSettings& settings);
AssetResponse answer_app_request(std::string_view request_uri, std::string_view webview_origin);

}  // namespace tessaryn::assets
