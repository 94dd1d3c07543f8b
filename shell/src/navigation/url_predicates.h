// The four questions the navigation policy asks about a URL text. Each parses the text itself
// with the URL Standard parser; a text that does not parse gets false from every one of them
// (apart from ic_adres_mi's exact "about:blank"). Pure and stateless: safe on any thread.
#pragma once

#include <string_view>

namespace tessaryn {

// The text is exactly "about:blank", or its origin text (scheme "://" host, without port or user
// information) is one of the app-local forms S://localhost, http://S.localhost and
// https://S.localhost, with S the app scheme.
bool ic_adres_mi(std::string_view url);

// The URL's scheme is "http" or "https": a web address that may be handed to the system browser.
bool dis_adres_mi(std::string_view url);

// The URL's host is the site application host, the site domain, or a subdomain of either; the
// scheme plays no part.
bool alan_adi_izinli(std::string_view url);

// The main window may go to the URL itself: ic_adres_mi or alan_adi_izinli.
bool gezinme_serbest_mi(std::string_view url);

}  // namespace tessaryn
