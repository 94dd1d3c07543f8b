/*
 * Builds what the tests need for HTTPS on loopback: a self-signed authority, server certificates
 * signed by it, an HTTPS server and a CONNECT proxy. An authority writes its certificate to a PEM
 * file and issues an Identity, from which a TlsServer is started. Server and proxy each own a
 * thread that is joined in the destructor, and share their record of requests or tunnels with the
 * test under a mutex. Failed set-up throws from require, while a failed tunnel is answered with a
 * status line or closed.
 */
#include "tls_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace tessaryn::update::test_support {
namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        throw std::runtime_error(std::string("test set-up failed: ") + what);
    }
}

Key new_key() {
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "EVP_EC_gen");
    return key;
}

// Must run before the certificate is signed, because the signature covers the extensions. The
// value is in OpenSSL's configuration syntax, and some values are computed: 'hash' is taken from
// the certificate's public key, which must already be set, and 'keyid:always' copies the key
// identifier of the issuer.
void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "X509V3_EXT_conf_nid");
    // -1 appends at the end; the certificate takes a copy, so the original is freed here.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `key` named `common_name`, signed by `issuer` (itself when null).
Certificate new_certificate(EVP_PKEY* key, const std::string& common_name, const Identity* issuer) {
    // Shared by the whole process and atomic, so certificates made on several threads still get
    // different serial numbers.
    static std::atomic<long> serial = 1;
    Certificate certificate(X509_new());
    require(certificate != nullptr, "X509_new");
    X509* cert = certificate.get();
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    // For a self-signed certificate the issuer is cert itself, so its subject name has to be set
    // before it is copied as issuer name, and its subject key identifier added before the
    // authority key identifier that refers to it.
    X509* issuer_certificate = issuer != nullptr ? issuer->certificate.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuer_certificate));
    add_extension(cert, issuer_certificate, NID_subject_key_identifier, "hash");
    add_extension(cert, issuer_certificate, NID_authority_key_identifier, "keyid:always");
    return certificate;
}

void sign(X509* certificate, EVP_PKEY* key) {
    require(X509_sign(certificate, key, EVP_sha256()) > 0, "X509_sign");
}

int listen_on_loopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(fd >= 0, "socket");
    // The port stays 0, which lets the kernel choose a free one; getsockname reads it back for the
    // caller.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    require(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    require(::listen(fd, 16) == 0, "listen");
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Returns -1 instead of throwing: it runs on the proxy's thread, where an escaping exception would
// end the process.
int connect_to_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        // May take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
        // error return instead of a SIGPIPE that would kill the test process.
        const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

TestAuthority::TestAuthority(const std::filesystem::path& directory, const std::string& name)
    : m_pem_file(directory / (name + ".pem")) {
    m_identity.key = new_key();
    m_identity.certificate = new_certificate(m_identity.key.get(), name, nullptr);
    add_extension(m_identity.certificate.get(), m_identity.certificate.get(), NID_basic_constraints,
                  "critical,CA:TRUE");
    add_extension(m_identity.certificate.get(), m_identity.certificate.get(), NID_key_usage,
                  "critical,keyCertSign,cRLSign");
    sign(m_identity.certificate.get(), m_identity.key.get());

    FILE* file = std::fopen(m_pem_file.c_str(), "w");
    require(file != nullptr, "fopen");
    // The outcome is kept until the file is closed, so a failed write does not leave it open when
    // require throws.
    const bool written = PEM_write_X509(file, m_identity.certificate.get()) == 1;
    std::fclose(file);
    require(written, "PEM_write_X509");
}

