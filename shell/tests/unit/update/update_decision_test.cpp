// What an endpoint's answer means for the update query, decided without a network.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "release_bodies.h"
#include "support/print_to.h"
#include "update/update_query.h"

namespace tessaryn::update {
namespace {

using test::PrintTo;

using logging::Level;

// The address the answer came from, as named in the decoding error.
constexpr const char* answer_url =
    "https://updates.test/api/app/tessaryn-update?current_version=0.1.0&target=linux&arch=x86_64";

// Version 0.1.0 as an AppImage, so that both platform keys are tried.
UpdateQuery appimage_query() {
    UpdateQuery query;
    // Dereferenced without a check because the literal is a strict version; it is what the
    // releases in the rows are compared with.
    query.current_version = *parse_semver("0.1.0");
    query.target = "linux";
    query.arch = "x86_64";
    query.bundle_type = "appimage";
    return query;
}

Verdict decide_on(long status, std::optional<std::string> body,
                  const UpdateQuery& query = appimage_query()) {
    // The last argument asks for debug notes as well; with false only error notes remain.
    return decide(HttpsResponse{status, answer_url, std::move(body)}, query, true);
}

// The verdict a row expects: its step and, where the step carries one, its result.
struct Expected {
    // NoResult compares the step alone and leaves the verdict's result unread. The two error kinds
    // compare the whole message or just its beginning.
    enum class Kind { NoResult, NoUpdate, Update, Error, ErrorStartingWith } kind;
    // Kept apart from the kind because an error can come with either Step::Ends or Step::Rejected.
    Step step;
    std::string text;               // the version, or the error
    std::string download_url = {};  // checked when not empty
};

// For answers dropped by their status: 404, 302 and 199 get this even with a newer release in the
// body.
Expected refused() {
    return {Expected::Kind::NoResult, Step::Refused, ""};
}
Expected no_update() {
    return {Expected::Kind::NoUpdate, Step::Ends, ""};
}
Expected update_to(std::string version, std::string download_url = {}) {
    return {Expected::Kind::Update, Step::Ends, std::move(version), std::move(download_url)};
}
// For bodies that cannot be decoded as JSON and for releases without an entry for this platform.
Expected error(std::string text) {
    return {Expected::Kind::Error, Step::Ends, std::move(text)};
}
// For answers that are JSON but break the release format, such as a missing version or a null
// signature in the single form.
Expected rejected(std::string text) {
    return {Expected::Kind::Error, Step::Rejected, std::move(text)};
}
// Compares only up to the given prefix, so the detail that follows it may change without touching
// the rows.
Expected rejected_starting(std::string text) {
    return {Expected::Kind::ErrorStartingWith, Step::Rejected, std::move(text)};
}

// A failing ASSERT in here leaves this helper, not the calling test, so a caller must not rely on
// a match in the statements after it.
void expect_verdict(const Verdict& verdict, const Expected& expected) {
    // Fatal and first: with the wrong step, the result need not be of the kind the row describes.
    ASSERT_EQ(verdict.step, expected.step);
    const QueryResult& result = verdict.result;
    switch (expected.kind) {
        case Expected::Kind::NoResult:
            break;
        case Expected::Kind::NoUpdate:
            ASSERT_TRUE(result) << result.error();
            // The message opens the optional only when this check fails, which is when it holds an
            // update.
            EXPECT_FALSE(result->has_value()) << "update to " << (*result)->version;
            break;
        case Expected::Kind::Update:
            ASSERT_TRUE(result) << result.error();
            // There are two layers: the result can hold an error, and a successful one can hold no
            // update. Both are ruled out before the fields are read.
            ASSERT_TRUE(result->has_value()) << "no update";
            EXPECT_EQ((*result)->version, expected.text);
            // Holds for every row, as they all run with the version from appimage_query().
            EXPECT_EQ((*result)->current_version, "0.1.0");
            if (!expected.download_url.empty()) {
                EXPECT_EQ((*result)->download_url, expected.download_url);
            }
            break;
        case Expected::Kind::Error:
            ASSERT_FALSE(result) << "succeeded";
            EXPECT_EQ(result.error(), expected.text);
            break;
        case Expected::Kind::ErrorStartingWith:
            ASSERT_FALSE(result) << "succeeded";
            EXPECT_TRUE(result.error().starts_with(expected.text)) << result.error();
            break;
    }
}

using test_support::linux_entry;
using test_support::release;

struct AnswerCase {
    const char* name;
    long status;
    std::optional<std::string> body;  // none: the body could not be read
    Expected expected;
};

class AnswerDecision : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerDecision, IsDecidedAsDescribed) {
    const AnswerCase& row = GetParam();
    expect_verdict(decide_on(row.status, row.body), row.expected);
}

// One text for every undecodable body, whether empty, unread, not JSON, followed by more text or
// nested too deep. It names the address from the response and gives no detail on what went wrong.
const std::string decoding_error =
    std::string("error decoding response body for url (") + answer_url + ")";
// The keys stand in the order they are tried, installer key before generic key.
const std::string no_platform =
    R"(None of the fallback platforms `["linux-x86_64-appimage", "linux-x86_64"]` were found )"
    "in the response `platforms` object";

// Some rows fix the order of checks. A release without this platform is an error even at 0.0.1,
// older than 0.1.0, so the entry is looked up before versions are compared. Another platform's
// entry and an unused top-level url are validated all the same. Leading v's are dropped, so
// vv1.0.0 gives 1.0.0, but V is refused. 0.1.0+1 counts as newer than 0.1.0, 0.1.0-beta as older.
// The 200 nested arrays are well-formed JSON and fail only for their depth. Null counts as absent:
// accepted for notes, an error for a needed signature.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerDecision,
    testing::Values(
        // Status and body.
        AnswerCase{"NoContentIgnoresItsBody", 204, release("9.0.0"), no_update()},
        AnswerCase{"OtherSuccessStatus", 203, release("1.4.0"), update_to("1.4.0")},
        AnswerCase{"EmptyBody", 200, "", error(decoding_error)},
        AnswerCase{"UnreadableBody", 200, std::nullopt, error(decoding_error)},
        AnswerCase{"NotJson", 200, "<html>update</html>", error(decoding_error)},
        AnswerCase{"JsonWithTrailingText", 200, release("1.0.0") + " x", error(decoding_error)},
        AnswerCase{"NestedTooDeep", 200, std::string(200, '[') + std::string(200, ']'),
                   error(decoding_error)},
        AnswerCase{"NotFound", 404, release("9.0.0"), refused()},
        AnswerCase{"ServerError", 500, "", refused()},
        AnswerCase{"RedirectNotFollowed", 302, release("9.0.0"), refused()},
        AnswerCase{"Informational", 199, release("9.0.0"), refused()},
        // Versions, against the current 0.1.0.
        AnswerCase{"SameVersion", 200, release("0.1.0"), no_update()},
        AnswerCase{"SameVersionWithV", 200, release("v0.1.0"), no_update()},
        AnswerCase{"PreReleaseOfCurrent", 200, release("0.1.0-beta"), no_update()},
        AnswerCase{"OlderVersion", 200, release("0.0.9"), no_update()},
        AnswerCase{"NextPatch", 200, release("0.1.1"), update_to("0.1.1")},
        AnswerCase{"NextMinorWithV", 200, release("v0.2.0"), update_to("0.2.0")},
        AnswerCase{"BuildMetadata", 200, release("0.1.0+1"), update_to("0.1.0+1")},
        AnswerCase{"SeveralVs", 200, release("vv1.0.0"), update_to("1.0.0")},
        AnswerCase{"UpperCaseV", 200, release("V1.0.0"),
                   rejected_starting("invalid value for `version`: ")},
        AnswerCase{"NameForVersion", 200,
                   R"({"name": "v1.4.0", "platforms": {)" + std::string(linux_entry) + "}}",
                   update_to("1.4.0")},
        AnswerCase{"VersionNotAString", 200,
                   R"({"version": 2, "platforms": {)" + std::string(linux_entry) + "}}",
                   rejected_starting("invalid type for `version`")},
        AnswerCase{"NoVersion", 200, R"({"platforms": {}})", rejected("missing field `version`")},
        AnswerCase{"NotAnObject", 200, "[1]", rejected_starting("invalid type")},
        // Platform table and single form.
        AnswerCase{"OnlyGenericKey", 200, release("1.4.0"),
                   update_to("1.4.0", "https://dl.example/linux.tar.gz")},
        AnswerCase{"InstallerKeyFirst", 200,
                   R"({"version": "1.4.0", "platforms": {)" + std::string(linux_entry) +
                       R"(, "linux-x86_64-appimage": {"url": "https://dl.example/a.AppImage",
                           "signature": "s"}}})",
                   update_to("1.4.0", "https://dl.example/a.AppImage")},
        AnswerCase{"OnlyOtherInstaller", 200,
                   R"({"version": "1.4.0", "platforms": {"linux-x86_64-deb":
                       {"url": "https://dl.example/a.deb", "signature": "s"}}})",
                   error(no_platform)},
        AnswerCase{"OnlyOtherInstallerOlder", 200,
                   R"({"version": "0.0.1", "platforms": {"linux-x86_64-deb":
                       {"url": "https://dl.example/a.deb", "signature": "s"}}})",
                   error(no_platform)},
        AnswerCase{"KeysMatchCase", 200,
                   R"({"version": "1.4.0", "platforms": {"Linux-x86_64":
                       {"url": "https://dl.example/a", "signature": "s"}}})",
                   error(no_platform)},
        AnswerCase{"OtherEntryWithoutSignature", 200,
                   R"({"version": "1.4.0", "platforms": {)" + std::string(linux_entry) +
                       R"(, "windows-x86_64": {"url": "https://dl.example/a.msi"}}})",
                   rejected("missing field `signature` in `platforms.windows-x86_64`")},
        AnswerCase{"EntryWithRelativeUrl", 200,
                   R"({"version": "1.4.0", "platforms": {"linux-x86_64":
                       {"url": "/linux.tar.gz", "signature": "s"}}})",
                   rejected_starting("invalid value for `platforms.linux-x86_64.url`: ")},
        AnswerCase{"TableWinsOverSingleForm", 200,
                   R"({"version": "1.4.0", "url": "https://dl.example/single",
                       "signature": "s", "platforms": {)" +
                       std::string(linux_entry) + "}}",
                   update_to("1.4.0", "https://dl.example/linux.tar.gz")},
        AnswerCase{"UnusedTopLevelUrlStillChecked", 200,
                   R"({"version": "1.4.0", "url": "not a url", "platforms": {)" +
                       std::string(linux_entry) + "}}",
                   rejected_starting("invalid value for `url`: ")},
        AnswerCase{"SingleForm", 200,
                   R"({"version": "1.4.0", "url": "https://dl.example/single",
                       "signature": "s", "notes": null, "extra": [1, 2]})",
                   update_to("1.4.0", "https://dl.example/single")},
        AnswerCase{"SingleFormWithoutUrl", 200, R"({"version": "1.4.0", "signature": "s"})",
                   rejected("the `url` field was not set on the updater response")},
        AnswerCase{"SingleFormWithNullSignature", 200,
                   R"({"version": "1.4.0", "url": "https://dl.example/a", "signature": null})",
                   rejected("the `signature` field was not set on the updater response")},
        // Optional members.
        AnswerCase{"PublicationDate", 200,
                   R"({"version": "1.4.0", "pub_date": "2024-06-01T10:00:00+02:00",
                       "notes": "Yeni", "platforms": {)" +
                       std::string(linux_entry) + "}}",
                   update_to("1.4.0")},
        AnswerCase{"MonthThirteen", 200,
                   R"({"version": "1.4.0", "pub_date": "2024-13-01T00:00:00Z", "platforms": {)" +
                       std::string(linux_entry) + "}}",
                   rejected_starting("invalid value for `pub_date`: ")},
        AnswerCase{
            "NotesNotAString", 200,
            R"({"version": "1.4.0", "notes": 5, "platforms": {)" + std::string(linux_entry) + "}}",
            rejected_starting("invalid type for `notes`")}),
    [](const auto& row) { return std::string(row.param.name); });

