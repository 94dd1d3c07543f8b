#include "update/https_client.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include <curl/curl.h>

namespace tessaryn::update {
namespace {

constexpr const char* default_cert_file = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* default_cert_dir = "/etc/ssl/certs";
constexpr long max_redirects = 10;

// libcurl, opened on first use instead of linked: a linked libcurl maps its dozen TLS, LDAP and
// SSH libraries and runs their constructors at every start, before the window's first frame,
// while the update check, its only user, waits for the start page anyway.
struct CurlLibrary {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

std::optional<CurlLibrary> open_curl() {
    // Never closed: libcurl's process-wide state lives as long as the program.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return std::nullopt;
    }
    CurlLibrary curl;
    const bool complete = resolve(library, "curl_global_init", curl.global_init) &&
                          resolve(library, "curl_easy_init", curl.easy_init) &&
                          resolve(library, "curl_easy_setopt", curl.easy_setopt) &&
                          resolve(library, "curl_easy_perform", curl.easy_perform) &&
                          resolve(library, "curl_easy_getinfo", curl.easy_getinfo) &&
                          resolve(library, "curl_easy_cleanup", curl.easy_cleanup) &&
                          resolve(library, "curl_easy_strerror", curl.easy_strerror) &&
                          resolve(library, "curl_slist_append", curl.slist_append) &&
                          resolve(library, "curl_slist_free_all", curl.slist_free_all);
    // libcurl's process-wide set-up, done once and never undone.
    if (!complete || curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return std::nullopt;
    }
    return curl;
}

// The opened and initialised library, or nullptr when it cannot be had.
const CurlLibrary* curl_library() {
    static const std::optional<CurlLibrary> library = open_curl();
    return library ? &*library : nullptr;
}

// Both deleters only ever hold what the opened library made.
struct EasyDeleter {
    void operator()(CURL* handle) const { curl_library()->easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_library()->slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// An unset or empty variable leaves the default in place.
const char* env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// A file's identity, so that the links of a certificate directory (a readable name and a hash
// name for each authority) and a bundle kept inside it are read once.
using FileIdentity = std::pair<dev_t, ino_t>;

std::optional<FileIdentity> regular_file_identity(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino};
}

// Appends the file's text when it holds a PEM certificate; anything else is passed over.
void append_pem_file(const std::filesystem::path& path, std::set<FileIdentity>& read,
                     std::string& pem) {
    const auto identity = regular_file_identity(path);
    if (!identity || !read.insert(*identity).second) {
        return;
    }
    std::ifstream file(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.bad() && text.find("-----BEGIN CERTIFICATE-----") != std::string::npos) {
        // A file without a final line feed must not glue its last line to the next file's first.
        pem += text;
        pem += '\n';
    }
}

// The authorities to trust, as one PEM text: those of the bundle file and those of every PEM
// file in the directory, whatever its name. libcurl's own directory option would read only the
// hash-named links that OpenSSL's c_rehash makes. A missing file or directory adds nothing.
std::string trusted_authorities(const char* bundle_file, const char* directory) {
    std::set<FileIdentity> read;
    std::string pem;
    append_pem_file(bundle_file, read, pem);
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        append_pem_file(entry->path(), read, pem);
    }
    return pem;
}

// What the header callback learns about the responses' heads.
struct Exchange {
    std::string body;
    long head_status = 0;      // of the head being read or last read
    long completed_heads = 0;  // final (non-1xx) heads read to their end
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    if (exchange.body.size() + length > max_body_bytes) {
        return 0;  // libcurl stops with a write error: the body counts as unreadable
    }
    exchange.body.append(data, length);
    return length;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // "HTTP/1.1 200 OK": the status code follows the first space.
        const std::size_t space = line.find(' ');
        exchange.head_status =
            space == std::string_view::npos ? 0 : std::strtol(line.data() + space + 1, nullptr, 10);
    } else if (line == "\r\n" || line == "\n") {
        if (exchange.head_status >= 200) {
            ++exchange.completed_heads;
        }
    }
    return length;
}

bool has_header(const HttpsRequest& request, std::string_view name) {
    for (const auto& [header, value] : request.headers) {
        if (header.size() == name.size() &&
            std::equal(header.begin(), header.end(), name.begin(),
                       [](char a, char b) { return (a | 0x20) == (b | 0x20); })) {
            return true;
        }
    }
    return false;
}

std::expected<HeaderList, HttpsError> header_list(const HttpsRequest& request) {
    HeaderList list;
    auto append = [&list](const std::string& line) {
        curl_slist* grown = curl_library()->slist_append(list.get(), line.c_str());
        if (grown == nullptr) {
            return false;
        }
        static_cast<void>(list.release());
        list.reset(grown);
        return true;
    };
    for (const auto& [name, value] : request.headers) {
        if (!append(name + ": " + value)) {
            return std::unexpected(HttpsError{HttpsFailure::Setup, request.url, "out of memory"});
        }
    }
    if (!has_header(request, "Accept") && !append("Accept: application/json")) {
        return std::unexpected(HttpsError{HttpsFailure::Setup, request.url, "out of memory"});
    }
    return list;
}

template <typename Value>
bool set(CURL* handle, CURLoption option, Value value) {
    return curl_library()->easy_setopt(handle, option, value) == CURLE_OK;
}

std::string effective_url(CURL* handle, const std::string& fallback) {
    char* url = nullptr;
    if (curl_library()->easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK &&
        url != nullptr) {
        return url;
    }
    return fallback;
}

}  // namespace

