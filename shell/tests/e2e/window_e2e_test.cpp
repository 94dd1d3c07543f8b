// The window as a player handles it, in the real program: closing a game with unsaved progress,
// a page that prints, full screen by F11, and a page that stops answering. No page can keep the
// window open or the player stuck, and a page that takes a key keeps it.
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "harness/driven_site_test.h"
#include "support/print_to.h"

namespace tessaryn::e2e {
namespace {

constexpr std::chrono::milliseconds step_timeout = 20s;

class Window : public DrivenSiteTest {
  protected:
    std::expected<SiteRequest, std::string> wait_for_report(std::string_view event) {
        return DrivenSiteTest::wait_for_report(event, step_timeout);
    }

    // Waits until the pages reported `event` `count` times in all.
    void expect_reports(std::string_view event, std::size_t count) {
        EXPECT_TRUE(wait_until([&] { return reports_of(event) >= count; }, step_timeout))
            << "\"" << event << "\" reported " << reports_of(event) << " times, expected " << count;
        EXPECT_EQ(reports_of(event), count) << event;
    }

    void press(const std::string& key) {
        auto pressed = press_keys(main_window(), {key});
        ASSERT_TRUE(pressed) << pressed.error();
    }

    void click_block(int row) {
        auto clicked =
            click(main_window(), block_left + block_width / 2, block_top(row) + block_height / 2);
        ASSERT_TRUE(clicked) << clicked.error();
    }

    // A player pressing a key now and then until the log has a line holding `text`: the engine
    // notices a page that stops answering when input it was sent gets no answer.
    std::expected<std::string, std::string> press_until_log_line(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + step_timeout;
        for (;;) {
            if (auto pressed = press_keys(main_window(), {"a"}); !pressed) {
                return std::unexpected(pressed.error());
            }
            auto line = wait_for_log_line(text, 1s);
            if (line || std::chrono::steady_clock::now() >= deadline) {
                return line;
            }
        }
    }