// Follows one answer with notes and a date into UpdateInfo: most values come from the body, while
// the current version and the target are those of the query.
TEST(UpdateDecision, UpdateInfoCarriesTheAnswer) {
    const std::string body =
        R"({"version": "v1.4.0", "notes": "Yeni sürüm", "pub_date": "2024-06-01T10:00:00+02:00",
            "platforms": {"linux-x86_64": {"url": "https://dl.example/l", "signature": "imza"}}})";
    const Verdict verdict = decide_on(200, body);
    // The optional is read only when there is no error; both must hold before the double
    // dereference below.
    ASSERT_TRUE(verdict.result && verdict.result->has_value());
    const UpdateInfo& info = **verdict.result;
    // The leading v is gone here, while the raw JSON below still has v1.4.0.
    EXPECT_EQ(info.version, "1.4.0");
    EXPECT_EQ(info.current_version, "0.1.0");
    // The query's target alone, without the architecture that the platform key linux-x86_64 adds.
    EXPECT_EQ(info.target, "linux");
    EXPECT_EQ(info.notes, "Yeni sürüm");
    ASSERT_TRUE(info.pub_date);
    // The offset is kept: converted to UTC, the same instant would read 08:00:00Z.
    EXPECT_EQ(format_rfc3339(*info.pub_date), "2024-06-01T10:00:00+02:00");
    EXPECT_EQ(info.download_url, "https://dl.example/l");
    EXPECT_EQ(info.signature, "imza");
    // Compared as JSON values, so spacing and the order of members in the body do not matter.
    EXPECT_EQ(info.raw_json, nlohmann::json::parse(body));
}

