// One more HTTPS listener beside the test site's ports 443 and 80, for addresses of the service
// that carry a port of their own (https://host:8443/...). It answers every GET with one fixed
// page and records what it received. Header-only, so that a test program can use it without a
// change to the harness library.
#pragma once

// The system's cpp-httplib library is built with these switches, and its classes must be seen
// the same way here (pkg-config --cflags cpp-httplib).
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#ifndef CPPHTTPLIB_BROTLI_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif
#include <httplib.h>

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/process.h"
#include "harness/test_site.h"
#include "harness/tls.h"

namespace tessaryn::e2e {

class ExtraHttpsPort {
  public:
    // Listens on 127.0.0.1:`port` with the test site's certificate.
    static std::expected<std::unique_ptr<ExtraHttpsPort>, std::string> open(const TlsFiles& tls,
                                                                            int port,
                                                                            SiteResponse page) {
        std::unique_ptr<ExtraHttpsPort> made(new ExtraHttpsPort(tls, std::move(page)));
        if (!made->m_server.is_valid()) {
            return std::unexpected("the listener on port " + std::to_string(port) +
                                   " cannot load the site's certificate");
        }
        if (!made->m_server.bind_to_port("127.0.0.1", port)) {
            return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(port));
        }
        httplib::SSLServer& server = made->m_server;
        made->m_thread = std::thread([&server] { server.listen_after_bind(); });
        // stop() does nothing to a server that has not begun to listen yet.
        while (!server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return made;
    }

    ExtraHttpsPort(const ExtraHttpsPort&) = delete;
    ExtraHttpsPort& operator=(const ExtraHttpsPort&) = delete;
    ~ExtraHttpsPort() {
        m_server.stop();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    std::vector<SiteRequest> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // The first recorded request that matches, waiting for it up to `timeout`.
    std::expected<SiteRequest, std::string> wait_for_request(const RequestMatcher& matches,
                                                             std::chrono::milliseconds timeout) {
        std::optional<SiteRequest> found;
        wait_until(
            [&] {
                for (const SiteRequest& request : requests()) {
                    if (matches(request)) {
                        found = request;
                        return true;
                    }
                }
                return false;
            },
            timeout);
        if (!found) {
            return std::unexpected("no matching request on the extra port within " +
                                   std::to_string(timeout.count()) + " ms");
        }
        return *found;
    }

  private:
    ExtraHttpsPort(const TlsFiles& tls, SiteResponse page)
        : m_server(tls.site_certificate.c_str(), tls.site_key.c_str()), m_page(std::move(page)) {
        // Idle keep-alive connections hold stop() up for this long.
        m_server.set_keep_alive_timeout(1);
        m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.status = m_page.status;
            response.set_content(m_page.body, m_page.content_type.c_str());
        });
    }

    void record(const httplib::Request& request) {
        SiteRequest made;
        made.scheme = "https";
        made.port = request.local_port;
        made.method = request.method;
        made.host = request.get_header_value("Host");
        made.target = request.target;
        made.path = request.path;
        for (const auto& [name, value] : request.headers) {
            made.headers.emplace_back(name, value);
        }
        std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(made));
    }

    httplib::SSLServer m_server;
    const SiteResponse m_page;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<SiteRequest> m_requests;
};

}  // namespace tessaryn::e2e