Identity TestAuthority::issue(const std::string& subject_alt_names) const {
    Identity server;
    server.key = new_key();
    server.certificate = new_certificate(server.key.get(), "test server", &m_identity);
    X509* cert = server.certificate.get();
    add_extension(cert, m_identity.certificate.get(), NID_basic_constraints, "CA:FALSE");
    add_extension(cert, m_identity.certificate.get(), NID_ext_key_usage, "serverAuth");
    add_extension(cert, m_identity.certificate.get(), NID_subject_alt_name,
                  subject_alt_names.c_str());
    sign(cert, m_identity.key.get());
    return server;
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    // Names compare without regard to case; of repeated headers the first recorded one is
    // returned.
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

TlsServer::TlsServer(const Identity& identity, Handler handler)
    : m_server(
          std::make_unique<httplib::SSLServer>(identity.certificate.get(), identity.key.get())) {
    require(m_server->is_valid(), "SSLServer");
    m_server->Get(".*", [this, handler = std::move(handler)](const httplib::Request& request,
                                                             httplib::Response& response) {
        {
            // Held only while recording, so the handler may call requests(), which takes the same
            // non-recursive mutex. Recording first also means that a client that has its answer
            // finds its request in the list.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(
                RecordedRequest{request.target, {request.headers.begin(), request.headers.end()}});
        }
        handler(request, response);
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    require(m_port > 0, "bind_to_any_port");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() only reaches a server that is already listening.
    while (!m_server->is_running()) {
        std::this_thread::yield();
    }
}

TlsServer::~TlsServer() {
    // Makes listen_after_bind return, without which the join would wait forever.
    m_server->stop();
    m_thread.join();
}

std::string TlsServer::origin() const {
    return "https://127.0.0.1:" + std::to_string(m_port);
}

std::vector<RecordedRequest> TlsServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

ConnectProxy::ConnectProxy() {
    m_listener = listen_on_loopback(m_port);
    m_thread = std::thread([this] { serve(); });
}

ConnectProxy::~ConnectProxy() {
    // The polling loops wake every 50 ms to see this flag. The listener is closed only after the
    // join, so serve() cannot poll a closed descriptor.
    m_stopping = true;
    m_thread.join();
    ::close(m_listener);
}

std::string ConnectProxy::address() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> ConnectProxy::tunnels() const {
    std::lock_guard lock(m_mutex);
    return m_tunnels;
}

void ConnectProxy::serve() {
    while (!m_stopping) {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) {
            continue;
        }
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            // Serves one tunnel at a time: later clients wait in the listen backlog until this one
            // is done.
            tunnel(client);
            ::close(client);
        }
    }
}

// "CONNECT host:port HTTP/1.1" and headers up to the blank line, then bytes both ways.
void ConnectProxy::tunnel(int client) {
    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t received = ::recv(client, buffer, sizeof buffer, 0);
        if (received <= 0) {
            return;
        }
        head.append(buffer, static_cast<std::size_t>(received));
    }
    if (!head.starts_with("CONNECT ")) {
        send_all(client, "HTTP/1.1 405 Method Not Allowed\r\n\r\n", 36);
        return;
    }
    // The method and its space take 8 characters. In 'CONNECT localhost:4433 HTTP/1.1' the next
    // space is at 22, and 22 - 8 = 14 characters give localhost:4433. The authority is recorded
    // before the connection is tried, so a tunnel answered with 502 is listed too.
    const std::string authority = head.substr(8, head.find(' ', 8) - 8);
    {
        std::lock_guard lock(m_mutex);
        m_tunnels.push_back(authority);
    }
    const int upstream =
        connect_to_loopback(std::atoi(authority.substr(authority.rfind(':') + 1).c_str()));
    if (upstream < 0) {
        send_all(client, "HTTP/1.1 502 Bad Gateway\r\n\r\n", 28);
        return;
    }
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    send_all(client, established.data(), established.size());
    pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    while (!m_stopping) {
        if (::poll(ends, 2, 50) <= 0) {
            continue;
        }
        // The client goes first when both ends are ready; the other is read in a later round. A
        // hang-up also sets revents, and once the pending bytes are read recv returns 0 or an
        // error, which ends both directions.
        const int from = (ends[0].revents != 0) ? client : upstream;
        const int to = from == client ? upstream : client;
        const ssize_t received = ::recv(from, buffer, sizeof buffer, 0);
        if (received <= 0 || !send_all(to, buffer, static_cast<std::size_t>(received))) {
            break;
        }
    }
    ::close(upstream);
}

// Listening first yields a port that was free; after the close a connection is refused as long as
// nothing else takes that port.
int closed_port() {
    int port = 0;
    const int fd = listen_on_loopback(port);
    ::close(fd);
    return port;
}

}  // namespace tessaryn::update::test_support