std::expected<HttpsResponse, HttpsError> https_get(const HttpsRequest& request) {
    const auto setup_error = [&request](const char* detail) {
        return std::unexpected(HttpsError{HttpsFailure::Setup, request.url, detail});
    };
    const CurlLibrary* curl = curl_library();
    if (curl == nullptr) {
        return setup_error("libcurl could not be loaded and initialised");
    }
    Easy handle(curl->easy_init());
    if (!handle) {
        return setup_error("libcurl could not make a handle");
    }
    auto headers = header_list(request);
    if (!headers) {
        return std::unexpected(headers.error());
    }
    Exchange exchange;
    char error_text[CURL_ERROR_SIZE] = {};
    std::string authorities = trusted_authorities(env_or("SSL_CERT_FILE", default_cert_file),
                                                  env_or("SSL_CERT_DIR", default_cert_dir));
    // libcurl keeps its own copy, so the text need not outlive the handle.
    curl_blob authority_blob{authorities.data(), authorities.size(), CURL_BLOB_COPY};
    const char* no_path = nullptr;
    CURL* h = handle.get();
    const bool configured =
        set(h, CURLOPT_ERRORBUFFER, error_text) && set(h, CURLOPT_URL, request.url.c_str()) &&
        set(h, CURLOPT_HTTPGET, 1L) &&
        set(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
        // TLS throughout: a redirect may not lead to plain http or another protocol.
        set(h, CURLOPT_PROTOCOLS_STR, "https") && set(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") &&
        set(h, CURLOPT_FOLLOWLOCATION, 1L) && set(h, CURLOPT_MAXREDIRS, max_redirects) &&
        set(h, CURLOPT_SSL_VERIFYPEER, 1L) && set(h, CURLOPT_SSL_VERIFYHOST, 2L) &&
        // Only the authorities read above: no bundle or directory compiled into libcurl.
        set(h, CURLOPT_CAINFO, no_path) && set(h, CURLOPT_CAPATH, no_path) &&
        set(h, CURLOPT_CAINFO_BLOB, &authority_blob) && set(h, CURLOPT_PROXY_CAINFO, no_path) &&
        set(h, CURLOPT_PROXY_CAPATH, no_path) &&
        set(h, CURLOPT_PROXY_CAINFO_BLOB, &authority_blob) &&
        // Signals cannot interrupt a call on a worker thread; name resolution runs in a thread.
        set(h, CURLOPT_NOSIGNAL, 1L) && set(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
        set(h, CURLOPT_USERAGENT, request.user_agent.c_str()) &&
        set(h, CURLOPT_HTTPHEADER, headers->get()) && set(h, CURLOPT_WRITEFUNCTION, &on_body) &&
        set(h, CURLOPT_WRITEDATA, static_cast<void*>(&exchange)) &&
        set(h, CURLOPT_HEADERFUNCTION, &on_header) &&
        set(h, CURLOPT_HEADERDATA, static_cast<void*>(&exchange)) &&
        (!request.time_limit ||
         set(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit->count())));
    if (!configured) {
        return setup_error(error_text);
    }

    const CURLcode result = curl->easy_perform(h);
    std::string last_url = effective_url(h, request.url);
    if (result == CURLE_TOO_MANY_REDIRECTS) {
        return std::unexpected(
            HttpsError{HttpsFailure::TooManyRedirects, std::move(last_url), error_text});
    }
    if (result == CURLE_OK) {
        long status = 0;
        curl->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        return HttpsResponse{status, std::move(last_url), std::move(exchange.body)};
    }
    // Each followed redirect had a complete head; one more means the last response's head
    // arrived and the failure came while its body was read.
    long redirects = 0;
    curl->easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
    if (exchange.completed_heads > redirects) {
        return HttpsResponse{exchange.head_status, std::move(last_url), std::nullopt};
    }
    return std::unexpected(
        HttpsError{HttpsFailure::Sending, std::move(last_url),
                   error_text[0] != '\0' ? error_text : curl->easy_strerror(result)});
}

}  // namespace tessaryn::update
