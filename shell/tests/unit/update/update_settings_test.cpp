/*
 * Follows an update check from settings to the URL that is requested. The first half checks that
 * validate_endpoints accepts https endpoints only and that the configured settings pass it. The
 * second half checks that prepare_update_query adds the version, target and architecture to those
 * settings, and that request_url writes such values into the placeholders of an endpoint. The
 * table rows need no network and mostly use made-up hosts, while the two tests that call
 * from_config depend on the values in config.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "config/config.h"
#include "support/print_to.h"
#include "update/update_query.h"
#include "update/updater_settings.h"

namespace tessaryn::update {
namespace {

using test::PrintTo;

// Compared as a prefix, so the message may go on after this sentence without failing the rows.
constexpr const char* insecure_endpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";

struct ValidateCase {
    const char* name;
    std::vector<std::string> endpoints;
    const char* error;  // null: accepted
};

class ValidateEndpoints : public testing::TestWithParam<ValidateCase> {};

TEST_P(ValidateEndpoints, AcceptsOnlyHttps) {
    const ValidateCase& row = GetParam();
    // The public key is left empty even in the accepted rows, so an empty key must not make
    // validation fail.
    const auto result = validate_endpoints(UpdaterSettings{row.endpoints, ""});
    if (row.error == nullptr) {
        EXPECT_TRUE(result) << result.error();
    } else {
        ASSERT_FALSE(result);
        // A prefix match lets the NotAUrl row stop after "is not a URL: " and leave the parser's
        // own reason open.
        EXPECT_TRUE(result.error().starts_with(row.error)) << result.error();
    }
}

// The Https row still holds its braces, so validation has to accept an endpoint before its
// placeholders are filled in. SecondOfTwo has a good first entry, which catches a check that stops
// there. Row names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateEndpoints,
    testing::Values(
        ValidateCase{"Https", {"https://u.example/x?v={{current_version}}"}, nullptr},
        ValidateCase{"UpperCaseScheme", {"HTTPS://u.example/"}, nullptr},
        ValidateCase{"Http", {"http://u.example/x"}, insecure_endpoint},
        ValidateCase{"SecondOfTwo", {"https://u.example/", "http://u.example/"}, insecure_endpoint},
        ValidateCase{"Ftp", {"ftp://u.example/"}, insecure_endpoint},
        ValidateCase{"NotAUrl",
                     {"u.example/update"},
                     "the configured updater endpoint `u.example/update` is not a URL: "}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(UpdaterSettings, ConfigurationHoldsOneSecureEndpoint) {
    const UpdaterSettings settings = from_config();
    // Comparing the whole vector also fails when a second endpoint is added to the settings.
    EXPECT_EQ(settings.endpoints, std::vector<std::string>{std::string(config::update_endpoint)});
    EXPECT_EQ(settings.pubkey, config::update_pubkey);
    EXPECT_TRUE(validate_endpoints(settings));
}

TEST(PrepareUpdateQuery, DescribesThisExecutable) {
    const auto query = prepare_update_query(from_config());
    ASSERT_TRUE(query) << query.error();
    // Asserted rather than expected, because endpoints[0] is read below.
    ASSERT_EQ(query->endpoints.size(), 1u);
    // Version, target and architecture are literals here and in the URL below, so a new version
    // number or another platform means changing both places.
    EXPECT_EQ(query->current_version.to_string(), "0.1.0");
    EXPECT_EQ(query->target, "linux");
    EXPECT_EQ(query->arch, "x86_64");
    EXPECT_EQ(query->bundle_type, config::bundle_type);
    EXPECT_TRUE(query->headers.empty());
    EXPECT_FALSE(query->time_limit);
    const auto url = request_url(*query, query->endpoints[0]);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href(),
              "https://" + std::string(config::site_app_host) +
                  "/api/app/tessaryn-update?current_version=0.1.0&target=linux&arch=x86_64");
}

TEST(PrepareUpdateQuery, RefusesAnEmptyEndpointList) {
    const auto query = prepare_update_query(UpdaterSettings{});
    ASSERT_FALSE(query);
    EXPECT_EQ(query.error(), "Updater does not have any endpoints set.");
}

struct UrlCase {
    const char* name;
    const char* endpoint;
    const char* version;
    const char* bundle_type;
    const char* expected;
};

class RequestUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(RequestUrl, FillsInEveryPlaceholder) {
    const UrlCase& row = GetParam();
    UpdateQuery query;
    // Dereferenced at once, so the version in a row must be valid semver.
    query.current_version = *parse_semver(row.version);
    query.target = "linux";
    query.arch = "x86_64";
    query.bundle_type = row.bundle_type;
    // Parsing comes before filling in. By the URL Standard it percent-encodes braces in a path but
    // leaves them in a query, so request_url meets placeholders in two spellings.
    const auto endpoint = url::parse(row.endpoint);
    ASSERT_TRUE(endpoint);
    const auto url = request_url(query, *endpoint);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href(), row.expected);
}

// An empty bundle type is written as "unknown". The plus sign in 1.0.0-rc.1+5 must become %2B,
// since a server that decodes the query as form data would read a bare plus as a space.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestUrl,
    testing::Values(
        UrlCase{"Query",
                "https://u.example/u?current_version={{current_version}}&target={{target}}"
                "&arch={{arch}}&kind={{bundle_type}}",
                "0.1.0", "appimage",
                "https://u.example/u?current_version=0.1.0&target=linux&arch=x86_64"
                "&kind=appimage"},
        UrlCase{"Path", "https://u.example/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}",
                "0.1.0", "deb", "https://u.example/linux/x86_64/0.1.0/deb"},
        UrlCase{"NoInstallerKind", "https://u.example/{{bundle_type}}?k={{bundle_type}}", "0.1.0",
                "", "https://u.example/unknown?k=unknown"},
        UrlCase{"PlusSign", "https://u.example/{{current_version}}?v={{current_version}}",
                "1.0.0-rc.1+5", "", "https://u.example/1.0.0-rc.1%2B5?v=1.0.0-rc.1%2B5"},
        UrlCase{"Repeated", "https://u.example/{{arch}}?a={{arch}}&b={{arch}}", "0.1.0", "",
                "https://u.example/x86_64?a=x86_64&b=x86_64"},
        UrlCase{"NoPlaceholders", "https://u.example/latest.json", "0.1.0", "",
                "https://u.example/latest.json"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tessaryn::update
