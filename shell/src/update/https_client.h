// One HTTPS GET with libcurl, following redirects; a fresh client for every call.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/header.h"

namespace tessaryn::update {

struct HttpsRequest {
    std::string url;
    std::vector<Header> headers;
    std::string user_agent;
    std::optional<std::chrono::milliseconds> time_limit;  // none: wait as long as it takes
};

struct HttpsResponse {
    long status = 0;  // of the last response, after redirects
    std::string url;  // the address last requested
    // The complete body, or nothing when it could not be read after the head had arrived.
    std::optional<std::string> body;
};

enum class HttpsFailure {
    Setup,    // the client could not be configured
    Sending,  // no complete response head: connection, name resolution, TLS, protocol
    TooManyRedirects,
};

struct HttpsError {
    HttpsFailure kind;
    std::string url;     // the address last requested
    std::string detail;  // libcurl's own explanation, for diagnostics
};

// Longest body kept; a longer one counts as unreadable.
inline constexpr std::size_t max_body_bytes = 8 * 1024 * 1024;

// Sends a GET over HTTP/1.1 with TLS only. Certificates and host names are verified against the
// authorities of the PEM bundle file named by SSL_CERT_FILE and of every PEM file, whatever its
// name, in the directory named by SSL_CERT_DIR (by default /etc/ssl/certs/ca-certificates.crt
// and /etc/ssl/certs); either may be missing. Proxies come from the environment as
// libcurl reads it: https_proxy or HTTPS_PROXY, else all_proxy or ALL_PROXY, except for hosts in
// no_proxy or NO_PROXY. At most 10 redirects are followed, to https addresses only. No
// compression is asked for and no cookies are kept. Blocks until the exchange ends.
std::expected<HttpsResponse, HttpsError> https_get(const HttpsRequest& request);

}  // namespace tessaryn::update
