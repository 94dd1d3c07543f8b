#include "navigation/url_predicates.h"

#include "config/config.h"
#include "url/url.h"

namespace tessaryn {
namespace {

constexpr std::string_view blank_page = "about:blank";
constexpr std::string_view app_local_host = "localhost";
constexpr std::string_view app_local_web_host_suffix = ".localhost";

// The origin text is scheme + "://" + host. A scheme never contains ':', so the text equals
// `scheme` + "://" + `host` exactly when the two parts are equal one by one; a URL without a
// host has "" in the host's place and matches no non-empty host.
bool origin_text_is(const url::Url& url, std::string_view scheme, std::string_view host) {
    return url.scheme() == scheme && url.has_host() && url.hostname() == host;
}

// S.localhost, the host of the app-local origin's two web forms.
bool is_app_local_web_host(std::string_view host) {
    return host.size() == config::app_scheme.size() + app_local_web_host_suffix.size() &&
           host.starts_with(config::app_scheme) && host.ends_with(app_local_web_host_suffix);
}

// `host` is `name`, or ends with "." followed by `name`.
bool equals(std::string_view host, std::string_view name) {
    return host == name;
}
bool is_subdomain_of(std::string_view host, std::string_view name) {
    return host.size() > name.size() && host.ends_with(name) &&
           host[host.size() - name.size() - 1] == '.';
}

// The origin text against the three app-local forms.
bool has_app_local_origin(const url::Url& url) {
    if (origin_text_is(url, config::app_scheme, app_local_host)) {
        return true;
    }
    const std::string_view scheme = url.scheme();
    return (scheme == "http" || scheme == "https") && url.has_host() &&
           is_app_local_web_host(url.hostname());
}

}  // namespace

bool ic_adres_mi(const url::Url& url) {
    return url.href() == blank_page || has_app_local_origin(url);
}

bool ic_adres_mi(std::string_view text) {
    // 1. The exact blank-page literal, byte for byte, without parsing: "ABOUT:BLANK", whose
    // serialisation is "about:blank", is not app-local as a text.
    if (text == blank_page) {
        return true;
    }
    // 2. Parse; a text that is not a URL is not app-local.
    const auto url = url::parse(text);
    return url && has_app_local_origin(*url);
}

bool dis_adres_mi(const url::Url& url) {
    // The parser has lower-cased the scheme.
    return url.scheme() == "https" || url.scheme() == "http";
}

bool dis_adres_mi(std::string_view text) {
    const auto url = url::parse(text);
    return url && dis_adres_mi(*url);
}

bool alan_adi_izinli(const url::Url& url) {
    if (!url.has_host()) {
        return false;
    }
    // Plain byte comparisons in this order: no trailing dot is removed, no case folded beyond
    // what the parser did.
    const std::string_view host = url.hostname();
    return equals(host, config::site_app_host) || is_subdomain_of(host, config::site_app_host) ||
           equals(host, config::site_domain) || is_subdomain_of(host, config::site_domain);
}

bool alan_adi_izinli(std::string_view text) {
    const auto url = url::parse(text);
    return url && alan_adi_izinli(*url);
}

bool gezinme_serbest_mi(const url::Url& url) {
    return ic_adres_mi(url) || alan_adi_izinli(url);
}

bool gezinme_serbest_mi(std::string_view text) {
    // ic_adres_mi(text) || alan_adi_izinli(text), with one parse.
    if (text == blank_page) {
        return true;
    }
    const auto url = url::parse(text);
    return url && (has_app_local_origin(*url) || alan_adi_izinli(*url));
}

}  // namespace tessaryn