    void request_close() {
        auto sent = x().request_close(main_window().id);
        ASSERT_TRUE(sent) << sent.error();
    }
};

// A game with unsaved progress: its beforeunload guard asks the player to leave or stay.
constexpr std::string_view unsaved_progress_script = R"js(<script>
addEventListener('beforeunload', (event) => {
  navigator.sendBeacon('/report?event=beforeunload');
  event.preventDefault();
  event.returnValue = 'unsaved progress';
});
</script>)js";

TEST_F(Window, ClosingAsksAPageWithUnsavedProgressAndASecondCloseStillCloses) {
    site().serve("/", driver_page("Unsaved", "#704020", unsaved_progress_script));
    ASSERT_NO_FATAL_FAILURE(open_window());
    // The engine asks only for a page the player has used.
    ASSERT_NO_FATAL_FAILURE(click_block(3));

    ASSERT_NO_FATAL_FAILURE(request_close());
    auto asked = wait_for_report("beforeunload");
    ASSERT_TRUE(asked) << asked.error();
    auto question = screenshot("leave-or-stay");
    EXPECT_TRUE(question) << question.error();
    // The player stays (Escape answers the question so): the game goes on.
    ASSERT_NO_FATAL_FAILURE(press("Escape"));
    ASSERT_TRUE(driver().send("stay")) << "the page left or stopped";
    EXPECT_EQ(driver().pages(), 1u);

    // Asked again at the next close; a second close while the question is up closes.
    ASSERT_NO_FATAL_FAILURE(request_close());
    expect_reports("beforeunload", 2);
    close_window();
}

TEST_F(Window, PrintRequestsAreRefusedWithARecordAndNeverHoldTheWindow) {
    // A page that prints every half second: each print dialog would make the window ignore
    // its close requests.
    site().serve("/", driver_page("Printer", "#205070",
                                  "<button id=\"print\" onclick=\"print(); setInterval(() => "
                                  "print(), 500)\">print</button>\n"));
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_TRUE(driver().send("click print"));
    const std::string refused =
        "[WARN] yazdırma engellendi: https://" + test_hosts().site_app_host + "/";
    EXPECT_TRUE(wait_until(
        [&] {
            const auto lines = complete_lines(read_log());
            return std::ranges::count_if(lines, [&](const std::string& line) {
                       return line.find(refused) != std::string::npos;
                   }) >= 3;
        },
        step_timeout))
        << read_log();
    close_window();
}

// The dialogs that hold the toolkit's grab while they are up, and so would have the window's
// close requests ignored: the engine's own file chooser, and the save dialog's question before
// replacing a file and its error for a name too long.
enum class ModalDialog { FileChooser, ReplaceQuestion, NameTooLongError };

struct ModalDialogCase {
    const char* name;
    ModalDialog dialog;
};

using test::PrintTo;

class WindowWithModalDialog : public Window, public ::testing::WithParamInterface<ModalDialogCase> {
  protected:
    // Waits until the display shows `count` windows in all.
    void expect_windows(std::size_t count) {
        ASSERT_TRUE(
            wait_until([&] { return x().top_level_windows().size() >= count; }, step_timeout))
            << "expected " << count << " windows, the display has "
            << x().top_level_windows().size();
    }
};

// Without a window manager, as the player closes the window from a taskbar or a logout asks it
// to: the close ends the dialog (cancelled) and then the window, as it would without the dialog.
TEST_P(WindowWithModalDialog, CloseRequestEndsTheDialogAndTheProgram) {
    const std::filesystem::path downloads = home() / "Oyun Kayıtları";
    std::filesystem::create_directories(downloads);
    ASSERT_TRUE(write_file(artifacts() / "config" / "user-dirs.dirs",
                           "XDG_DOWNLOAD_DIR=\"$HOME/Oyun Kayıtları\"\n"));
    const std::filesystem::path existing = downloads / "kayit.bin";
    ASSERT_TRUE(write_file(existing, "the player's own save\n"));
    const auto attachment = [](const std::string& name) {
        return SiteResponse{200,
                            "application/octet-stream",
                            "downloaded " + random_token(),
                            {{"Content-Disposition", "attachment; filename=\"" + name + "\""}}};
    };
    site().serve("/existing.bin", attachment("kayit.bin"));
    site().serve("/long.bin", attachment(std::string(300, 'u') + ".bin"));
    site().serve("/",
                 driver_page("Dialogs", "#503050",
                             "<input type=\"file\" class=\"block\" " + block_style(0) +
                                 " oncancel=\"report('cancelled')\">\n" +
                                 link("existing", "/existing.bin") + link("long", "/long.bin")));
    ASSERT_NO_FATAL_FAILURE(open_window());

    if (GetParam().dialog == ModalDialog::FileChooser) {
        // The player's click: the engine opens its chooser only for one.
        ASSERT_NO_FATAL_FAILURE(click_block(0));
        ASSERT_NO_FATAL_FAILURE(expect_windows(2));
    } else {
        const bool replace = GetParam().dialog == ModalDialog::ReplaceQuestion;
        ASSERT_TRUE(driver().send(replace ? "click existing" : "click long"));
        auto dialog = x().wait_for_window("İndirilen dosyayı kaydet", std::nullopt, step_timeout);
        ASSERT_TRUE(dialog) << dialog.error();
        auto pressed = press_keys(*dialog, {"Return"});
        ASSERT_TRUE(pressed) << pressed.error();
        ASSERT_NO_FATAL_FAILURE(expect_windows(3));
    }
    auto shown = screenshot("dialog");
    EXPECT_TRUE(shown) << shown.error();

    close_window();
    EXPECT_EQ(read_file(existing), "the player's own save\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads),
                            std::filesystem::directory_iterator()),
              1)
        << "nothing was saved";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowWithModalDialog,
    ::testing::Values(ModalDialogCase{"EnginesFileChooser", ModalDialog::FileChooser},
                      ModalDialogCase{"SaveDialogsReplaceQuestion", ModalDialog::ReplaceQuestion},
                      ModalDialogCase{"SaveDialogsNameTooLongError",
                                      ModalDialog::NameTooLongError}),
    [](const auto& row) { return std::string(row.param.name); });

// Reports the page's size on every change, the keys it sees, and its element's full screen;
// `keep-f11` makes it take F11 for itself.
constexpr std::string_view full_screen_script = R"js(<script>
let keepF11 = false;
addEventListener('resize', () => report('size-' + innerWidth + 'x' + innerHeight));
addEventListener('keydown', (event) => {
  if (event.key === 'F11' && keepF11) { event.preventDefault(); report('kept-f11'); }
});
document.addEventListener('fullscreenchange', () => report(document.fullscreenElement ? 'page-full' : 'page-normal'));
function reportSize() { report('now-' + innerWidth + 'x' + innerHeight); }
</script>)js";

