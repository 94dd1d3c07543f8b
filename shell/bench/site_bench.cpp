// How long the service's stand-in takes to answer: from the moment a request reaches the site to
// the moment the answer's last byte reaches the client, over HTTPS on the loopback interface,
// either on one kept-alive connection or on a new connection for each answer (made before the
// request, so the handshake is not counted). An answer sent in more than one write can wait there
// for the client's delayed acknowledgement (Nagle's algorithm), which this shows as tens of
// milliseconds instead of a fraction of one.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "stand_in/site.h"
#include "stand_in/tls.h"

namespace {

using tessaryn::stand_in::Site;
using tessaryn::stand_in::SiteRequest;
using tessaryn::stand_in::SiteResponse;
using Clock = std::chrono::steady_clock;

// A port the kernel has free now on 127.0.0.1.
int free_port() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(probe);
    return port;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// The site on a port of its own, with a certificate authority made for the run, answering
// GET /answer with a body of `body_size` bytes.
class SiteUnderTest {
  public:
    explicit SiteUnderTest(std::size_t body_size) {
        char pattern[] = "/tmp/tessaryn-site-bench-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) {
            m_error = "no temporary directory";
            return;
        }
        m_directory = made;
        auto tls = tessaryn::stand_in::make_run_authority(m_directory, {"localhost"});
        if (!tls) {
            m_error = tls.error();
            return;
        }
        m_authority = tls->authority_certificate;
        m_site = std::make_unique<Site>(*tls);
        m_site->serve(
            "/answer",
            SiteResponse{200, "text/html; charset=utf-8", std::string(body_size, 'x'), {}});
        m_site->observe([this](const SiteRequest& request, const SiteResponse&) {
            m_received.store(request.received.time_since_epoch().count());
        });
        m_port = free_port();
        if (auto started = m_site->add_https_port(m_port); !started) {
            m_error = started.error();
        }
    }
    ~SiteUnderTest() {
        m_site.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }

    const std::string& error() const { return m_error; }
    std::string url() const { return "https://localhost:" + std::to_string(m_port) + "/answer"; }
    const std::filesystem::path& authority() const { return m_authority; }
    Clock::time_point received() const {
        return Clock::time_point(Clock::duration(m_received.load()));
    }

  private:
    std::filesystem::path m_directory;
    std::filesystem::path m_authority;
    std::unique_ptr<Site> m_site;
    std::atomic<Clock::rep> m_received{0};
    int m_port = 0;
    std::string m_error;
};

void SiteAnswer(benchmark::State& state) {
    SiteUnderTest site(static_cast<std::size_t>(state.range(0)));
    const bool new_connections = state.range(1) != 0;
    if (!site.error().empty()) {
        state.SkipWithError(site.error().c_str());
        return;
    }
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    const std::string url = site.url();
    const std::string authority = site.authority().string();
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, authority.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discard);
    // The connection is made before timing starts and then kept, as a browser keeps it.
    if (curl_easy_perform(curl.get()) != CURLE_OK) {
        state.SkipWithError("the site does not answer");
        return;
    }
    // CONNECT_ONLY makes the connection (with its handshake) without a request, and the next
    // transfer on the handle then takes it.
    const auto connect = [&] {
        curl_easy_setopt(curl.get(), CURLOPT_CONNECT_ONLY, 1L);
        const CURLcode made = curl_easy_perform(curl.get());
        curl_easy_setopt(curl.get(), CURLOPT_CONNECT_ONLY, 0L);
        return made;
    };
    for (auto _ : state) {
        if (new_connections) {
            state.PauseTiming();
            curl_easy_setopt(curl.get(), CURLOPT_FRESH_CONNECT, 1L);
            const CURLcode made = connect();
            curl_easy_setopt(curl.get(), CURLOPT_FRESH_CONNECT, 0L);
            state.ResumeTiming();
            if (made != CURLE_OK) {
                state.SkipWithError(curl_easy_strerror(made));
                return;
            }
        }
        const CURLcode result = curl_easy_perform(curl.get());
        const Clock::time_point answered = Clock::now();
        if (result != CURLE_OK) {
            state.SkipWithError(curl_easy_strerror(result));
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(answered - site.received()).count());
    }
}
BENCHMARK(SiteAnswer)
    ->ArgNames({"body_bytes", "new_connection"})
    ->ArgsProduct({{2, 1500, 64 * 1024}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
