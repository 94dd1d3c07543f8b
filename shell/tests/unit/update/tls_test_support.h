// Loopback HTTPS servers with certificates made for the test run, a CONNECT proxy, and helpers to
// steer the environment and watch log records for the duration of one test.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "logging/log.h"
#include "support/recording_sink.h"
#include "support/scoped_environment.h"
#include "support/temporary_directory.h"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace tessaryn::update::test_support {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

// A private key with its certificate.
struct Identity {
    Key key;
    Certificate certificate;
};

// A certificate authority made for this test run; its certificate is written as PEM to a file.
class TestAuthority {
  public:
    // `directory` receives "<name>.pem".
    TestAuthority(const std::filesystem::path& directory, const std::string& name);

    const std::filesystem::path& pem_file() const { return m_pem_file; }

    // A server certificate for the given subject alternative names ("DNS:localhost,IP:...").
    Identity issue(const std::string& subject_alt_names) const;

  private:
    Identity m_identity;
    std::filesystem::path m_pem_file;
};

using TempDirectory = test::TemporaryDirectory;

struct RecordedRequest {
    std::string target;  // path and query exactly as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> header(const std::string& name) const;
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// An HTTPS server on 127.0.0.1, serving every GET with `handler` on its own thread.
class TlsServer {
  public:
    TlsServer(const Identity& identity, Handler handler);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    int port() const { return m_port; }
    std::string origin() const;  // "https://127.0.0.1:<port>"
    std::vector<RecordedRequest> requests() const;

  private:
    std::unique_ptr<httplib::SSLServer> m_server;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    std::thread m_thread;
};

// An HTTP proxy that only tunnels CONNECT requests, to 127.0.0.1 on the requested port whatever
// host was asked for, and remembers each requested authority.
class ConnectProxy {
  public:
    ConnectProxy();
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    std::string address() const;  // "http://127.0.0.1:<port>"
    std::vector<std::string> tunnels() const;

  private:
    void serve();
    void tunnel(int client);

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping = false;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_tunnels;
    std::thread m_thread;
};

// A port on 127.0.0.1 that refuses connections.
int closed_port();

using test::ScopedEnvironment;

using test::Record;
using test::RecordingSink;

}  // namespace tessaryn::update::test_support