TEST_F(Window, F11TogglesFullScreenEscapeLeavesItAndThePageKeepsWhatItTakes) {
    if (!std::filesystem::exists("/usr/bin/openbox")) {
        GTEST_SKIP() << "needs a window manager for full screen: openbox (scripts/setup.sh)";
    }
    site().serve(
        "/", driver_page("Full screen", "#305060",
                         std::string(full_screen_script) +
                             "<button id=\"keep\" onclick=\"keepF11 = true; report('keeping')\">k"
                             "</button><button id=\"release\" onclick=\"keepF11 = "
                             "false; report('releasing')\">r</button><button id=\"size\" "
                             "onclick=\"reportSize()\">s"
                             "</button>\n<button class=\"block\" " +
                             block_style(1) +
                             " onclick=\"document.documentElement.requestFullscreen()\">"
                             "full</button>\n"));
    ASSERT_NO_FATAL_FAILURE(open_window());
    // The window manager takes the window over (full screen is its to give) and activates it.
    auto manager = Process::spawn({{"openbox"},
                                   session_environment(),
                                   artifacts() / "openbox.log",
                                   artifacts() / "openbox.log"});
    ASSERT_TRUE(manager) << manager.error();
    ASSERT_NO_FATAL_FAILURE(activate_when_managed(main_window()));
    ASSERT_TRUE(driver().send("click size"));
    auto normal = wait_for_report("now-1280x720");
    ASSERT_TRUE(normal) << normal.error();

    const std::string full = "size-1920x1080";
    const std::string windowed = "size-1280x720";
    ASSERT_NO_FATAL_FAILURE(press("F11"));
    expect_reports(full, 1);
    ASSERT_NO_FATAL_FAILURE(press("F11"));
    expect_reports(windowed, 1);
    ASSERT_NO_FATAL_FAILURE(press("F11"));
    expect_reports(full, 2);
    ASSERT_NO_FATAL_FAILURE(press("Escape"));
    expect_reports(windowed, 2);

    // A page that handles F11 itself keeps it: the window stays as it is.
    ASSERT_TRUE(driver().send("click keep"));
    ASSERT_TRUE(wait_for_report("keeping"));
    ASSERT_NO_FATAL_FAILURE(press("F11"));
    auto kept = wait_for_report("kept-f11");
    ASSERT_TRUE(kept) << kept.error();
    usleep(1'500'000);  // time for a window manager to act, were it asked
    ASSERT_TRUE(driver().send("click size"));
    expect_reports("now-1280x720", 2);
    ASSERT_TRUE(driver().send("click release"));
    ASSERT_TRUE(wait_for_report("releasing"));

    // The page's Fullscreen API on a player's click; Escape leaves it as in a browser.
    ASSERT_NO_FATAL_FAILURE(click_block(1));
    auto page_full = wait_for_report("page-full");
    ASSERT_TRUE(page_full) << page_full.error();
    expect_reports(full, 3);
    ASSERT_NO_FATAL_FAILURE(press("Escape"));
    auto page_normal = wait_for_report("page-normal");
    ASSERT_TRUE(page_normal) << page_normal.error();
    expect_reports(windowed, 3);

    // Inside F11's full screen, the page's full screen ends back in F11's.
    ASSERT_NO_FATAL_FAILURE(press("F11"));
    expect_reports(full, 4);
    ASSERT_NO_FATAL_FAILURE(click_block(1));
    expect_reports("page-full", 2);
    ASSERT_NO_FATAL_FAILURE(press("Escape"));
    expect_reports("page-normal", 2);
    ASSERT_TRUE(driver().send("click size"));
    expect_reports("now-1920x1080", 1);
    ASSERT_NO_FATAL_FAILURE(press("Escape"));
    expect_reports(windowed, 4);

    close_window();
}

TEST_F(Window, APageThatStopsAnsweringIsRecordedAndEndedSoThePlayerGetsTheGameBack) {
    site().serve("/", driver_page("Busy", "#506030",
                                  "<script>function busy(ms) { const end = Date.now() + ms; "
                                  "while (Date.now() < end) {} }</script>\n"
                                  "<button id=\"busy\" onclick=\"busy(10000)\">b</button>"
                                  "<button id=\"stuck\" onclick=\"for (;;) {}\">s</button>\n"));
    ASSERT_NO_FATAL_FAILURE(open_window());
    const std::string page = "https://" + test_hosts().site_app_host + "/";

    // Busy for a while: the engine notices when the player's key gets no answer.
    ASSERT_TRUE(driver().send("click busy"));
    auto stopped = press_until_log_line("[WARN] sayfa yanıt vermiyor: " + page);
    ASSERT_TRUE(stopped) << stopped.error();
    auto again = wait_for_log_line("[INFO] sayfa yeniden yanıt veriyor: " + page, step_timeout);
    ASSERT_TRUE(again) << again.error();
    ASSERT_TRUE(driver().send("stay"));

    // Stuck for good: after its while the page's process is ended and the recovery brings the
    // player back to the game.
    ASSERT_TRUE(driver().send("click stuck"));
    const auto warned = [&] {
        return std::ranges::count_if(complete_lines(read_log()), [&](const std::string& line) {
            return line.find("[WARN] sayfa yanıt vermiyor: ") != std::string::npos;
        });
    };
    for (int press_count = 0; warned() < 2 && press_count < 20; ++press_count) {
        ASSERT_NO_FATAL_FAILURE(press("a"));
        usleep(1'000'000);
    }
    ASSERT_EQ(warned(), 2) << read_log();
    auto ending = wait_for_log_line(
        "[WARN] sayfa 30 saniyedir yanıt vermiyor, süreci sonlandırılıyor: " + page, 90s);
    ASSERT_TRUE(ending) << ending.error();
    auto recovered = wait_for_log_line(
        "[WARN] sayfa süreci sona erdi, başlangıç sayfası yeniden "
        "açılıyor: kabuk tarafından sonlandırıldı",
        step_timeout);
    EXPECT_TRUE(recovered) << recovered.error();
    auto back = driver().wait_for_pages(2, site_timeout);
    ASSERT_TRUE(back) << back.error();
    close_window();
}

}  // namespace
}  // namespace tessaryn::e2e
