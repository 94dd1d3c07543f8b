#include "stand_in/site.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

#include "config/config.h"

namespace tessaryn::stand_in {

namespace {

using namespace std::chrono_literals;

// HTTP header names ignore case, so "content-type" finds "Content-Type". The casts matter:
// std::tolower is undefined for negative char values.
bool same_name(std::string_view left, std::string_view right) {
    return std::ranges::equal(left, right, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

SiteRequest recorded(const httplib::Request& request, const std::string& scheme) {
    SiteRequest made;
    made.received = std::chrono::steady_clock::now();
    made.remote_port = request.remote_port;
    made.scheme = scheme;
    made.port = request.local_port;
    made.method = request.method;
    made.host = request.get_header_value("Host");
    // The target keeps the query string, while the path is without it; routes and stalls go by the
    // path.
    made.target = request.target;
    made.path = request.path;
    made.body = request.body;
    for (const auto& [name, value] : request.headers) {
        made.headers.emplace_back(name, value);
    }
    return made;
}

void respond(const SiteResponse& answer, httplib::Response& response) {
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) {
        response.headers.emplace(name, value);
    }
    // An empty 204 is left without content or a content type. Any other empty answer still goes
    // through set_content(), so that its content type is sent.
    if (!answer.body.empty() || answer.status != 204) {
        response.set_content(answer.body, answer.content_type.c_str());
    }
}

SiteResponse not_found() {
    return {404, "text/plain; charset=utf-8", "not found", {}};
}

}  // namespace

// The server lives on the heap, so the reference its thread holds stays valid when the Listener
// moves into m_listeners. The thread must be joined before a Listener is destroyed, since
// destroying a joinable std::thread terminates the process.
struct Site::Listener {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
};

// Returns the first match, or an empty string when there is none; has_header() tells a missing
// header from an empty one.
std::string SiteRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) {
            return value;
        }
    }
    return {};
}

bool SiteRequest::has_header(std::string_view name) const {
    return std::ranges::any_of(headers,
                               [name](const auto& entry) { return same_name(entry.first, name); });
}

std::string SiteRequest::host_name() const {
    // An IPv6 literal keeps its brackets; only a trailing ":port" is cut.
    const auto colon = host.rfind(':');
    // "[::1]" has its last colon at 2 with "]" after it, so it is returned whole; "[::1]:443" has
    // it at 5 with no "]" after, so "[::1]" is left.
    if (colon == std::string::npos || host.find(']', colon) != std::string::npos) {
        return host;
    }
    return host.substr(0, colon);
}

// The host is compared without its port but with case, and the method must match exactly. The
// matcher owns its strings, so it may outlive the caller's.
RequestMatcher request_to(std::string host, std::string path, std::string method) {
    return [host = std::move(host), path = std::move(path),
            method = std::move(method)](const SiteRequest& request) {
        return request.host_name() == host && request.path == path && request.method == method;
    };
}

std::string update_endpoint_path() {
    // "https://" + host + path + "?" + query
    const std::string_view endpoint = config::update_endpoint;
    const auto host_start = endpoint.find("://") + 3;
    const auto path_start = endpoint.find('/', host_start);
    const auto query_start = endpoint.find('?', path_start);
    return std::string(endpoint.substr(path_start, query_start - path_start));
}

SiteResponse colour_page(std::string_view title, std::string_view css_colour) {
    std::string body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
    body += title;
    body += "</title><style>html,body{margin:0;height:100%;background:";
    body += css_colour;
    body += "}h1{margin:0;padding:8px}</style></head><body><h1>";
    body += title;
    body += "</h1></body></html>\n";
    return {200, "text/html; charset=utf-8", std::move(body), {}};
}

// These are defaults: a later serve() for the same path replaces them.
Site::Site(TlsFiles tls) : m_tls(std::move(tls)) {
    serve("/", colour_page("Test site", default_page_colour));
    serve("/api/ping", SiteResponse{200, "text/plain; charset=utf-8", "ok", {}});
    serve(update_endpoint_path(), SiteResponse{204, "", "", {}});
}

Site::~Site() {
    stop();
}

// One listener is enough for running() to be true, so add_https_port() belongs after start();
// before it, start() would return without opening 443 and 80. If either port fails, stop() closes
// whatever was opened.
std::expected<void, std::string> Site::start() {
    if (running()) {
        return {};
    }
    if (auto https = listen("https", 443); !https) {
        stop();
        return https;
    }
    if (auto http = listen("http", 80); !http) {
        stop();
        return http;
    }
    return {};
}

std::expected<void, std::string> Site::add_https_port(int port) {
    return listen("https", port);
}

