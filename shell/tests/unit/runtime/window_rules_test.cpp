// The window's close, responsiveness and full-screen rules, as sequences of what the player, the
// page and the engine do.
#include <gtest/gtest.h>

#include <optional>

#include "runtime/close_guard.h"
#include "runtime/full_screen_keys.h"
#include "runtime/responsiveness_watch.h"

namespace tessaryn::runtime {
namespace {

// The bool given to on_close_requested says whether the page answers at the moment. The page's own
// close is refused before the request and honoured after it, since it then counts as the page's
// answer.
TEST(CloseGuard, APageWithoutAGuardIsAskedAndClosesOnItsAnswer) {
    CloseGuard guard;
    EXPECT_FALSE(guard.honours_page_close()) << "a page's own window.close() does not end the game";
    EXPECT_EQ(guard.on_close_requested(true), CloseStep::AskPage);
    EXPECT_TRUE(guard.honours_page_close());
}

// Answering the question ends the round, so the next request asks again. A request that arrives
// while the question is still open closes instead.
TEST(CloseGuard, TheLeaveQuestionIsAskedAgainAfterStayAndASecondRequestWhileUpCloses) {
    CloseGuard guard;
    EXPECT_EQ(guard.on_close_requested(true), CloseStep::AskPage);
    guard.on_leave_question_shown();
    guard.on_leave_question_answered();  // the player stays
    // The player's choice to stay has settled the request, so an ending web process no longer
    // counts as the awaited close.
    EXPECT_FALSE(guard.closes_on_web_process_end());
    EXPECT_EQ(guard.on_close_requested(true), CloseStep::AskPage);
    guard.on_leave_question_shown();
    // With a question open for a close request, the end of the web process completes that close.
    EXPECT_TRUE(guard.closes_on_web_process_end());
    EXPECT_EQ(guard.on_close_requested(true), CloseStep::CloseNow);
}

// on_leave_question_shown is left out here: the unanswered first request alone is enough to make
// the second one close, even though the page is still said to answer.
TEST(CloseGuard, ASecondRequestBeforeThePageAnswersCloses) {
    CloseGuard guard;
    EXPECT_EQ(guard.on_close_requested(true), CloseStep::AskPage);
    EXPECT_TRUE(guard.closes_on_web_process_end());
    EXPECT_EQ(guard.on_close_requested(true), CloseStep::CloseNow);
}

// Passing false skips the asking step on the very first request, because there would be no answer
// to wait for.
TEST(CloseGuard, APageThatDoesNotAnswerIsNotAsked) {
    CloseGuard guard;
    EXPECT_EQ(guard.on_close_requested(false), CloseStep::CloseNow);
}

// The question appears with no close request before it. The first request then closes at once
// although the page is said to answer, so an open question counts the same whatever raised it.
TEST(CloseGuard, ALeaveQuestionOfANavigationDoesNotHoldAClose) {
    CloseGuard guard;
    guard.on_leave_question_shown();
    EXPECT_EQ(guard.on_close_requested(true), CloseStep::CloseNow);
}

using Change = std::optional<PageAnswers>;

// An empty Change means there is nothing to tell. The watch starts at Yes, so a first report of
// true changes nothing, and a false that repeats the one before it is not told again.
TEST(ResponsivenessWatch, TellsEachChangeOnce) {
    ResponsivenessWatch watch;
    EXPECT_EQ(watch.on_engine_report(true), Change());
    EXPECT_EQ(watch.on_engine_report(false), Change(PageAnswers::No));
    EXPECT_EQ(watch.on_engine_report(false), Change());
    EXPECT_EQ(watch.page_answers(), PageAnswers::No);
    EXPECT_EQ(watch.on_engine_report(true), Change(PageAnswers::Yes));
}

// An open dialog outranks the engine: the false report is remembered but not told. Closing the
// dialog uncovers it, so No comes out only then, and Yes follows once the engine reports true.
TEST(ResponsivenessWatch, APageWaitingOnItsDialogAnswers) {
    ResponsivenessWatch watch;
    EXPECT_EQ(watch.on_dialog_shown(), Change());
    EXPECT_EQ(watch.on_engine_report(false), Change());
    EXPECT_EQ(watch.page_answers(), PageAnswers::Yes);
    // Closing the dialog frees the page; the engine tells so a moment later.
    EXPECT_EQ(watch.on_dialog_closed(), Change(PageAnswers::No));
    EXPECT_EQ(watch.on_engine_report(true), Change(PageAnswers::Yes));
}

// The stuck report comes first here, so showing the dialog is itself the change from No to Yes,
// with no new engine report needed.
TEST(ResponsivenessWatch, ADialogOverAStuckPageTellsItAnswersWhileItWaits) {
    ResponsivenessWatch watch;
    EXPECT_EQ(watch.on_engine_report(false), Change(PageAnswers::No));
    EXPECT_EQ(watch.on_dialog_shown(), Change(PageAnswers::Yes));
}

// The end of the process puts the state back to Yes, so the next true report finds no difference
// and returns an empty Change. A state left at No would announce a recovery for a process that was
// never stuck.
TEST(ResponsivenessWatch, TheNextProcessStartsAnsweringUntold) {
    ResponsivenessWatch watch;
    EXPECT_EQ(watch.on_engine_report(false), Change(PageAnswers::No));
    watch.on_web_process_ended();
    EXPECT_EQ(watch.page_answers(), PageAnswers::Yes);
    EXPECT_EQ(watch.on_engine_report(true), Change());
}

// The bool passed to on_key is the window's present full-screen state. on_key only returns the
// wanted change, so the test plays the window's part and reports each result through
// on_window_full_screen before the next key.
TEST(FullScreenKeys, F11TogglesAndEscapeLeavesOnlyWhatF11Entered) {
    FullScreenKeys keys;
    EXPECT_EQ(keys.on_key(FullScreenKey::Escape, false), FullScreenChange::None);
    EXPECT_EQ(keys.on_key(FullScreenKey::F11, false), FullScreenChange::Enter);
    keys.on_window_full_screen(true);
    EXPECT_EQ(keys.on_key(FullScreenKey::F11, true), FullScreenChange::Leave);
    keys.on_window_full_screen(false);
    EXPECT_EQ(keys.on_key(FullScreenKey::F11, false), FullScreenChange::Enter);
    keys.on_window_full_screen(true);
    EXPECT_EQ(keys.on_key(FullScreenKey::Escape, true), FullScreenChange::Leave);
    keys.on_window_full_screen(false);
    EXPECT_EQ(keys.on_key(FullScreenKey::Escape, false), FullScreenChange::None);
}

// No F11 press precedes this full screen, so Escape leaves it alone. F11 goes by the window's
// state instead and can still leave it.
TEST(FullScreenKeys, EscapeKeepsAFullScreenThatF11DidNotEnter) {
    FullScreenKeys keys;
    // The window manager (or an earlier program state) made the window full screen.
    keys.on_window_full_screen(true);
    EXPECT_EQ(keys.on_key(FullScreenKey::Escape, true), FullScreenChange::None);
    EXPECT_EQ(keys.on_key(FullScreenKey::F11, true), FullScreenChange::Leave);
}

// The report of false ends what F11 entered. The true that follows has no new F11 press before it,
// so Escape finds nothing of F11's to leave.
TEST(FullScreenKeys, LeavingByOtherMeansForgetsF11) {
    FullScreenKeys keys;
    EXPECT_EQ(keys.on_key(FullScreenKey::F11, false), FullScreenChange::Enter);
    keys.on_window_full_screen(true);
    keys.on_window_full_screen(false);  // the window manager took it back
    keys.on_window_full_screen(true);   // and gave it again
    EXPECT_EQ(keys.on_key(FullScreenKey::Escape, true), FullScreenChange::None);
}

// Between the page's entered and left reports both keys return None, whatever the window's state
// and whoever made it full screen first.
TEST(FullScreenKeys, ThePagesFullScreenFollowsThePagesRules) {
    FullScreenKeys keys;
    keys.on_page_full_screen_entered();
    keys.on_window_full_screen(true);
    EXPECT_EQ(keys.on_key(FullScreenKey::F11, true), FullScreenChange::None);
    keys.on_page_full_screen_left();
    keys.on_window_full_screen(false);

    // Inside F11's full screen: the page's ends back in F11's, which Escape then leaves.
    EXPECT_EQ(keys.on_key(FullScreenKey::F11, false), FullScreenChange::Enter);
    keys.on_window_full_screen(true);
    keys.on_page_full_screen_entered();
    EXPECT_EQ(keys.on_key(FullScreenKey::Escape, true), FullScreenChange::None);
    EXPECT_EQ(keys.on_key(FullScreenKey::F11, true), FullScreenChange::None);
    keys.on_page_full_screen_left();
    // The window stayed full screen while the page came and went, so no report of false cleared
    // F11's entry and Escape may still undo it.
    EXPECT_EQ(keys.on_key(FullScreenKey::Escape, true), FullScreenChange::Leave);
}

}  // namespace
}  // namespace tessaryn::runtime
