#include "runtime/web_view_origin.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/print_to.h"

namespace tessaryn::runtime {
namespace {

struct OriginCase {
    const char* name;
    std::string_view start_url;
    std::string_view origin;  // empty: an error is expected
    std::string_view error;
};

using test::PrintTo;

class WebViewOrigin : public ::testing::TestWithParam<OriginCase> {};

TEST_P(WebViewOrigin, IsSchemeHostAndPortOfTheStartUrl) {
    const OriginCase& row = GetParam();
    const auto origin = web_view_origin(row.start_url);
    if (row.origin.empty()) {
        ASSERT_FALSE(origin.has_value()) << *origin;
        EXPECT_EQ(origin.error(), row.error);
    } else {
        ASSERT_TRUE(origin.has_value()) << origin.error();
        EXPECT_EQ(*origin, row.origin);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebViewOrigin,
    ::testing::Values(
        OriginCase{"Https", "https://play.tessaryn.example/", "https://play.tessaryn.example", ""},
        OriginCase{"PathQueryAndFragmentLeftOut", "https://play.tessaryn.example/a/b?c=d#e",
                   "https://play.tessaryn.example", ""},
        OriginCase{"DefaultPortLeftOut", "https://play.tessaryn.example:443/",
                   "https://play.tessaryn.example", ""},
        OriginCase{"OtherPortKept", "https://play.tessaryn.example:8443/",
                   "https://play.tessaryn.example:8443", ""},
        OriginCase{"HttpPort80LeftOut", "http://localhost:80/", "http://localhost", ""},
        OriginCase{"SchemeAndHostLowerCased", "HTTPS://Play.Tessaryn.EXAMPLE/",
                   "https://play.tessaryn.example", ""},
        OriginCase{"CredentialsLeftOut", "https://user:secret@play.tessaryn.example/",
                   "https://play.tessaryn.example", ""},
        OriginCase{"Ipv4", "http://127.0.0.1:8080/index.html", "http://127.0.0.1:8080", ""},
        OriginCase{"Ipv6", "http://[::1]:3000/", "http://[::1]:3000", ""},
        OriginCase{"CustomSchemeWithHost", "app://localhost/index.html", "app://localhost", ""},
        // Port 80 is the default of http only, not of a scheme of our own.
        OriginCase{"CustomSchemeKeepsEveryPort", "app://localhost:80/", "app://localhost:80", ""},
        // A file URL has an empty host, not a null one.
        OriginCase{"FileUrlHasEmptyHost", "file:///home/u/index.html", "file://", ""},
        OriginCase{"NoHostIsNull", "about:blank", "null", ""},
        OriginCase{"OpaquePathIsNull", "mailto:player@tessaryn.example", "null", ""},
        OriginCase{"DataUrlRefused", "data:text/html,<p>hi</p>", "",
                   "data URLs are not supported as start URLs"},
        OriginCase{"DataUrlInUpperCaseRefused", "DATA:text/plain,x", "",
                   "data URLs are not supported as start URLs"},
        OriginCase{"RelativeRefused", "index.html", "", "invalid start URL index.html"},
        OriginCase{"EmptyRefused", "", "", "invalid start URL "},
        OriginCase{"BadHostRefused", "https://exa mple.com/", "",
                   "invalid start URL https://exa mple.com/"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tessaryn::runtime
