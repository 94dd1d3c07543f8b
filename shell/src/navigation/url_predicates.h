// The four questions the navigation policy asks about a URL. Each comes in two forms: on a URL
// already parsed (the navigation decision's, which parses nothing itself), and on a text, which
// the form parses once with the URL Standard parser. A text that does not parse gets false from
// every text form (apart from ic_adres_mi's exact "about:blank"). Pure and stateless: safe on
// any thread.
#pragma once

#include <string_view>

namespace tessaryn::url {
class Url;
}

namespace tessaryn {

// The URL is "about:blank" (the text form: the text is exactly "about:blank", compared before
// parsing; the parsed form: the serialisation is), or its origin text (scheme "://" host,
// without port or user information) is one of the app-local forms S://localhost,
// http://S.localhost and https://S.localhost, with S the app scheme.
bool ic_adres_mi(const url::Url& url);
bool ic_adres_mi(std::string_view url);

// The URL's scheme is "http" or "https": a web address that may be handed to the system browser.
bool dis_adres_mi(const url::Url& url);
bool dis_adres_mi(std::string_view url);

// The URL's host is the site application host, the site domain, or a subdomain of either; the
// scheme plays no part.
bool alan_adi_izinli(const url::Url& url);
bool alan_adi_izinli(std::string_view url);

// The main window may go to the URL itself: ic_adres_mi or alan_adi_izinli.
bool gezinme_serbest_mi(const url::Url& url);
bool gezinme_serbest_mi(std::string_view url);

}  // namespace tessaryn
