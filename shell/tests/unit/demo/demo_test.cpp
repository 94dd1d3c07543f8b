// The demo's rules that decide something: which builds get it, what it offers as an update, and
// which launcher lines leave its private world for the desktop's browser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser_relay.h"
#include "demo_service.h"
#include "supervision.h"

namespace tessaryn::demo {
namespace {

TEST(DemoRules, OnlyServicesUnderTheReservedExampleDomainGetTheDemo) {
    struct Case {
        const char* domain;
        bool reserved;
    };
    // "notexample" and "tessaryn-example" end in the word but lack the dot before it, and in
    // "example.com" it is not the last label, so a bare suffix or substring test would fail here.
    const Case cases[] = {
        {"tessaryn.example", true},   {"example", true},           {"a.b.example", true},
        {"tessaryn.com", false},      {"notexample", false},       {"example.com", false},
        {"tessaryn.examples", false}, {"tessaryn-example", false}, {"", false},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(is_reserved_example_domain(row.domain), row.reserved) << row.domain;
    }
}

TEST(DemoRules, OffersTheNextMinorReleaseOrTheSameVersionWhenItCannotCount) {
    struct Case {
        const char* current;
        const char* offered;
    };
    // The minor number rises by one and the patch becomes 0, counted as numbers: 1.9.3 gives
    // 1.10.0. Two parts, a non-number or a suffix return the input unchanged, as does 4294967295,
    // the largest 32-bit unsigned value, which has no successor.
    const Case cases[] = {
        {"0.1.0", "0.2.0"}, {"1.9.3", "1.10.0"},
        {"2.0.7", "2.1.0"}, {"1.2", "1.2"},
        {"1.x.0", "1.x.0"}, {"1.2.3-rc.1", "1.2.3-rc.1"},
        {"", ""},           {"1.4294967295.0", "1.4294967295.0"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(newer_version(row.current), row.offered) << row.current;
    }
}

TEST(DemoRules, RelaysOnlySingleLineWebAddressesToTheBrowser) {
    struct Case {
        std::string line;
        bool relayed;
    };
    const std::vector<Case> cases = {
        {"https://example.org/", true},
        {"http://example.org/a?b=c#d", true},
        {"file:///etc/passwd", false},
        {"-https://example.org/", false},
        {"javascript:alert(1)", false},
        {"https://example.org/\x1b[2J", false},
        {"https://example.org/\x7f", false},
        {"https://example.org/" + std::string(longest_relayed_address, 'a'), false},
        {"", false},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(relayable_address(row.line), row.relayed) << row.line.substr(0, 40);
    }
}

TEST(DemoRules, TheProgramsEnvironmentInsideLosesWhatPointsOutside) {
    std::string path = "PATH=/usr/bin";
    std::string proxy = "https_proxy=http://proxy.corp:3128";
    std::string home = "HOME=/home/player";
    char* environment[] = {path.data(), proxy.data(), home.data(), nullptr};
    // An entry with "=" replaces the variable of that name and goes to the end; a bare name
    // removes it. So PATH moves behind HOME and https_proxy is gone.
    EXPECT_EQ(changed_environment(environment, {"PATH=/tmp/relay/bin:/usr/bin", "https_proxy"}),
              (std::vector<std::string>{"HOME=/home/player", "PATH=/tmp/relay/bin:/usr/bin"}));
}

}  // namespace
}  // namespace tessaryn::demo
