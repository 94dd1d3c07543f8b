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
    std::string protocol() const;     // scheme + ":"
    std::string_view scheme() const;  // without ":", lower case
    std::string_view username() const;
    std::string_view password() const;
    std::string host() const;           // host + ":" + port when there is a port
    std::string_view hostname() const;  // the serialised host, empty when null
    bool has_host() const;     // false for a null host ("mailto:x"); true for an empty host
    std::string port() const;  // decimal, empty when null
    std::optional<std::uint16_t> port_number() const;
    std::string pathname() const;
    std::string search() const;  // "?" + query, or empty
    std::string hash() const;    // "#" + fragment, or empty
    std::string origin() const;  // ASCII serialisation of the origin ("null" when opaque)
    bool is_special() const;
    bool has_opaque_path() const;

  private:
    friend class Parser;

    enum class SchemeKind : std::uint8_t { NotSpecial, Http, Https, Ws, Wss, Ftp, File };
    static constexpr std::uint32_t npos = UINT32_MAX;

    std::uint32_t authority_end() const;  // end of host and port, or of "scheme:" without a host
    std::uint32_t path_end() const;
    std::uint32_t query_end() const;

    // The serialisation, and offsets into it. Without a host the username, host and path all
    // start right after the scheme's ':'. A path that would read as an authority ("//x" with a
    // null host) is preceded by "/.", which m_path_start skips.
    std::string m_href;
    std::uint32_t m_scheme_end = 0;    // the ':' after the scheme
    std::uint32_t m_username_end = 0;  // the username is [m_scheme_end + 3, m_username_end)
    std::uint32_t m_host_start = 0;    // after "//" or the '@' that ends the credentials
    std::uint32_t m_host_end = 0;
    std::uint32_t m_path_start = 0;
    std::uint32_t m_query_start = npos;     // the '?', when there is a query
    std::uint32_t m_fragment_start = npos;  // the '#', when there is a fragment
    std::optional<std::uint16_t> m_port;
    SchemeKind m_scheme_kind = SchemeKind::NotSpecial;
    bool m_has_host = false;
    bool m_opaque_path = false;
};

// The basic URL parser with no state override.
std::expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

}  // namespace tessaryn::url
