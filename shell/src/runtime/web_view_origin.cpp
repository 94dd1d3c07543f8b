/*
 * Reduces a start URL to its origin text, without path, query or default port, or returns an error
 * text.
 */
#include "runtime/web_view_origin.h"

#include "url/url.h"

namespace tessaryn::runtime {

std::expected<std::string, std::string> web_view_origin(std::string_view start_url) {
    auto parsed = url::parse(start_url);
    if (!parsed) {
        return std::unexpected("invalid start URL " + std::string(start_url));
    }
    // Tested before the host: a data URL has none and would otherwise come out as "null".
    if (parsed->scheme() == "data") {
        return std::unexpected(std::string("data URLs are not supported as start URLs"));
    }
    if (!parsed->has_host()) {
        return std::string("null");
    }
    std::string origin;
    origin.append(parsed->scheme()).append("://").append(parsed->hostname());
    if (parsed->port_number()) {  // the parser drops a port equal to the scheme's default
        origin += ":" + std::to_string(*parsed->port_number());
    }
    return origin;
}

}  // namespace tessaryn::runtime
