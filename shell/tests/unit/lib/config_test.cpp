/*
 * Rebuilds the expected policy and update address from the two site hosts and compares them whole,
 * so a change in order, spacing or sources shows up.
 */
#include "lib/config.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaryn::config {
namespace {

TEST(Configuration, PolicyFollowsTheHostSettingsInOrder) {
    const std::string a = "https://" + std::string(site_app_host);
    const std::string d = "https://" + std::string(site_domain);
    // The hosts are not given to each directive alike: connect-src adds both as wss, script-src
    // gets the app host alone, and style-src and font-src get neither.
    const std::string expected = "default-src 'self' ipc: asset: " + a + " " + d +
                                 "; connect-src 'self' ipc: asset: " + a + " " + d + " wss://" +
                                 std::string(site_app_host) + " wss://" + std::string(site_domain) +
                                 "; img-src 'self' data: blob: asset: " + a + " " + d +
                                 "; media-src 'self' blob: asset: " + a + " " + d +
                                 "; script-src 'self' 'unsafe-inline' 'unsafe-eval' " + a +
                                 "; style-src 'self' 'unsafe-inline'; font-src 'self' data: asset:";
    EXPECT_EQ(content_security_policy, expected);
}

TEST(Configuration, UpdateEndpointHasItsPlaceholders) {
    EXPECT_EQ(update_endpoint,
              "https://" + std::string(site_app_host) +
                  "/api/app/tessaryn-update?current_version={{current_version}}&target={{target}}"
                  "&arch={{arch}}");
}

TEST(Configuration, SiteHostLiesUnderTheSiteDomain) {
    // The added dot demands a true subdomain: neither the domain itself nor a host that merely
    // ends in the same letters would pass.
    EXPECT_TRUE(site_app_host.ends_with("." + std::string(site_domain)));
    EXPECT_EQ(update_pubkey.size(), 152U);
}

}  // namespace
}  // namespace tessaryn::config
