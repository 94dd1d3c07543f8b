#include "lib/navigation_decision.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/config.h"
#include "logging/log.h"
#include "runtime/web_view.h"
#include "support/print_to.h"
#include "support/recording_sink.h"
#include "url/url.h"

namespace tessaryn {
namespace {

using logging::Level;

// These repeat the program's record texts byte for byte, and each ends in ": " because the address
// is appended directly. The sizes below make the build fail if an editor saves another encoding or
// splits "ş" into a letter and a combining mark.
constexpr std::string_view handed_out = "gezinme engellendi, sistem tarayıcısına veriliyor: ";
constexpr std::string_view not_handed_out = "gezinme engellendi (şema dışarı verilmez): ";
// The texts are UTF-8: "ı" and "ş" take two bytes each.
static_assert(handed_out.size() == 54);
static_assert(not_handed_out.size() == 47);

using test::PrintTo;
using test::Record;
using test::RecordingSink;

// Returns the URL by value, and the caller must keep it in a variable while a NavigationTarget
// points to it. A bad test address throws, which gtest reports as a failure of that test.
url::Url parsed(const std::string& text) {
    auto result = url::parse(text);
    if (!result) {
        throw std::runtime_error("test URL does not parse: " + text);
    }
    return *result;
}

struct HandOffCall {
    std::string url;
    std::size_t records_before;  // the WARN record must already be written
};

// The log is installed for the whole process, so TearDown takes the sink out again; otherwise
// later tests could still write to this one's.
class DecisionTest : public ::testing::Test {
  protected:
    void SetUp() override { logging::install(m_sink, Level::Trace); }
    void TearDown() override { logging::install(nullptr, Level::Off); }

    // Records each call and fails, as on a desktop without a launcher: the failure must change
    // nothing and stay silent.
    HandOff recording_hand_off() {
        // The lambda reads m_sink when it is called, so it counts in the sink current at that
        // time, even after a test has replaced it. The address is copied because the view need not
        // outlive the call.
        return [this](std::string_view url) -> std::expected<void, std::error_code> {
            m_hand_offs.push_back({std::string(url), m_sink->records().size()});
            return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
        };
    }

    // The decision on `text` as the runtime hands it over: the engine's text and its parse.
    bool decide_parsed(const std::string& text) {
        const url::Url target = parsed(text);
        return gezinme_karari(runtime::NavigationTarget{text, &target}, recording_hand_off());
    }

