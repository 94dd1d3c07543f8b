// A URL parser and serialiser that follows the WHATWG URL Standard.
// https://url.spec.whatwg.org/
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tessaryn::url {

struct ParseError {
    // A short English description of why the input is not a URL.
    std::string_view message;
};

class Url {
public:
    // The serialisation (URL Standard "href"); every getter below is a view of, or derived from,
    // this text.
    std::string_view href() const;
    std::string protocol() const;  // scheme + ":"
    std::string_view scheme() const;  // without ":", lower case
    std::string_view username() const;
    std::string_view password() const;
    std::string host() const;  // host + ":" + port when there is a port
    std::string_view hostname() const;  // the serialised host, empty when null
    bool has_host() const;  // false for a null host ("mailto:x"); true for an empty host
    std::string port() const;  // decimal, empty when null
    std::optional<std::uint16_t> port_number() const;
    std::string pathname() const;
    std::string search() const;  // "?" + query, or empty
    std::string hash() const;  // "#" + fragment, or empty
    std::string origin() const;  // ASCII serialisation of the origin ("null" when opaque)
    bool is_special() const;
    bool has_opaque_path() const;

    // Implementation-defined storage follows (kept private).
private:
    friend class UrlBuilder;
    std::string m_href;
    // offsets into m_href, filled in by the parser
    std::uint32_t m_scheme_end = 0;  // position of ':'
    std::uint32_t m_username_start = 0, m_username_end = 0;
    std::uint32_t m_password_start = 0, m_password_end = 0;
    std::uint32_t m_host_start = 0, m_host_end = 0;
    bool m_has_host = false;
    std::optional<std::uint16_t> m_port;
    std::uint32_t m_path_start = 0;
    std::uint32_t m_query_start = 0;  // position of '?' or npos-like sentinel
    std::uint32_t m_fragment_start = 0;  // position of '#'
    bool m_has_query = false, m_has_fragment = false, m_opaque_path = false;
};

// The basic URL parser with no state override.
std::expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

}  // namespace tessaryn::url
