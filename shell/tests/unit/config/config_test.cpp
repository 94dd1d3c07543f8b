// The generated configuration, read the way the program reads it.
#include "config/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/csp.h"
#include "url/url.h"

namespace tessaryn::config {
namespace {

// Compares whole host names, so a subdomain of either host or a wildcard does not count.
bool is_service_host(std::string_view host) {
    return host == site_app_host || host == site_domain;
}

TEST(Configuration, PolicyIsWellFormedAndNamesOnlyTheServicesHosts) {
    auto policy = assets::DirectiveMap::parse(content_security_policy);
    // Written back unchanged: no empty directive, no doubled space, nothing the step would drop.
    EXPECT_EQ(policy.serialise(), content_security_policy);

    const std::string app_host_source = "https://" + std::string(site_app_host);
    // Each of these must name the app host itself; style-src and font-src are only checked below
    // for foreign hosts.
    for (const char* directive :
         {"default-src", "connect-src", "img-src", "media-src", "script-src"}) {
        const auto& sources = policy.sources_of(directive);
        EXPECT_NE(std::find(sources.begin(), sources.end(), app_host_source), sources.end())
            << directive;
    }
    for (const char* directive : {"default-src", "connect-src", "img-src", "media-src",
                                  "script-src", "style-src", "font-src"}) {
        for (const std::string& source : policy.sources_of(directive)) {
            // Keywords such as 'self' and bare schemes such as data: have no host to compare, so
            // only https and wss sources are parsed.
            if (!source.starts_with("https://") && !source.starts_with("wss://")) {
                continue;
            }
            const auto parsed = url::parse(source);
            // A source that does not parse ends the test here, before a host is read from an empty
            // result.
            ASSERT_TRUE(parsed.has_value()) << source;
            EXPECT_TRUE(is_service_host(parsed->hostname())) << directive << ": " << source;
        }
    }
}

TEST(Configuration, UpdateEndpointIsAnHttpsAddressOnTheAppHost) {
    const auto endpoint = url::parse(update_endpoint);
    ASSERT_TRUE(endpoint.has_value());
    EXPECT_EQ(endpoint->protocol(), "https:");
    EXPECT_EQ(endpoint->hostname(), site_app_host);
    for (const char* placeholder : {"{{current_version}}", "{{target}}", "{{arch}}"}) {
        // The placeholders are looked for in the setting as written, not in the parsed address, so
        // escaping by the parser cannot hide them.
        EXPECT_NE(update_endpoint.find(placeholder), std::string_view::npos) << placeholder;
    }
}

}  // namespace
}  // namespace tessaryn::config
