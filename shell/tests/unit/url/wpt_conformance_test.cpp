// The parser against the URL Standard's own conformance data (web-platform-tests, url/resources),
// read unchanged from shell/tests/data/wpt-url/.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "url/url.h"

namespace tessaryn::url {
namespace {

using nlohmann::json;

json load(const std::string& name) {
    std::ifstream file(std::string(TESSARYN_TEST_DATA_DIR) + "/wpt-url/" + name);
    return json::parse(file);
}

// Cases this parser is known to answer differently, each with its reason. Everything else must
// pass.
//
// toascii.json follows the IDNA mapping table of Unicode 15.1 or later; Debian 12's ICU 72
// implements that of Unicode 15.0. Version 15.1 changed the status of the code points below. The
// web engine on the same machine links the same ICU, so it serialises these hosts as we do.
const std::map<std::string, std::string>& known_exceptions() {
    static const std::map<std::string, std::string> exceptions = {
        {"look\xE1\xA0\x8Eout.net", "U+180E: disallowed in 15.0, ignored since 15.1"},
        {"look\xE2\x81\xABout.net", "U+206B: disallowed in 15.0, ignored since 15.1"},
        {"\xD3\x80.com", "U+04C0: disallowed in 15.0, mapped to U+04CF since 15.1"},
        {"\xF0\xAF\xA1\xA8.com", "U+2F868: disallowed in 15.0, mapped to U+36FC since 15.1"},
        {"\xE2\x86\x83.com", "U+2183: disallowed in 15.0, mapped to U+2184 since 15.1"},
        {"\xE1\xBA\x9E.com", "U+1E9E: mapped to \"ss\" in 15.0, to U+00DF since 15.1"},
        {"\xE1\xBA\x9E.foo.com", "U+1E9E: mapped to \"ss\" in 15.0, to U+00DF since 15.1"},
    };
    return exceptions;
}

struct Tally {
    int passed = 0;
    int excepted = 0;
    std::vector<std::string> failures;

    void add(const std::string& input, const std::string& problem) {
        if (problem.empty()) {
            ++passed;
        } else if (known_exceptions().contains(input)) {
            ++excepted;
            std::printf("known exception %s: %s\n", json(input).dump().c_str(),
                        known_exceptions().at(input).c_str());
        } else {
            failures.push_back("input " + json(input).dump() + ": " + problem);
        }
    }

    void report(const char* file) const {
        std::printf("%s: %d of %zu cases pass, %d known exceptions\n", file, passed,
                    static_cast<std::size_t>(passed + excepted) + failures.size(), excepted);
        for (const std::string& failure : failures) {
            ADD_FAILURE() << file << ": " << failure;
        }
    }
};

std::string compare(const char* name, std::string_view actual, const json& expected) {
    if (actual == expected.get<std::string>()) {
        return {};
    }
    return std::string(name) + " is " + json(std::string(actual)).dump() + ", expected " +
           expected.dump() + "; ";
}

// Every component the web's URL API shows, as urltestdata.json lists them.
std::string compare_components(const Url& url, const json& expected) {
    std::string problems;
    problems += compare("href", url.href(), expected["href"]);
    if (expected.contains("origin")) {
        problems += compare("origin", url.origin(), expected["origin"]);
    }
    problems += compare("protocol", url.protocol(), expected["protocol"]);
    problems += compare("username", url.username(), expected["username"]);
    problems += compare("password", url.password(), expected["password"]);
    problems += compare("host", url.host(), expected["host"]);
    problems += compare("hostname", url.hostname(), expected["hostname"]);
    problems += compare("port", url.port(), expected["port"]);
    problems += compare("pathname", url.pathname(), expected["pathname"]);
    problems += compare("search", url.search(), expected["search"]);
    problems += compare("hash", url.hash(), expected["hash"]);
    return problems;
}

std::string check_url_case(const json& test) {
    std::optional<Url> base;
    if (test["base"].is_string()) {
        auto parsed_base = parse(test["base"].get<std::string>());
        if (!parsed_base) {
            return "base does not parse";
        }
        base = std::move(*parsed_base);
    }
    const auto url = parse(test["input"].get<std::string>(), base ? &*base : nullptr);
    if (test.value("failure", false)) {
        if (url) {
            return "parses as " + std::string(url->href()) + ", expected failure";
        }
        // "non-opaque-path-base": the input is relative and fails against a base with an opaque
        // path (such as about:blank) as well.
        if (test.value("relativeTo", "") == "non-opaque-path-base") {
            const auto about_blank = parse("about:blank");
            if (parse(test["input"].get<std::string>(), &*about_blank)) {
                return "parses against about:blank, expected failure";
            }
        }
        return {};
    }
    if (!url) {
        return "fails (" + std::string(url.error().message) + "), expected " + test["href"].dump();
    }
    std::string problems = compare_components(*url, test);
    // The serialisation is itself a URL that parses back to the same URL.
    const auto again = parse(url->href());
    if (!again) {
        problems += "href does not parse again";
    } else if (again->href() != url->href()) {
        problems += "href parses again as " + std::string(again->href());
    }
    return problems;
}

TEST(UrlConformance, EveryCaseOfUrlTestData) {
    const json cases = load("urltestdata.json");
    Tally tally;
    for (const json& test : cases) {
        if (test.is_object()) {
            tally.add(test["input"].get<std::string>(), check_url_case(test));
        }
    }
    tally.report("urltestdata.json");
    EXPECT_GT(tally.passed, 800);
}

// toascii.json is checked the way its own harness does: through the host of an https URL.
std::string check_to_ascii_case(const json& test) {
    const std::string input = test["input"].get<std::string>();
    const auto url = parse("https://" + input + "/x");
    if (test["output"].is_null()) {
        return url ? "parses with host " + std::string(url->hostname()) + ", expected failure"
                   : std::string();
    }
    if (!url) {
        return "fails (" + std::string(url.error().message) + "), expected " +
               test["output"].dump();
    }
    const std::string output = test["output"].get<std::string>();
    std::string problems;
    problems += compare("host", url->host(), output);
    problems += compare("hostname", url->hostname(), output);
    problems += compare("pathname", url->pathname(), "/x");
    problems += compare("href", url->href(), "https://" + output + "/x");
    return problems;
}

TEST(UrlConformance, EveryCaseOfToAscii) {
    const json cases = load("toascii.json");
    Tally tally;
    for (const json& test : cases) {
        if (test.is_object()) {
            tally.add(test["input"].get<std::string>(), check_to_ascii_case(test));
        }
    }
    tally.report("toascii.json");
    EXPECT_GT(tally.passed, 75);
}

}  // namespace
}  // namespace tessaryn::url
