// The URL predicates over the navigation policy's edge cases, with A the site application host,
// D the site domain, S the app scheme and X an unrelated host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "navigation/url_predicates.h"
#include "url/url.h"

namespace tessaryn {
namespace {

struct Row {
    std::string name;
    std::string url;
    bool ic;
    bool dis;
    bool alan;
    bool serbest;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.url;
}

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

std::vector<Row> rows() {
    const std::string A(config::site_app_host);
    const std::string D(config::site_domain);
    const std::string S(config::app_scheme);
    const std::string X = "example.com";
    return {
        {"BlankPage", "about:blank", true, false, false, true},
        {"BlankPageWithFragment", "about:blank#top", false, false, false, false},
        {"BlankPageWithQuery", "about:blank?x", false, false, false, false},
        {"BlankPageInCapitals", "ABOUT:BLANK", false, false, false, false},
        {"Srcdoc", "about:srcdoc", false, false, false, false},
        {"AppFirstForm", S + "://localhost/index.html", true, false, false, true},
        {"AppFirstFormWithPort", S + "://localhost:8080/x", true, false, false, true},
        {"AppOpaqueHostKeepsCapitals", S + "://LOCALHOST/", false, false, false, false},
        {"AppSchemeOnSiteHost", S + "://" + A + "/", false, false, true, true},
        {"AppSecondForm", "http://" + S + ".localhost/", true, true, false, true},
        {"AppThirdFormPathQueryFragment", "https://" + S + ".localhost/p?q#f", true, true, false,
         true},
        {"AppWebHostLowerCased", "https://" + S + ".LOCALHOST/", true, true, false, true},
        {"AppWebHostWithUserInfo", "https://user@" + S + ".localhost/", true, true, false, true},
        {"AppWebHostTrailingDot", "https://" + S + ".localhost./", false, true, false, false},
        {"PlainLocalhost", "http://localhost/", false, true, false, false},
        {"SiteHost", "https://" + A + "/", false, true, true, true},
        {"SiteHostPlainHttp", "http://" + A + "/", false, true, true, true},
        {"SiteHostWithPort", "https://" + A + ":8443/x", false, true, true, true},
        {"SiteHostInCapitals", "HTTPS://" + upper(A) + "/", false, true, true, true},
        {"SiteHostSubdomain", "https://cdn." + A + "/", false, true, true, true},
        {"SiteDomain", "https://" + D + "/", false, true, true, true},
        {"SiteDomainSubdomain", "https://www." + D + "/", false, true, true, true},
        {"SiteDomainTrailingDot", "https://" + D + "./", false, true, false, false},
        {"SiteDomainWithLettersInFront", "https://evil" + D + "/", false, true, false, false},
        {"SiteHostAsPrefix", "https://" + A + "." + X + "/", false, true, false, false},
        {"SiteHostAsUserInfo", "https://" + A + "@" + X + "/", false, true, false, false},
        {"SiteHostInPath", "https://" + X + "/" + A, false, true, false, false},
        {"SiteHostInQuery", "https://" + X + "/?next=https://" + A + "/", false, true, false,
         false},
        {"Ipv4Host", "https://127.0.0.1/", false, true, false, false},
        {"Ipv6Host", "https://[::1]/", false, true, false, false},
        {"WebSocketOnSiteHost", "wss://" + A + "/", false, false, true, true},
        {"FtpOnSiteDomain", "ftp://" + D + "/", false, false, true, true},
        {"DataUrl", "data:text/html,hello", false, false, false, false},
        {"JavascriptUrl", "javascript:void(0)", false, false, false, false},
        {"MailtoUrl", "mailto:someone", false, false, false, false},
        {"TelUrl", "tel:123", false, false, false, false},
        {"BlobUrlHasNoHost", "blob:https://" + A + "/1234", false, false, false, false},
        {"FileUrl", "file:///tmp/page.html", false, false, false, false},
        {"WebUrlWithoutHost", "https://", false, false, false, false},
        {"UnclosedIpv6Bracket", "https://[::1/", false, false, false, false},
        // A backslash ends a web URL's authority, as in the web engine: the host is X.
        {"BackslashEndsAuthority", "https://" + X + "\\@" + A + "/", false, true, false, false},
        // Percent-encoded and full-stop variants are decoded and mapped before the host test.
        {"PercentEncodedDotInHost", "https://www%2E" + D + "/", false, true, true, true},
        {"IdeographicFullStopInHost", "https://www\xE3\x80\x82" + D + "/", false, true, true, true},
    };
}

class UrlPredicates : public testing::TestWithParam<Row> {};

TEST_P(UrlPredicates, AnswerAsTheTableSays) {
    const Row& row = GetParam();
    EXPECT_EQ(ic_adres_mi(row.url), row.ic) << "ic_adres_mi";
    EXPECT_EQ(dis_adres_mi(row.url), row.dis) << "dis_adres_mi";
    EXPECT_EQ(alan_adi_izinli(row.url), row.alan) << "alan_adi_izinli";
    EXPECT_EQ(gezinme_serbest_mi(row.url), row.serbest) << "gezinme_serbest_mi";
}

// The parsed forms answer as the text forms do for the URL's serialisation (what the navigation
// decision asked before it had parsed forms), so as the table does, apart from the blank page:
// the text form compares the text itself with "about:blank", the parsed form the serialisation.
TEST_P(UrlPredicates, ParsedFormsAgreeWithTheTextForms) {
    const Row& row = GetParam();
    const auto url = url::parse(row.url);
    if (!url) {
        return;  // nothing to parse: the text forms answer false, as the table says
    }
    const std::string href(url->href());
    const bool blank_by_serialisation = href == "about:blank";
    EXPECT_EQ(ic_adres_mi(*url), ic_adres_mi(href)) << "ic_adres_mi";
    EXPECT_EQ(dis_adres_mi(*url), dis_adres_mi(href)) << "dis_adres_mi";
    EXPECT_EQ(alan_adi_izinli(*url), alan_adi_izinli(href)) << "alan_adi_izinli";
    EXPECT_EQ(gezinme_serbest_mi(*url), gezinme_serbest_mi(href)) << "gezinme_serbest_mi";

    EXPECT_EQ(ic_adres_mi(*url), row.ic || blank_by_serialisation) << "ic_adres_mi";
    EXPECT_EQ(dis_adres_mi(*url), row.dis) << "dis_adres_mi";
    EXPECT_EQ(alan_adi_izinli(*url), row.alan) << "alan_adi_izinli";
    EXPECT_EQ(gezinme_serbest_mi(*url), row.serbest || blank_by_serialisation)
        << "gezinme_serbest_mi";
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, UrlPredicates, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& row) { return row.param.name; });

}  // namespace
}  // namespace tessaryn