    std::shared_ptr<RecordingSink> m_sink = std::make_shared<RecordingSink>();
    std::vector<HandOffCall> m_hand_offs;
};

Record warning(std::string_view message, std::string_view url) {
    return {Level::Warn, "tessaryn_lib", std::string(message) + std::string(url)};
}

// ---- The decision over parsed URLs -------------------------------------------------------

enum class Outcome { Allowed, HandedOut, RefusedOnly };

struct DecisionCase {
    // Becomes part of the gtest name, so it must be unique in the table and made of letters and
    // digits.
    std::string name;
    std::string input;
    Outcome outcome;
    std::string serialisation;  // what the record and the hand-off carry when refused
};

std::vector<DecisionCase> decision_cases() {
    const std::string a(config::site_app_host);
    const std::string d(config::site_domain);
    const std::string start = std::string(config::app_origin) + "/index.html";
    // The allowed rows show that neither plain http nor another port stands in the way on a site
    // host. The end of the host matters: the domain with a trailing dot and the app host followed
    // by .example.org are both outside. Of the about: rows only the exact about:blank passes, and
    // a blob: address is refused even when its origin is the app host.
    return {
        {"StartPage", start, Outcome::Allowed, ""},
        {"AboutBlank", "about:blank", Outcome::Allowed, ""},
        {"SiteAppPlainHttp", "http://" + a + "/", Outcome::Allowed, ""},
        {"SiteAppOtherPort", "https://" + a + ":8443/", Outcome::Allowed, ""},
        {"SiteDomainSubdomain", "https://www." + d + "/lobby?x=1", Outcome::Allowed, ""},
        {"OutsideHttps", "https://example.org/a?b=c#d", Outcome::HandedOut,
         "https://example.org/a?b=c#d"},
        {"CapitalsAndNoPath", "HTTPS://EXAMPLE.ORG", Outcome::HandedOut, "https://example.org/"},
        {"SiteDomainTrailingDot", "https://" + d + "./", Outcome::HandedOut, "https://" + d + "./"},
        {"SiteAppAsPrefix", "http://" + a + ".example.org", Outcome::HandedOut,
         "http://" + a + ".example.org/"},
        {"Mailto", "mailto:someone@example.org", Outcome::RefusedOnly,
         "mailto:someone@example.org"},
        {"Data", "data:text/html,<b>x</b>", Outcome::RefusedOnly, "data:text/html,<b>x</b>"},
        {"BlobOfSiteApp", "blob:https://" + a + "/1234", Outcome::RefusedOnly,
         "blob:https://" + a + "/1234"},
        {"AboutBlankWithFragment", "about:blank#x", Outcome::RefusedOnly, "about:blank#x"},
        {"AboutSrcdoc", "about:srcdoc", Outcome::RefusedOnly, "about:srcdoc"},
    };
}

class DecisionTableTest : public DecisionTest,
                          public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(DecisionTableTest, AllowsOrRefuses) {
    const DecisionCase& row = GetParam();
    const bool allowed = decide_parsed(row.input);

    switch (row.outcome) {
        case Outcome::Allowed:
            EXPECT_TRUE(allowed);
            EXPECT_TRUE(m_sink->records().empty());
            EXPECT_TRUE(m_hand_offs.empty());
            break;
        case Outcome::HandedOut:
            EXPECT_FALSE(allowed);
            EXPECT_EQ(m_sink->records(),
                      std::vector<Record>{warning(handed_out, row.serialisation)});
            // An empty list must stop the test here, since the next lines index it.
            ASSERT_EQ(m_hand_offs.size(), 1u);
            EXPECT_EQ(m_hand_offs[0].url, row.serialisation);
            // The hand-off saw one record, so the warning was written before the call; written
            // afterwards, the count would be 0.
            EXPECT_EQ(m_hand_offs[0].records_before, 1u) << "record written after the hand-off";
            break;
        case Outcome::RefusedOnly:
            EXPECT_FALSE(allowed);
            EXPECT_EQ(m_sink->records(),
                      std::vector<Record>{warning(not_handed_out, row.serialisation)});
            EXPECT_TRUE(m_hand_offs.empty());
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, DecisionTableTest, ::testing::ValuesIn(decision_cases()),
                         [](const ::testing::TestParamInfo<DecisionCase>& row) {
                             return row.param.name;
                         });

TEST_F(DecisionTest, BelowWarnNothingIsWrittenButTheDecisionStands) {
    // Replaces the Trace level from SetUp. Warnings now fall below the threshold, yet the https
    // address must still be handed out.
    logging::install(m_sink, Level::Error);
    EXPECT_TRUE(decide_parsed(std::string(config::app_origin)));
    EXPECT_FALSE(decide_parsed("https://example.org/"));
    EXPECT_FALSE(decide_parsed("mailto:someone@example.org"));
    EXPECT_TRUE(m_sink->records().empty());
    ASSERT_EQ(m_hand_offs.size(), 1u);
    EXPECT_EQ(m_hand_offs[0].url, "https://example.org/");
}

// ---- The engine's text: refused unparsed, and beside its parse --------------------------

TEST_F(DecisionTest, UnparsableUriIsRefusedAndLogged) {
    // Nothing our parser rejects may pass unchecked, not even a text that looks like a web
    // address; it is not handed out either, since the launcher would get an unchecked text.
    for (std::string_view uri : {"https://", "http://[::1", "https://exa mple.org/"}) {
        SCOPED_TRACE(uri);
        // A fresh sink and an empty call list for each text let the checks below expect exactly
        // one record and no call.
        m_sink = std::make_shared<RecordingSink>();
        logging::install(m_sink, Level::Trace);
        m_hand_offs.clear();

        EXPECT_FALSE(gezinme_karari(runtime::NavigationTarget{uri, nullptr}, recording_hand_off()));
        EXPECT_EQ(m_sink->records(), std::vector<Record>{warning(not_handed_out, uri)});
        EXPECT_TRUE(m_hand_offs.empty());
    }
}

TEST_F(DecisionTest, RecordHoldsTheAddressEscapedAndBoundedWhileTheHandOffGetsItWhole) {
    // A page may navigate to an address longer than the log file's limit.
    const std::string query(100 * 1024, 'a');
    // 23 bytes up to "q=" plus 102400 letters make the 102423 bytes named in the record, which
    // keeps the first 4096.
    const std::string long_url = "https://example.org/?q=" + query;
    EXPECT_FALSE(decide_parsed(long_url));
    ASSERT_EQ(m_hand_offs.size(), 1u);
    EXPECT_EQ(m_hand_offs[0].url, long_url);
    ASSERT_EQ(m_sink->records().size(), 1u);
    EXPECT_EQ(m_sink->records()[0],
              warning(handed_out, long_url.substr(0, 4096) + "… (102423 bytes)"));

    // What our parser refuses is written as the engine gave it, line breaks escaped.
    const std::string forged =
        "https://exa mple.org/\n[2020-01-01][00:00:00][tessaryn_lib][INFO] x\r";
    // Unescaped, the text after the line break would look like a log line of its own.
    EXPECT_FALSE(gezinme_karari(runtime::NavigationTarget{forged, nullptr}, recording_hand_off()));
    ASSERT_EQ(m_sink->records().size(), 2u);
    EXPECT_EQ(m_sink->records()[1],
              warning(not_handed_out,
                      "https://exa mple.org/\\n[2020-01-01][00:00:00][tessaryn_lib][INFO] x\\r"));
}

TEST_F(DecisionTest, ParsedUriGoesToTheDecisionBySerialisation) {
    const url::Url target = parsed("HTTPS://Example.ORG");
    EXPECT_FALSE(gezinme_karari(runtime::NavigationTarget{"HTTPS://Example.ORG", &target},
                                recording_hand_off()));
    EXPECT_EQ(m_sink->records(), std::vector<Record>{warning(handed_out, "https://example.org/")});
    ASSERT_EQ(m_hand_offs.size(), 1u);
    EXPECT_EQ(m_hand_offs[0].url, "https://example.org/");

    const url::Url start = parsed(std::string(config::app_origin));
    EXPECT_TRUE(gezinme_karari(runtime::NavigationTarget{config::app_origin, &start},
                               recording_hand_off()));
    // Still the one record from before: an allowed address writes nothing.
    EXPECT_EQ(m_sink->records().size(), 1u);
}

// A page's script sending the window outside again and again: the budget's hand-offs go with
// their records, then the burst gets one record and starts nothing; the player's own click still
// goes through; an address the window may load costs nothing.
TEST_F(DecisionTest, UnaskedHandOffsBeyondTheBudgetStartNothingAndGetOneRecord) {
    HandOffBudget budget(2, std::chrono::hours(1));
    // A press of the player's: one gesture, and the number of its press.
    const auto decide = [&](const std::string& text, std::uint64_t press) {
        const url::Url target = parsed(text);
        return gezinme_karari(runtime::NavigationTarget{text, &target, press > 0, press},
                              recording_hand_off(), &budget);
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(decide("https://outside.test/" + std::to_string(i), 0));
    }
    EXPECT_TRUE(decide(std::string(config::app_origin), 1));
    EXPECT_FALSE(decide("https://outside.test/clicked", 1));

    ASSERT_EQ(m_hand_offs.size(), 3u);
    EXPECT_EQ(m_hand_offs[0].url, "https://outside.test/0");
    EXPECT_EQ(m_hand_offs[1].url, "https://outside.test/1");
    EXPECT_EQ(m_hand_offs[2].url, "https://outside.test/clicked");
    EXPECT_EQ(m_sink->records(),
              (std::vector<Record>{
                  warning(handed_out, "https://outside.test/0"),
                  warning(handed_out, "https://outside.test/1"),
                  {Level::Warn, "tessaryn_lib",
                   "tarayıcıya verme sınırı aşıldı, 3600 saniyede oyuncunun istediği adresler en "
                   "çok 4, istemediği adresler en çok 2 kez verilir; bu seri verilmiyor, ilki: "
                   "https://outside.test/2"},
                  warning(handed_out, "https://outside.test/clicked"),
              }));
}

}  // namespace
}  // namespace tessaryn
