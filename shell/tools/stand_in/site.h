// The local stand-in for the web service: an HTTPS server on 127.0.0.1:443 (and plain HTTP on
// port 80) answering for every host of its private world (world.h), with answers set by its
// user (an end-to-end test, the demo) and a record of every request it receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "stand_in/tls.h"

namespace tessaryn::stand_in {

struct SiteRequest {
    std::string scheme;  // "https" or "http"
    int port = 0;
    std::string method;
    std::string host;    // the Host header as sent, port included when there was one
    std::string target;  // the request target as sent: path and query
    std::string path;    // the decoded path
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When the site had read the request (after the TLS handshake of a new connection), and the
    // client's port, which tells requests on one connection from those on a new one.
    std::chrono::steady_clock::time_point received;
    int remote_port = 0;

    // The first value of a header (names compare case-insensitively), or "" when absent.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
    // The Host header without its port.
    std::string host_name() const;
};

struct SiteResponse {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Set-Cookie", "..."}
};

using SiteHandler = std::function<SiteResponse(const SiteRequest&)>;
// Told of every answer the site gives, on the thread that served the request.
using SiteObserver = std::function<void(const SiteRequest&, const SiteResponse&)>;
using RequestMatcher = std::function<bool(const SiteRequest&)>;

// Matches a request by host name (without port), path and method.
RequestMatcher request_to(std::string host, std::string path, std::string method = "GET");

// The path of the update endpoint, taken from the program's configuration.
std::string update_endpoint_path();

// A small page in one flat colour, so that screenshots show whether it was loaded.
SiteResponse colour_page(std::string_view title, std::string_view css_colour);

class Site {
  public:
    // Background of the default page "/": #2080c0.
    static constexpr std::string_view default_page_colour = "#2080c0";

    explicit Site(TlsFiles tls);
    ~Site();
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    // Starts listening with the routes set so far. The defaults: "/" a page in
    // default_page_colour, "/api/ping" 200 "ok", the update endpoint 204; any other path 404.
    std::expected<void, std::string> start();
    // Also answers HTTPS on another port of 127.0.0.1 (e.g. 8443), until stop().
    std::expected<void, std::string> add_https_port(int port);
    // Closes the ports (the site becomes unreachable) and lets stalled requests go.
    void stop();
    bool running() const;

    // Sets the answer for a path, for every host and method; replaces an earlier one.
    void serve(std::string path, SiteResponse response);
    void serve(std::string path, SiteHandler handler);
    // Requests for the path wait, unanswered, until the path is released or the site stops.
    void stall(std::string path);
    void release(const std::string& path);
    // Set before start(): `observer` hears of each answer once it is decided.
    void observe(SiteObserver observer);

    std::vector<SiteRequest> requests() const;
    std::vector<SiteRequest> requests_matching(const RequestMatcher& matches) const;
    // The first recorded request that matches (also one received before the call).
    std::expected<SiteRequest, std::string> wait_for_request(
        const RequestMatcher& matches, std::chrono::milliseconds timeout) const;
    void forget_requests();

  private:
    struct Listener;
    SiteResponse answer(SiteRequest request);
    std::expected<void, std::string> listen(const std::string& scheme, int port);

    TlsFiles m_tls;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::string, SiteHandler, std::less<>> m_routes;
    std::set<std::string, std::less<>> m_stalled;
    SiteObserver m_observer;
    std::vector<SiteRequest> m_requests;
    bool m_stopping = false;
    std::vector<std::unique_ptr<Listener>> m_listeners;
};

}  // namespace tessaryn::stand_in