std::expected<void, std::string> Site::listen(const std::string& scheme, int port) {
    auto listener = std::make_unique<Listener>();
    if (scheme == "https") {
        listener->server = std::make_unique<httplib::SSLServer>(m_tls.site_certificate.c_str(),
                                                                m_tls.site_key.c_str());
    } else {
        listener->server = std::make_unique<httplib::Server>();
    }
    httplib::Server& server = *listener->server;
    if (!server.is_valid()) {
        return std::unexpected("the " + scheme + " site cannot load its certificate");
    }
    // Idle keep-alive connections hold stop() up for this long.
    server.set_keep_alive_timeout(1);
    // The server writes an answer's head and body apart; with Nagle's algorithm the body then
    // waits for the client's delayed acknowledgement of the head, some 40 ms on every answer.
    server.set_tcp_nodelay(true);
    const auto handle = [this, scheme](const httplib::Request& request,
                                       httplib::Response& response) {
        SiteRequest made = recorded(request, scheme);
        const SiteResponse given = answer(made);
        if (m_observer) {
            m_observer(made, given);
        }
        respond(given, response);
    };
    // Matching every path sends unknown ones through answer() too, so they are recorded and get
    // the site's own 404.
    const std::string any_path = ".*";
    server.Get(any_path, handle);
    server.Post(any_path, handle);
    server.Put(any_path, handle);
    server.Patch(any_path, handle);
    server.Delete(any_path, handle);
    server.Options(any_path, handle);
    // Binding happens here and not on the new thread, so a port already in use comes back to the
    // caller as an error.
    if (!server.bind_to_port("127.0.0.1", port)) {
        return std::unexpected("the site cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    listener->thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() is a no-op on a server that has not begun to listen; wait until it has.
    while (!server.is_running()) {
        std::this_thread::sleep_for(1ms);
    }
    std::lock_guard lock(m_mutex);
    // Added only once it is listening, so stop() meets no server it cannot stop.
    m_listeners.push_back(std::move(listener));
    return {};
}

// The listeners are taken out under the lock but joined without it, because stalled answers need
// m_mutex to wake up and return their 503. Routes, stalls and records survive, and the site can be
// started again.
void Site::stop() {
    std::vector<std::unique_ptr<Listener>> listeners;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        listeners.swap(m_listeners);
    }
    m_changed.notify_all();
    for (auto& listener : listeners) {
        listener->server->stop();
        listener->thread.join();
    }
    std::lock_guard lock(m_mutex);
    // Cleared only after every join; earlier, a stalled answer could miss it and go on waiting.
    m_stopping = false;
}

bool Site::running() const {
    std::lock_guard lock(m_mutex);
    return !m_listeners.empty();
}

void Site::serve(std::string path, SiteResponse response) {
    serve(std::move(path),
          [response = std::move(response)](const SiteRequest&) { return response; });
}

void Site::serve(std::string path, SiteHandler handler) {
    std::lock_guard lock(m_mutex);
    m_routes.insert_or_assign(std::move(path), std::move(handler));
}

// A stalled request is recorded before it is held, so wait_for_request() can see it while its
// client still waits.
void Site::stall(std::string path) {
    std::lock_guard lock(m_mutex);
    m_stalled.insert(std::move(path));
}

void Site::release(const std::string& path) {
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_stalled.find(path); found != m_stalled.end()) {
            m_stalled.erase(found);
        }
    }
    m_changed.notify_all();
}

// Server threads read m_observer without the lock, so set it before start(). It may be called from
// several threads at once.
void Site::observe(SiteObserver observer) {
    m_observer = std::move(observer);
}

SiteResponse Site::answer(SiteRequest request) {
    SiteHandler handler;
    {
        std::unique_lock lock(m_mutex);
        m_requests.push_back(request);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_stopping || !m_stalled.contains(request.path); });
        if (m_stopping) {
            return {503, "text/plain; charset=utf-8", "stopping", {}};
        }
        // Looked up after the stall, so a route set in the meantime decides the answer. The
        // handler is copied, so replacing the route does not disturb a call in progress.
        if (const auto found = m_routes.find(request.path); found != m_routes.end()) {
            handler = found->second;
        }
    }
    // Outside the lock: a handler may take its time or look at the site's records.
    return handler ? handler(request) : not_found();
}

std::vector<SiteRequest> Site::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Works on a copy of the records, so the matcher runs without the lock.
std::vector<SiteRequest> Site::requests_matching(const RequestMatcher& matches) const {
    std::vector<SiteRequest> found;
    for (const SiteRequest& request : requests()) {
        if (matches(request)) {
            found.push_back(request);
        }
    }
    return found;
}

// Requests received before the call count as well; use forget_requests() first to wait for a new
// one. The matcher runs under m_mutex here, so it must not call Site methods that take it.
std::expected<SiteRequest, std::string> Site::wait_for_request(
    const RequestMatcher& matches, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    std::size_t checked = 0;
    // A fixed deadline, so requests that do not match cannot prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        checked = std::min(checked, m_requests.size());  // forget_requests() may have run
        for (; checked < m_requests.size(); ++checked) {
            if (matches(m_requests[checked])) {
                return m_requests[checked];
            }
        }
        // A timeout ends the wait only when nothing is left to check. With 3 checked and 4
        // recorded, the loop tests the fourth, then times out again at once and stops.
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout &&
            checked == m_requests.size()) {
            break;
        }
    }
    std::string message =
        "no matching request within " + std::to_string(timeout.count()) + " ms; the site received:";
    for (const SiteRequest& request : m_requests) {
        message +=
            "\n  " + request.method + " " + request.scheme + "://" + request.host + request.target;
    }
    if (m_requests.empty()) {
        message += " nothing";
    }
    return std::unexpected(message);
}

void Site::forget_requests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

}  // namespace tessaryn::stand_in
