/*
 * Two tables of rows check what becomes of a navigation, first when it is requested
 * (decide_navigation_action) and then when its answer arrives (decide_response). Each test builds
 * a handler that allows, refuses or is absent, runs the decision, and compares both the verdict
 * and what the handler was given, so a row also proves when the handler is left out. The tables
 * meet at data: and blob: URLs: a link the player activated passes the first decision unasked, and
 * the handler judges it in the second if the answer would be shown as a page.
 */
#include "runtime/navigation_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/print_to.h"
#include "url/url.h"

namespace tessaryn::runtime {
namespace {

// Mouse button numbers as the rows give them to NavigationAction; a row with 0 names none of these
// three.
constexpr unsigned left = 1;
constexpr unsigned middle = 2;
constexpr unsigned right = 3;

// The window's navigation handler in a row of the table.
enum class Handler { None, Allows, Refuses };

// What the handler was given.
struct Seen {
    // A copy of the text exactly as the handler received it, before any normalising.
    std::string uri;
    std::optional<std::string> href;  // the parsed URL, none when the parser refused the URI
    // Lets the tests compare two optional Seen values directly: they are equal when both are
    // empty, or when both hold the same text and the same parsed form.
    bool operator==(const Seen&) const = default;
};

struct PolicyCase {
    // Becomes part of the gtest name, so it must be unique within its suite and made of letters
    // and digits.
    const char* name;
    // Filled in order: whether a link was clicked, the mouse button, the URI if there is one, and
    // whether the player's gesture caused it. Rows that leave out the last value take its default.
    NavigationAction action;
    // Where the handler must not be asked, a row can give it the answer opposite to the expected
    // verdict, as Allows where a middle click gives Ignore. A decision that wrongly followed the
    // handler would then fail on the verdict too.
    Handler handler;
    NavigationPolicy expected;
    std::optional<Seen> seen;  // none: the handler is not asked
};

using test::PrintTo;

// gtest finds this overload through the namespace of Seen and uses it for the value inside the
// optional, so a failed comparison shows readable text instead of raw bytes.
void PrintTo(const Seen& seen, std::ostream* out) {
    *out << "uri \"" << seen.uri << "\", href " << (seen.href ? "\"" + *seen.href + "\"" : "none");
}

// The handler of a row, noting in `seen` what it was given; none for Handler::None.
NavigationHandler recording_handler(Handler kind, std::optional<Seen>& seen) {
    if (kind == Handler::None) {
        // An empty handler stands for a window that has none set, which is a different case from a
        // handler that allows.
        return {};
    }
    // The kind is copied but seen is held by reference, so the caller's variable must outlive the
    // returned handler.
    return [kind, &seen](const NavigationTarget& target) {
        // This check does not end the test: a second call is reported as a failure, then
        // overwrites the first record.
        EXPECT_FALSE(seen.has_value()) << "the handler is asked once";
        // The parsed pointer is null when the URI could not be parsed, so it is tested before href
        // is read. Both texts are copied into strings because the record is read after the call
        // has ended.
        seen = Seen{std::string(target.uri), target.parsed != nullptr
                                                 ? std::optional<std::string>(target.parsed->href())
                                                 : std::nullopt};
        return kind == Handler::Allows;
    };
}

class NavigationActionPolicy : public ::testing::TestWithParam<PolicyCase> {};

// The decision must run before seen is compared, since the handler fills seen only while the
// decision is being made.
TEST_P(NavigationActionPolicy, CombinesTheMiddleClickRuleWithTheHandler) {
    const PolicyCase& row = GetParam();
    std::optional<Seen> seen;
    // Declared after seen, which it refers to, so it is also destroyed first.
    const NavigationHandler handler = recording_handler(row.handler, seen);
    EXPECT_EQ(decide_navigation_action(row.action, handler), row.expected);
    // The verdict alone would not show whether the handler was asked. An unasked handler leaves
    // seen empty, so a row that expects none fails on any call, even if the verdict is right.
    EXPECT_EQ(seen, row.seen);
}

// Already in serialised form, so rows can expect the same text for uri and href. The view refers
// to a literal, which lives as long as the program, so rows may keep it until their tests run.
constexpr std::string_view page = "https://play.tessaryn.example/game";

// The rows fix the order of the checks. A missing URI comes first and is left to the engine even
// on a middle click. A middle click on a link comes next and gives Ignore, even for the player's
// data: link with a handler that allows. Then {true, left, "data:text/plain,save", true} gives Use
// with the handler unasked, while the data: rows with either flag false ask it and get Ignore from
// its refusal. Other URIs follow the handler, or go ahead without one. An empty URI is not a
// missing one: the handler is asked, with no parsed URL.
INSTANTIATE_TEST_SUITE_P(
    Cases, NavigationActionPolicy,
    ::testing::Values(PolicyCase{"NoUriIsLeftToTheEngine",
                                 {false, 0, std::nullopt},
                                 Handler::Allows,
                                 NavigationPolicy::LeaveToEngine,
                                 std::nullopt},
                      PolicyCase{"NoUriOnMiddleClickIsLeftToTheEngine",
                                 {true, middle, std::nullopt},
                                 Handler::Refuses,
                                 NavigationPolicy::LeaveToEngine,
                                 std::nullopt},
                      PolicyCase{"MiddleClickOnLinkIsIgnored",
                                 {true, middle, page},
                                 Handler::Allows,
                                 NavigationPolicy::Ignore,
                                 std::nullopt},
                      PolicyCase{"MiddleClickOnLinkIsIgnoredWithoutHandler",
                                 {true, middle, page},
                                 Handler::None,
                                 NavigationPolicy::Ignore,
                                 std::nullopt},
                      PolicyCase{"LeftClickOnLinkAllowed",
                                 {true, left, page},
                                 Handler::Allows,
                                 NavigationPolicy::Use,
                                 Seen{std::string(page), std::string(page)}},
                      PolicyCase{"LeftClickOnLinkRefused",
                                 {true, left, page},
                                 Handler::Refuses,
                                 NavigationPolicy::Ignore,
                                 Seen{std::string(page), std::string(page)}},
                      PolicyCase{"RightClickOnLinkAsksTheHandler",
                                 {true, right, page},
                                 Handler::Refuses,
                                 NavigationPolicy::Ignore,
                                 Seen{std::string(page), std::string(page)}},
                      // Only a link click counts as a middle click on a link (a form sent with the
                      // middle button is an ordinary navigation).
                      PolicyCase{"MiddleButtonWithoutLinkAsksTheHandler",
                                 {false, middle, page},
                                 Handler::Allows,
                                 NavigationPolicy::Use,
                                 Seen{std::string(page), std::string(page)}},
                      PolicyCase{"ScriptNavigationAllowed",
                                 {false, 0, page},
                                 Handler::Allows,
                                 NavigationPolicy::Use,
                                 Seen{std::string(page), std::string(page)}},
                      PolicyCase{"ScriptNavigationRefused",
                                 {false, 0, page},
                                 Handler::Refuses,
                                 NavigationPolicy::Ignore,
                                 Seen{std::string(page), std::string(page)}},
                      PolicyCase{"NoHandlerAllows",
                                 {true, left, page},
                                 Handler::None,
                                 NavigationPolicy::Use,
                                 std::nullopt},
                      // The handler gets the engine's text as it is, and the URL parsed from it.
                      PolicyCase{"HandlerSeesTextAndParsedUrl",
                                 {true, left, "HTTPS://Play.Tessaryn.Example:443/a/../b"},
                                 Handler::Allows,
                                 NavigationPolicy::Use,
                                 Seen{"HTTPS://Play.Tessaryn.Example:443/a/../b",
                                      "https://play.tessaryn.example/b"}},
                      PolicyCase{"UnparsableUriStillAsksTheHandler",
                                 {true, left, "https://exa mple/"},
                                 Handler::Allows,
                                 NavigationPolicy::Use,
                                 Seen{"https://exa mple/", std::nullopt}},
                      PolicyCase{"UnparsableUriRefused",
                                 {false, 0, "https://exa mple/"},
                                 Handler::Refuses,
                                 NavigationPolicy::Ignore,
                                 Seen{"https://exa mple/", std::nullopt}},
                      PolicyCase{"EmptyUriAsksTheHandler",
                                 {false, 0, ""},
                                 Handler::Refuses,
                                 NavigationPolicy::Ignore,
                                 Seen{"", std::nullopt}},
                      PolicyCase{"UnparsableUriWithoutHandlerAllowed",
                                 {false, 0, "https://exa mple/"},
                                 Handler::None,
                                 NavigationPolicy::Use,
                                 std::nullopt},
                      // A link's download attribute is invisible here: a data: or blob: link
                      // that the player activated goes ahead and is judged by its answer, which a
                      // download never has.
                      PolicyCase{"PlayersDataLinkIsJudgedByItsAnswer",
                                 {true, left, "data:text/plain,save", true},
                                 Handler::Refuses,
                                 NavigationPolicy::Use,
                                 std::nullopt},
                      PolicyCase{"PlayersBlobLinkIsJudgedByItsAnswer",
                                 {true, 0, "BLOB:https://play.tessaryn.example/6f1c", true},
                                 Handler::Refuses,
                                 NavigationPolicy::Use,
                                 std::nullopt},
                      PolicyCase{"ScriptsDataLinkAsksTheHandler",
                                 {true, 0, "data:text/plain,save", false},
                                 Handler::Refuses,
                                 NavigationPolicy::Ignore,
                                 Seen{"data:text/plain,save", "data:text/plain,save"}},
                      PolicyCase{"DataNavigationByAGestureButNoLinkAsksTheHandler",
                                 {false, 0, "data:text/plain,save", true},
                                 Handler::Refuses,
                                 NavigationPolicy::Ignore,
                                 Seen{"data:text/plain,save", "data:text/plain,save"}},
                      PolicyCase{"MiddleClickOnDataLinkIsIgnored",
                                 {true, middle, "data:text/plain,save", true},
                                 Handler::Allows,
                                 NavigationPolicy::Ignore,
                                 std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

struct ResponseCase {
    const char* name;
    // Filled in order: the URI, whether the engine can show the answer, and the HTTP status, which
    // the data: rows give as 0.
    NavigationResponse response;
    Handler handler;
    ResponsePolicy expected;
    std::optional<Seen> seen;  // none: the handler is not asked
};

class NavigationResponsePolicy : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(NavigationResponsePolicy, DownloadsWhatCannotBeShownAndJudgesPageMadeUrls) {
    const ResponseCase& row = GetParam();
    std::optional<Seen> seen;
    const NavigationHandler handler = recording_handler(row.handler, seen);
    EXPECT_EQ(decide_response(row.response, handler), row.expected);
    // An answer that is downloaded has the same verdict whether the handler allows or refuses, so
    // this comparison is what proves that it was not consulted.
    EXPECT_EQ(seen, row.seen);
}

constexpr std::string_view zip = "https://play.tessaryn.example/saves/slot1.zip";
// Like page, this text is unchanged by parsing, so one constant serves as the input and as both
// halves of the expected Seen.
constexpr std::string_view shown_data = "data:text/html,<b>x</b>";

// What cannot be shown is downloaded whatever the handler would say, even with status 404. The
// exceptions are 204 and 205, which in HTTP carry no content to save: {zip, false, 204} gives
// LeaveToEngine. What can be shown goes by its scheme: the https page is left to the engine
// although the handler refuses, while data: and blob: are put to the handler, so shown_data with a
// refusal gives Ignore. With no handler, shown_data gives Use.
INSTANTIATE_TEST_SUITE_P(
    Cases, NavigationResponsePolicy,
    ::testing::Values(ResponseCase{"PageIsTheEngines",
                                   {page, true, 200},
                                   Handler::Refuses,
                                   ResponsePolicy::LeaveToEngine,
                                   std::nullopt},
                      ResponseCase{"AnswerThatCannotBeShownIsDownloaded",
                                   {zip, false, 200},
                                   Handler::Refuses,
                                   ResponsePolicy::Download,
                                   std::nullopt},
                      ResponseCase{"ErrorThatCannotBeShownIsDownloaded",
                                   {zip, false, 404},
                                   Handler::Allows,
                                   ResponsePolicy::Download,
                                   std::nullopt},
                      ResponseCase{"NoContentLeavesTheFrame",
                                   {zip, false, 204},
                                   Handler::Allows,
                                   ResponsePolicy::LeaveToEngine,
                                   std::nullopt},
                      ResponseCase{"ResetContentLeavesTheFrame",
                                   {zip, false, 205},
                                   Handler::Allows,
                                   ResponsePolicy::LeaveToEngine,
                                   std::nullopt},
                      ResponseCase{"DataThatCannotBeShownIsDownloaded",
                                   {"data:application/octet-stream,abc", false, 0},
                                   Handler::Refuses,
                                   ResponsePolicy::Download,
                                   std::nullopt},
                      ResponseCase{"DataShownAsPageAsksTheHandler",
                                   {shown_data, true, 0},
                                   Handler::Refuses,
                                   ResponsePolicy::Ignore,
                                   Seen{std::string(shown_data), std::string(shown_data)}},
                      ResponseCase{"BlobShownAsPageAllowed",
                                   {"blob:https://play.tessaryn.example/6f1c", true, 200},
                                   Handler::Allows,
                                   ResponsePolicy::Use,
                                   Seen{"blob:https://play.tessaryn.example/6f1c",
                                        "blob:https://play.tessaryn.example/6f1c"}},
                      ResponseCase{"DataWithoutHandlerAllowed",
                                   {shown_data, true, 0},
                                   Handler::None,
                                   ResponsePolicy::Use,
                                   std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tessaryn::runtime
