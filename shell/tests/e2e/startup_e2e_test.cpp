// Start-up as a user sees it: the main window, closing it, start-up failures, the renderer
// switch the web engine receives, two instances, the log's two outputs and persistent cookies.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <regex>

#include "base/unique_fd.h"
#include "config/config.h"
#include "harness/tessaryn_test.h"
#include "support/print_to.h"

namespace tessaryn::e2e {
namespace {

constexpr std::string_view renderer_switch = "WEBKIT_DISABLE_DMABUF_RENDERER";

class Startup : public TessarynTest {};

// The inner size is given in logical pixels: on a display scaled by 2 it takes twice as many.
struct ScaleCase {
    const char* name;
    std::optional<std::string> gdk_scale;  // nullopt: GDK_SCALE unset
    int width;
    int height;
};

using test::PrintTo;

class StartupAtScale : public TessarynTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(StartupAtScale, OneMainWindowThatClosesPolitelyWithStatusZero) {
    Environment environment = session_environment();
    if (GetParam().gdk_scale) {
        environment.set("GDK_SCALE", *GetParam().gdk_scale);
    }
    auto app = start_tessaryn(environment);
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    // Once the start page has moved on to the site, the screenshot shows a settled window.
    auto settled =
        wait_for_colour(*window, window->width / 2, window->height / 2,
                        *hex_colour(Site::default_page_colour), "main-window", site_timeout);
    EXPECT_TRUE(settled) << settled.error();

    const auto windows = x().top_level_windows();
    ASSERT_EQ(windows.size(), 1u) << "expected only the main window on the display";
    EXPECT_EQ(windows[0].title, "Tessaryn");
    EXPECT_EQ(windows[0].width, GetParam().width);
    EXPECT_EQ(windows[0].height, GetParam().height);
    // The desktop finds the window's entry (com.corvane.tessaryn.desktop) by its class.
    EXPECT_EQ(windows[0].instance_name, std::string(config::identifier));
    EXPECT_EQ(windows[0].class_name, std::string(config::identifier));

