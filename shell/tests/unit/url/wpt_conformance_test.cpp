// The parser against the URL Standard's own conformance data (web-platform-tests, url/resources),
// read unchanged from shell/tests/data/wpt-url/.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/uversion.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/files.h"
#include "url/url.h"

namespace tessaryn::url {
namespace {

using nlohmann::json;

json load(const std::string& name) {
    std::ifstream file(std::string(TESSARYN_TEST_DATA_DIR) + "/wpt-url/" + name);
    return json::parse(file);
}

// Known exceptions. IDNA data (toascii.json, IdnaTestV2.json) follows the UTS #46 mapping table of
// a Unicode version newer than 15.0, which Debian 12's ICU 72 implements. Version 15.1 changed the
// status of the code points below (disallowed became mapped, valid or ignored; U+1E9E now maps to
// U+00DF instead of "ss"), and later versions assign code points that ICU 72 does not know. A case
// whose input holds one of these may fail, and is then counted and shown with its reason. The
// web engine on the same machine links the same ICU, so it serialises such hosts as we do.
struct CodePointRange {
    UChar32 first;
    UChar32 last;
};
constexpr CodePointRange idna_status_changed_in_15_1[] = {
    {0x04C0, 0x04C0},    // CYRILLIC LETTER PALOCHKA
    {0x10A0, 0x10C5},    // GEORGIAN CAPITAL LETTER AN .. HOE
    {0x10C7, 0x10C7},    // GEORGIAN CAPITAL LETTER YN
    {0x10CD, 0x10CD},    // GEORGIAN CAPITAL LETTER AEN
    {0x115F, 0x1160},    // HANGUL CHOSEONG FILLER, HANGUL JUNGSEONG FILLER
    {0x17B4, 0x17B5},    // KHMER VOWEL INHERENT AQ, AA
    {0x180E, 0x180E},    // MONGOLIAN VOWEL SEPARATOR
    {0x1E9E, 0x1E9E},    // LATIN CAPITAL LETTER SHARP S
    {0x206B, 0x206B},    // ACTIVATE SYMMETRIC SWAPPING
    {0x2132, 0x2132},    // TURNED CAPITAL F
    {0x2183, 0x2183},    // ROMAN NUMERAL REVERSED ONE HUNDRED
    {0x3164, 0x3164},    // HANGUL FILLER
    {0xFFA0, 0xFFA0},    // HALFWIDTH HANGUL FILLER
    {0x1D173, 0x1D17A},  // MUSICAL SYMBOL BEGIN BEAM .. END PHRASE
    {0x2F868, 0x2F868},  // CJK COMPATIBILITY IDEOGRAPH-2F868
    {0x2F874, 0x2F874},  // CJK COMPATIBILITY IDEOGRAPH-2F874
    {0x2F91F, 0x2F91F},  // CJK COMPATIBILITY IDEOGRAPH-2F91F
    {0x2F95F, 0x2F95F},  // CJK COMPATIBILITY IDEOGRAPH-2F95F
    {0x2F9BF, 0x2F9BF},  // CJK COMPATIBILITY IDEOGRAPH-2F9BF
};

std::string code_point_label(UChar32 c) {
    char text[160];
    char name[128] = "";
    UErrorCode status = U_ZERO_ERROR;
    u_charName(c, U_UNICODE_CHAR_NAME, name, sizeof name, &status);
    std::snprintf(text, sizeof text, "U+%04X %s", static_cast<unsigned>(c), name);
    return text;
}

// Why `input` may be answered differently from the data, or "" when it must not be.
std::string newer_unicode_reason(std::string_view input) {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(input.size());) {
        UChar32 c = 0;
        U8_NEXT(input.data(), i, static_cast<std::int32_t>(input.size()), c);
        for (const CodePointRange& range : idna_status_changed_in_15_1) {
            if (c >= range.first && c <= range.last) {
                return code_point_label(c) + ": IDNA status changed in Unicode 15.1, ICU " +
                       U_ICU_VERSION + " has 15.0";
            }
        }
        // Noncharacters are unassigned in every version.
        if (c >= 0 && u_charType(c) == U_UNASSIGNED &&
            u_getIntPropertyValue(c, UCHAR_NONCHARACTER_CODE_POINT) == 0) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
            return std::string(hex) + ": assigned after Unicode 15.0, unknown to ICU " +
                   U_ICU_VERSION;
        }
    }
    return {};
}

enum class Exceptions { None, NewerUnicode };

struct Tally {
    explicit Tally(Exceptions allowed)
        : newer_unicode_allowed(allowed == Exceptions::NewerUnicode) {}

    bool newer_unicode_allowed;
    int passed = 0;
    int excepted = 0;
    std::vector<std::string> failures;

    void add(const std::string& input, const std::string& problem) {
        if (problem.empty()) {
            ++passed;
            return;
        }
        const std::string reason = newer_unicode_allowed ? newer_unicode_reason(input) : "";
        if (reason.empty()) {
            failures.push_back("input " + json(input).dump() + ": " + problem);
            return;
        }
        ++excepted;
        std::printf("known exception %s (%s)\n", json(input).dump().c_str(), reason.c_str());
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
    Tally tally(Exceptions::None);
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
    Tally tally(Exceptions::NewerUnicode);
    for (const json& test : cases) {
        if (test.is_object()) {
            tally.add(test["input"].get<std::string>(), check_to_ascii_case(test));
        }
    }
    tally.report("toascii.json");
    EXPECT_GT(tally.passed, 75);
}

// IdnaTestV2.json holds a few escaped lone surrogates (such as D900), which a JSON reader of
// UTF-8 cannot take. The web hands URL text over as a scalar value string, in which a lone
// surrogate has become U+FFFD; the escapes are read the same way here, and the file is otherwise
// used as it is.
std::string lone_surrogates_replaced(std::string text) {
    auto surrogate_at = [&text](std::size_t i, char first_low, char first_high) {
        if (i + 6 > text.size() || text[i] != '\\' || (text[i + 1] != 'u')) {
            return false;
        }
        const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 3])));
        return std::toupper(static_cast<unsigned char>(text[i + 2])) == 'D' && kind >= first_low &&
               kind <= first_high;
    };
    for (std::size_t i = 0; i + 6 <= text.size(); ++i) {
        if (text[i] != '\\') {
            continue;
        }
        const bool high = surrogate_at(i, '8', 'B');
        const bool low = surrogate_at(i, 'C', 'F');
        if (high && surrogate_at(i + 6, 'C', 'F')) {
            i += 11;  // a pair: keep both
        } else if (high || low) {
            text.replace(i, 6, "\\uFFFD");
            i += 5;
        } else {
            ++i;  // any other escape, "\\\\" included
        }
    }
    return text;
}

TEST(UrlConformance, EveryCaseOfIdnaTestV2) {
    const std::string text =
        test::read_file(std::string(TESSARYN_TEST_DATA_DIR) + "/wpt-url/IdnaTestV2.json");
    const json cases = json::parse(lone_surrogates_replaced(text));
    Tally tally(Exceptions::NewerUnicode);
    for (const json& test : cases) {
        // As in the data's own harness: an empty host cannot be written into an https URL.
        if (test.is_object() && !test["input"].get<std::string>().empty()) {
            tally.add(test["input"].get<std::string>(), check_to_ascii_case(test));
        }
    }
    tally.report("IdnaTestV2.json");
    EXPECT_GT(tally.passed, 2500);
}

}  // namespace
}  // namespace tessaryn::url
