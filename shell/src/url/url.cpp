// The URL's getters: views of its serialisation, as the web's URL API defines them.
// https://url.spec.whatwg.org/#api
#include "url/url.h"

namespace tessaryn::url {
namespace {

std::string_view slice(const std::string& text, std::uint32_t begin, std::uint32_t end) {
    return std::string_view(text).substr(begin, end - begin);
}

}  // namespace

std::uint32_t Url::authority_end() const {
    if (!m_has_host) {
        return m_scheme_end + 1;
    }
    // A port is only written after a host, and then nothing separates it from the path.
    return m_port ? m_path_start : m_host_end;
}

std::uint32_t Url::path_end() const {
    if (m_query_start != npos) {
        return m_query_start;
    }
    if (m_fragment_start != npos) {
        return m_fragment_start;
    }
    return static_cast<std::uint32_t>(m_href.size());
}

std::uint32_t Url::query_end() const {
    return m_fragment_start != npos ? m_fragment_start : static_cast<std::uint32_t>(m_href.size());
}

std::string_view Url::href() const {
    return m_href;
}

std::string Url::protocol() const {
    return std::string(slice(m_href, 0, m_scheme_end + 1));
}

std::string_view Url::scheme() const {
    return slice(m_href, 0, m_scheme_end);
}

std::string_view Url::username() const {
    if (!m_has_host) {
        return {};
    }
    return slice(m_href, m_scheme_end + 3, m_username_end);
}

std::string_view Url::password() const {
    if (!m_has_host || m_username_end >= m_host_start || m_href[m_username_end] != ':') {
        return {};
    }
    // Credentials end with the '@' just before the host.
    return slice(m_href, m_username_end + 1, m_host_start - 1);
}

std::string Url::host() const {
    return std::string(slice(m_href, m_host_start, m_has_host ? authority_end() : m_host_start));
}

std::string_view Url::hostname() const {
    return slice(m_href, m_host_start, m_host_end);
}

bool Url::has_host() const {
    return m_has_host;
}

std::string Url::port() const {
    if (!m_port) {
        return {};
    }
    return std::string(slice(m_href, m_host_end + 1, m_path_start));
}

std::optional<std::uint16_t> Url::port_number() const {
    return m_port;
}

std::string Url::pathname() const {
    return std::string(slice(m_href, m_path_start, path_end()));
}

std::string Url::search() const {
    // An empty query reads as no query at all.
    if (m_query_start == npos || query_end() - m_query_start == 1) {
        return {};
    }
    return std::string(slice(m_href, m_query_start, query_end()));
}

std::string Url::hash() const {
    if (m_fragment_start == npos || m_href.size() - m_fragment_start == 1) {
        return {};
    }
    return std::string(slice(m_href, m_fragment_start, static_cast<std::uint32_t>(m_href.size())));
}

// https://url.spec.whatwg.org/#concept-url-origin, serialised as in HTML's "serialization of an
// origin".
std::string Url::origin() const {
    switch (m_scheme_kind) {
        case SchemeKind::Http:
        case SchemeKind::Https:
        case SchemeKind::Ws:
        case SchemeKind::Wss:
        case SchemeKind::Ftp: {
            std::string origin(scheme());
            origin += "://";
            origin += slice(m_href, m_host_start, authority_end());
            return origin;
        }
        case SchemeKind::File:
            return "null";
        case SchemeKind::NotSpecial:
            break;
    }
    if (scheme() == "blob") {
        // A blob URL's origin is that of the URL its path names, for http and https only (a
        // file URL's origin is opaque either way).
        const auto path_url = parse(pathname());
        if (path_url && (path_url->m_scheme_kind == SchemeKind::Http ||
                         path_url->m_scheme_kind == SchemeKind::Https)) {
            return path_url->origin();
        }
    }
    return "null";
}

bool Url::is_special() const {
    return m_scheme_kind != SchemeKind::NotSpecial;
}

bool Url::has_opaque_path() const {
    return m_opaque_path;
}

}  // namespace tessaryn::url