    close_and_expect_clean_exit(*window, *app);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupAtScale,
                         ::testing::Values(ScaleCase{"Unscaled", std::nullopt, 1280, 720},
                                           ScaleCase{"ScaleTwo", "2", 2560, 1440}),
                         [](const auto& row) { return std::string(row.param.name); });

// Where a descriptor of a process points, e.g. "/dev/null".
std::string descriptor_target(pid_t pid, int fd) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(
        "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
    return error ? "(none: " + error.message() + ")" : target.string();
}

TEST_F(Startup, ClosedStandardStreamsAreReopenedSoTheLogFileTakesNoneOfThem) {
    // The shell closes the three descriptors and then becomes tessaryn (same process).
    SpawnOptions options{{"/bin/sh", "-c", "exec \"$0\" <&- >&- 2>&-", tessaryn_binary().string()},
                         session_environment(),
                         artifacts() / "closed-streams.stdout",
                         artifacts() / "closed-streams.stderr"};
    auto app = Process::spawn(options);
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    // The update check's record comes late: the log was written well after start-up.
    auto outcome = wait_for_log_line("güncelleme yok", site_timeout);
    ASSERT_TRUE(outcome) << outcome.error();
    for (int fd = 0; fd <= 2; ++fd) {
        EXPECT_EQ(descriptor_target(app->pid(), fd), "/dev/null") << "descriptor " << fd;
    }
    close_and_expect_clean_exit(*window, *app);
}

// As in "tessaryn | head -1": standard output is a pipe whose reader leaves after one line.
TEST_F(Startup, StandardOutputPipeWhoseReaderLeftKeepsTheProgramRunningAndLogging) {
    const auto fifo = artifacts() / "stdout.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader) << std::strerror(errno);
    site().stall(update_endpoint_path());
    SpawnOptions options{
        {tessaryn_binary().string()}, session_environment(), fifo, artifacts() / "pipe.stderr"};
    auto app = Process::spawn(options);
    ASSERT_TRUE(app) << app.error();
    std::string first_line;
    ASSERT_TRUE(wait_until(
        [&] {
            char buffer[4096];
            const ssize_t got = ::read(reader.get(), buffer, sizeof buffer);
            if (got > 0) {
                first_line.append(buffer, static_cast<std::size_t>(got));
            }
            return first_line.find('\n') != std::string::npos;
        },
        site_timeout))
        << "nothing arrived on standard output";
    reader = UniqueFd();  // the reader is gone

    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    // The update check's request waits until now, so its record comes after the reader left.
    ASSERT_TRUE(site().wait_for_request(
        request_to(test_hosts().site_app_host, update_endpoint_path()), site_timeout));
    site().release(update_endpoint_path());
    auto outcome = wait_for_log_line("güncelleme yok", site_timeout);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(app->running());
    close_and_expect_clean_exit(*window, *app);
    // Each record that standard output lost is reported; the log file has them all.
    EXPECT_NE(read_file(artifacts() / "pipe.stderr").find("Error performing logging."),
              std::string::npos);
}

struct NoDisplayCase {
    const char* name;
    std::optional<std::string> display;  // nullopt: DISPLAY unset
};

class StartupWithoutDisplay : public TessarynTest,
                              public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(StartupWithoutDisplay, EndsWith101BeforeTheUpdateCheck) {
    Environment environment = session_environment();
    if (GetParam().display) {
        environment.set("DISPLAY", *GetParam().display);
    } else {
        environment.unset("DISPLAY");
    }
    auto app = start_tessaryn(environment);
    ASSERT_TRUE(app) << app.error();
    auto status = wait_for_end(*app);
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(status->exited_with(101)) << describe(*status);
    EXPECT_NE(app->read_stderr().find("Failed to initialize gtk backend!"), std::string::npos)
        << app->read_stderr();
    EXPECT_TRUE(site().requests().empty()) << "the update check must not start";
    EXPECT_TRUE(x().top_level_windows().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupWithoutDisplay,
                         ::testing::Values(NoDisplayCase{"Unset", std::nullopt},
                                           NoDisplayCase{"Empty", ""},
                                           // nothing listens on TCP port 6073 in the test's network
                                           NoDisplayCase{"Unreachable", "127.0.0.1:73"}),
                         [](const auto& row) { return std::string(row.param.name); });

// Profiles where the log cannot be installed. The log directory is made first thing at start-up,
// so this is where an unusable data home shows up: each start ends with 101 and the failing
// operation, its path and the system's reason, before any window or update check.
enum class LogPlace {
    DataHomeUnderAFile,
    UnwritableHome,
    LogFileIsADirectory,
    ReadOnlyDataHome,
    LogFileIsASymbolicLink
};

struct LogInstallCase {
    const char* name;
    LogPlace place;
};

class StartupLogInstall : public TessarynTest,
                          public ::testing::WithParamInterface<LogInstallCase> {
  protected:
    void TearDown() override {
        if (!m_read_only.empty()) {
            ::umount2(m_read_only.c_str(), MNT_DETACH);
        }
        TessarynTest::TearDown();
    }

    // Root writes anywhere, so "unwritable" is a read-only bind mount of the directory onto
    // itself, in the test program's private mount namespace.
    void make_read_only(const std::filesystem::path& directory) {
        std::filesystem::create_directories(directory);
        ASSERT_EQ(::mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);
        m_read_only = directory;
        ASSERT_EQ(
            ::mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
            0)
            << std::strerror(errno);
    }

    // Prepares the profile; returns what the message must say after the fixed text.
    std::string prepare(LogPlace place, Environment& environment) {
        switch (place) {
            case LogPlace::DataHomeUnderAFile: {
                const auto blocker = artifacts() / "blocker";
                EXPECT_TRUE(write_file(blocker, "a file where a directory should be\n"));
                environment.set("XDG_DATA_HOME", (blocker / "data").string());
                return "failed to create directory " + blocker.string() + ": Not a directory";
            }
            case LogPlace::UnwritableHome:
                environment.unset("XDG_DATA_HOME");
                make_read_only(home());
                return "failed to create directory " + (home() / ".local").string() +
                       ": Read-only file system";
            case LogPlace::LogFileIsADirectory:
                std::filesystem::create_directories(log_path());
                return "failed to open log file " + log_path().string() + ": Is a directory";
            case LogPlace::ReadOnlyDataHome:
                make_read_only(data_home());
                return "failed to create directory " + data_directory().string() +
                       ": Read-only file system";
            case LogPlace::LogFileIsASymbolicLink: {
                // Planted to have the records appended to another file: never followed.
                const auto target = artifacts() / "elsewhere";
                EXPECT_TRUE(write_file(target, "someone else's file\n"));
                std::filesystem::create_directories(log_path().parent_path());
                std::filesystem::create_symlink(target, log_path());
                m_untouched = target;
                return "failed to open log file " + log_path().string() +
                       ": Too many levels of symbolic links";
            }
        }
        return {};
    }

    // A file the program must leave as it was, if any.
    std::optional<std::filesystem::path> m_untouched;

  private:
    std::filesystem::path m_read_only;
};

TEST_P(StartupLogInstall, EndsWith101NamingTheFailureBeforeAnyWindow) {
    Environment environment = session_environment();
    const std::string detail = prepare(GetParam().place, environment);
    ASSERT_FALSE(HasFatalFailure());

    auto app = start_tessaryn(environment);
    ASSERT_TRUE(app) << app.error();
    auto status = wait_for_end(*app);
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(status->exited_with(101)) << describe(*status);
    const std::string error_output = app->read_stderr();
    const std::string prefix = "Tessaryn başlatılamadı: ";
    const auto found = error_output.find(prefix);
    ASSERT_NE(found, std::string::npos) << error_output;
    const std::string message = error_output.substr(found, error_output.find('\n', found) - found);
    EXPECT_NE(message.find(detail), std::string::npos)
        << "expected \"" << detail << "\" in: " << message;
    EXPECT_TRUE(site().requests().empty()) << "the update check must not start";
    EXPECT_TRUE(x().top_level_windows().empty());
    if (m_untouched) {
        EXPECT_EQ(read_file(*m_untouched), "someone else's file\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupLogInstall,
    ::testing::Values(LogInstallCase{"DataHomeUnderAFile", LogPlace::DataHomeUnderAFile},
                      LogInstallCase{"UnwritableHome", LogPlace::UnwritableHome},
                      LogInstallCase{"LogFileIsADirectory", LogPlace::LogFileIsADirectory},
                      LogInstallCase{"ReadOnlyDataHome", LogPlace::ReadOnlyDataHome},
                      LogInstallCase{"LogFileIsASymbolicLink", LogPlace::LogFileIsASymbolicLink}),
    [](const auto& row) { return std::string(row.param.name); });

// True while some thread of `pid` waits in open() for a reader of a FIFO.
bool blocked_opening_fifo(pid_t pid) {
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        if (read_file(task.path() / "wchan") == "wait_for_partner") {
            return true;
        }
    }
    return false;
}

TEST_F(Startup, DataDirectoryThatCannotBeCreatedFailsTheSetupStep) {
    // The log directory lies inside the web view's data directory, so once the log is installed
    // the data directory exists. To reach the window's own failure, the log file is a FIFO: the
    // program waits in open() until the test has moved the data home away and put a file in its
    // place, and only then does the test let the open finish by reading from the FIFO.
    std::filesystem::create_directories(log_path().parent_path());
    ASSERT_EQ(mkfifo(log_path().c_str(), 0600), 0);

    auto app = start_tessaryn();
    ASSERT_TRUE(app) << app.error();
    ASSERT_TRUE(wait_until([&] { return blocked_opening_fifo(app->pid()) || !app->running(); },
                           window_timeout));
    ASSERT_TRUE(app->running()) << "tessaryn ended before opening its log file:\n"
                                << app->read_stderr();

    const auto moved = artifacts() / "data.moved";
    std::filesystem::rename(data_home(), moved);
    ASSERT_TRUE(write_file(data_home(), "a file where the data home was\n"));
    const auto moved_log = moved / log_path().lexically_relative(data_home());
    UniqueFd reader(open(moved_log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(reader.get(), 0);

    auto status = wait_for_end(*app);
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(status->exited_with(101)) << describe(*status);
    const std::string prefix = "Failed to setup app: error encountered during setup hook: ";
    const std::string error_output = app->read_stderr();
    const auto found = error_output.find(prefix);
    ASSERT_NE(found, std::string::npos) << error_output;
    EXPECT_GT(error_output.size(), found + prefix.size() + 1) << "the error's text is missing";
}

struct RendererSwitchCase {
    const char* name;
    std::optional<std::string> start_value;  // nullopt: unset
    std::string seen_by_the_engine;
};

class RendererSwitch : public TessarynTest,
                       public ::testing::WithParamInterface<RendererSwitchCase> {};

TEST_P(RendererSwitch, ReachesTheWebProcess) {
    Environment environment = session_environment();
    if (GetParam().start_value) {
        environment.set(std::string(renderer_switch), *GetParam().start_value);
    }
    auto app = start_tessaryn(environment);
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    ASSERT_TRUE(wait_until([&] { return !web_processes(*app).empty(); }, window_timeout))
        << "no WebKitWebProcess below tessaryn";

    for (const pid_t web_process : web_processes(*app)) {
        auto variables = start_environment(web_process);
        ASSERT_TRUE(variables) << variables.error();
        const auto found = variables->find(std::string(renderer_switch));
        ASSERT_TRUE(found != variables->end())
            << "web process " << web_process << " runs without " << renderer_switch;
        EXPECT_EQ(found->second, GetParam().seen_by_the_engine) << "web process " << web_process;
    }
    close_and_expect_clean_exit(*window, *app);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RendererSwitch,
    ::testing::Values(RendererSwitchCase{"Unset", std::nullopt, "1"},
                      RendererSwitchCase{"EmptyKept", "", ""},
                      RendererSwitchCase{"ZeroKept", "0", "0"},
                      RendererSwitchCase{"TurkishTextKept", "hayır ğüşiöç", "hayır ğüşiöç"},
                      RendererSwitchCase{"InvalidUtf8Replaced", "\xff\xfe", "1"},
                      RendererSwitchCase{"TruncatedUtf8Replaced", "1\xc3", "1"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Startup, TwoInstancesRunSideBySide) {
    auto first = start_tessaryn();
    ASSERT_TRUE(first) << first.error();
    auto first_window = wait_for_main_window(*first);
    ASSERT_TRUE(first_window) << first_window.error();
    auto second = start_tessaryn();
    ASSERT_TRUE(second) << second.error();
    auto second_window = wait_for_main_window(*second);
    ASSERT_TRUE(second_window) << second_window.error();

    EXPECT_TRUE(first->running()) << "the first instance gave way to the second";
    const auto windows = x().top_level_windows();
    EXPECT_EQ(std::ranges::count(windows, std::string("Tessaryn"), &TopLevelWindow::title), 2);
    EXPECT_TRUE(screenshot("two-instances"));

    for (auto [window, app] : {std::pair{&*first_window, &*first}, {&*second_window, &*second}}) {
        close_and_expect_clean_exit(*window, *app);
    }
}

// A logout (SIGTERM), Ctrl+C in a terminal (SIGINT) or a closed terminal (SIGHUP) ends the
// program as a close does, with status 0 after the modules' exit hooks, and with one record
// naming the signal. Nobody is there to answer a page's leave-or-stay question, so it is not
// asked, even of a page the player has used.
struct EndingSignalCase {
    const char* name;
    int signal;
    std::string_view signal_name;
};

class StartupEndingSignal : public TessarynTest,
                            public ::testing::WithParamInterface<EndingSignalCase> {};

TEST_P(StartupEndingSignal, EndsTheProgramLikeACloseWithOneRecord) {
    site().serve("/", SiteResponse{200,
                                   "text/html; charset=utf-8",
                                   "<!doctype html><html><head><title>Guarded</title><style>"
                                   "html, body { margin: 0; height: 100%; background: " +
                                       std::string(Site::default_page_colour) +
                                       "; }</style></head><body><script>"
                                       "addEventListener('beforeunload', (event) => {"
                                       " navigator.sendBeacon('/report?event=beforeunload');"
                                       " event.preventDefault(); event.returnValue = 'unsaved'; });"
                                       "</script></body></html>",
                                   {}});
    site().serve("/report", SiteResponse{204, "", "", {}});
    auto app = start_tessaryn();
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    auto settled = wait_for_colour(*window, window->width / 2, window->height / 2,
                                   *hex_colour(Site::default_page_colour), "site", site_timeout);
    ASSERT_TRUE(settled) << settled.error();
    // The engine asks only for a page the player has used.
    auto clicked = click(*window, window->width / 2, window->height / 2);
    ASSERT_TRUE(clicked) << clicked.error();

    app->send_signal(GetParam().signal);
    auto ended = wait_for_end(*app);
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_TRUE(ended->exited_with(0)) << describe(*ended) << "\n" << app->read_stderr();
    const std::string record =
        "[INFO] sinyal alındı, program kapanıyor: " + std::string(GetParam().signal_name);
    const auto lines = complete_lines(read_log());
    EXPECT_EQ(
        std::ranges::count_if(
            lines, [&](const std::string& line) { return line.find(record) != std::string::npos; }),
        1)
        << read_log();
    EXPECT_TRUE(
        site()
            .requests_matching([](const SiteRequest& request) { return request.path == "/report"; })
            .empty())
        << "the page was asked whether to leave";
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupEndingSignal,
                         ::testing::Values(EndingSignalCase{"Terminate", SIGTERM, "SIGTERM"},
                                           EndingSignalCase{"Interrupt", SIGINT, "SIGINT"},
                                           EndingSignalCase{"HangUp", SIGHUP, "SIGHUP"}),
                         [](const auto& row) { return std::string(row.param.name); });

// The lines of `text` that begin a log record; other lines (continuations of multi-line
// messages, or anything the toolkit prints by itself) are left out.
std::vector<std::string> record_lines(std::string_view text) {
    static const std::regex record_start(
        R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[[^\]]*\]\[(ERROR|WARN|INFO|DEBUG|TRACE)\] .*)");
    std::vector<std::string> lines;
    for (std::string& line : complete_lines(text)) {
        if (std::regex_match(line, record_start)) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

TEST_F(Startup, EveryLogRecordIsTheSameOnStandardOutputAndInTheLogFile) {
    auto app = start_tessaryn();
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    // The update check answers "no update" here, so at least its record arrives.
    ASSERT_TRUE(wait_until([&] { return !record_lines(read_log()).empty(); }, site_timeout))
        << "no record in " << log_path() << " and on standard output:\n"
        << app->read_stdout();
    close_and_expect_clean_exit(*window, *app);

    auto in_file = record_lines(read_log());
    auto on_stdout = record_lines(app->read_stdout());
    // Records made at the same moment on two threads may reach the outputs in either order.
    std::ranges::sort(in_file);
    std::ranges::sort(on_stdout);
    EXPECT_FALSE(in_file.empty());
    EXPECT_EQ(in_file, on_stdout);
}

TEST_F(Startup, CookieSetInOneRunIsSentBackInTheNext) {
    const std::string token = random_token();
    const std::string cookie = "tessaryn_e2e=" + token;
    SiteResponse page = colour_page("Test site", Site::default_page_colour);
    page.headers.emplace_back("Set-Cookie",
                              cookie + "; Max-Age=86400; Path=/; Secure; SameSite=Lax");
    site().serve("/", page);
    const auto site_page = request_to(test_hosts().site_app_host, "/");

    {
        auto app = start_tessaryn();
        ASSERT_TRUE(app) << app.error();
        auto window = wait_for_main_window(*app);
        ASSERT_TRUE(window) << window.error();
        auto visit = site().wait_for_request(site_page, site_timeout);
        ASSERT_TRUE(visit) << visit.error();
        const auto cookie_file = data_directory() / "cookies";
        EXPECT_TRUE(wait_until(
            [&] { return read_file(cookie_file).find(token) != std::string::npos; }, site_timeout))
            << "the cookie never reached the plain-text cookie file " << cookie_file;
        close_and_expect_clean_exit(*window, *app);
    }

    site().forget_requests();
    auto app = start_tessaryn();
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    auto visit = site().wait_for_request(site_page, site_timeout);
    ASSERT_TRUE(visit) << visit.error();
    EXPECT_NE(visit->header("Cookie").find(cookie), std::string::npos)
        << "Cookie header of the second run: \"" << visit->header("Cookie") << "\"";
    close_and_expect_clean_exit(*window, *app);
}

}  // namespace
}  // namespace tessaryn::e2e