TEST(UpdateDecision, WithoutAnInstallerKindOnlyTheGenericKeyIsTried) {
    UpdateQuery query = appimage_query();
    // An empty bundle type leaves no installer key to try, so the list in the error shrinks to one
    // key.
    query.bundle_type.clear();
    // The version is valid and newer, so only the empty table can cause the error.
    const Verdict verdict = decide_on(200, R"({"version": "1.4.0", "platforms": {}})", query);
    EXPECT_EQ(verdict.step, Step::Ends);
    ASSERT_FALSE(verdict.result);
    EXPECT_EQ(verdict.result.error(),
              R"(None of the fallback platforms `["linux-x86_64"]` were found in the response )"
              "`platforms` object");
    // Being the last note, it shows that no other key was tried after the generic one.
    EXPECT_EQ(verdict.notes.back(),
              (Note{Level::Debug, "Searching for updater target 'linux-x86_64' in release data"}));
}

// The notes name each step the answer went through, and only those.
TEST(UpdateDecision, NotesFollowTheStepsTaken) {
    // Holds only the generic entry, so both keys are searched and four notes result: the answer,
    // the parsed release and one for each key.
    const std::string body = release("1.4.0");
    const std::vector<Note> accepted = decide_on(200, body).notes;
    ASSERT_EQ(accepted.size(), 4u);
    // The note carries the answer written anew: dump() adds no spaces and sorts the members, so
    // platforms comes before version, unlike in the body.
    EXPECT_EQ(accepted[0],
              (Note{Level::Debug, "update response: " + nlohmann::json::parse(body).dump()}));
    EXPECT_TRUE(accepted[1].message.starts_with("parsed release response ")) << accepted[1].message;
    EXPECT_EQ(accepted[2], (Note{Level::Debug,
                                 "Searching for updater target "
                                 "'linux-x86_64-appimage' in release data"}));
    EXPECT_EQ(accepted[3],
              (Note{Level::Debug, "Searching for updater target 'linux-x86_64' in release data"}));

    // A refused status leaves this one note, as the steps that would read the body are not
    // reached.
    const std::vector<Note> refused{
        {Level::Error, "update endpoint did not respond with a successful status code"}};
    EXPECT_EQ(decide_on(503, "").notes, refused);
    const std::vector<Note> no_content{{Level::Debug, "update endpoint returned 204 No Content"}};
    EXPECT_EQ(decide_on(204, "").notes, no_content);
    // Undecodable text leaves no note even with debug notes on; the failure is reported by the
    // result alone.
    EXPECT_TRUE(decide_on(200, "not json").notes.empty());
    // Valid JSON, but 1.0 lacks a patch number: the answer gets past decoding and leaves a first
    // note, then the rejection adds the error.
    const Verdict bad = decide_on(200, R"({"version": "1.0"})");
    ASSERT_EQ(bad.notes.size(), 2u);
    EXPECT_EQ(bad.notes[1],
              (Note{Level::Error, "failed to deserialize update response: " + bad.result.error()}));
}

TEST(UpdateDecision, WithoutDebugNotesOnlyTheErrorsAreNotedAndTheVerdictStays) {
    const UpdateQuery query = appimage_query();
    const HttpsResponse accepted{200, answer_url, release("1.4.0")};
    // The flag may change the notes only; step and version must be the same as with debug notes.
    const Verdict quiet = decide(accepted, query, false);
    EXPECT_TRUE(quiet.notes.empty());
    EXPECT_EQ(quiet.step, Step::Ends);
    ASSERT_TRUE(quiet.result && *quiet.result);
    EXPECT_EQ((*quiet.result)->version, "1.4.0");
    // The one note for a 204 is a debug note, so nothing is left.
    EXPECT_TRUE(decide(HttpsResponse{204, answer_url, ""}, query, false).notes.empty());
    const Verdict bad =
        decide(HttpsResponse{200, answer_url, R"({"version": "1.0"})"}, query, false);
    // Of the two notes this answer gives with debug notes on, the error stays.
    ASSERT_EQ(bad.notes.size(), 1u);
    EXPECT_EQ(bad.notes[0].level, Level::Error);
}

}  // namespace
}  // namespace tessaryn::update
