// The real program under faults from outside: its log directory on a full file system, its web
// process killed, and a hostile page on the app-local origin that floods the bridge with calls,
// malformed requests and oversized payloads. Each time the program goes on running and still
// ends with status 0 when its window is closed politely.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/unique_fd.h"
#include "config/config.h"
#include "harness/page_driver.h"
#include "harness/tessaryn_test.h"

namespace tessaryn::e2e {
namespace {

// A formatted record line: "[date][time][target][LEVEL] message".
struct RecordLine {
    std::string line;
    std::string target;
    std::string level;
    std::string message;
};

std::vector<RecordLine> record_lines(std::string_view text) {
    std::vector<RecordLine> records;
    for (const std::string& line : complete_lines(text)) {
        if (!line.starts_with('[')) {
            continue;
        }
        const auto time_end = line.find(']', line.find(']') + 1);
        const auto target_end = line.find("][", time_end + 1);
        const auto level_end = line.find("] ", target_end + 2);
        if (time_end == std::string::npos || target_end == std::string::npos ||
            level_end == std::string::npos || line[time_end + 1] != '[') {
            continue;
        }
        records.push_back({line, line.substr(time_end + 2, target_end - time_end - 2),
                           line.substr(target_end + 2, level_end - target_end - 2),
                           line.substr(level_end + 2)});
    }
    return records;
}

// A text as the log facility's error report quotes it (records here hold no control bytes).
std::string rendered_text(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + '"';
}

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The records at WARN or ERROR of a log text, without their date and time:
// "[target][LEVEL] message".
std::vector<std::string> warnings(std::string_view log) {
    std::vector<std::string> found;
    for (const RecordLine& record : record_lines(log)) {
        if (record.level == "WARN" || record.level == "ERROR") {
            found.push_back("[" + record.target + "][" + record.level + "] " + record.message);
        }
    }
    return found;
}

// Gone, or a zombie that its parent has not reaped yet.
bool process_ended(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto name_end = stat.rfind(')');
    return name_end == std::string::npos || stat.compare(name_end, 3, ") Z") == 0;
}

class Faults : public TessarynTest {
  protected:
    void TearDown() override {
        if (!m_mount_point.empty()) {
            ::umount2(m_mount_point.c_str(), MNT_DETACH);
        }
        TessarynTest::TearDown();
    }

    // Mounts a tmpfs of `size` on `where`, inside the test program's private mount namespace.
    void mount_tmpfs(const std::filesystem::path& where, std::string_view size) {
        std::filesystem::create_directories(where);
        const std::string options = "size=" + std::string(size) + ",mode=0755";
        ASSERT_EQ(::mount("tessaryn-e2e", where.c_str(), "tmpfs", 0, options.c_str()), 0)
            << "mounting a tmpfs on " << where << ": " << std::strerror(errno);
        m_mount_point = where;
    }

    // Starts the program on the site's page, which waits for the test's /go, and returns the
    // update check's record, written before the page gets to do anything: a record that must
    // still be in the log file at the end.
    std::optional<std::string> start_with_an_earlier_record(std::optional<Process>& app,
                                                            TopLevelWindow& window) {
        site().serve("/go", SiteResponse{204, "", "", {}});
        site().stall("/go");
        auto started = start_tessaryn();
        EXPECT_TRUE(started) << started.error();
        if (!started) {
            return std::nullopt;
        }
        app.emplace(std::move(*started));
        auto shown = wait_for_main_window(*app);
        EXPECT_TRUE(shown) << shown.error();
        if (!shown) {
            return std::nullopt;
        }
        window = *shown;
        auto earlier = wait_for_log_line("[tessaryn_lib][INFO] güncelleme yok", site_timeout);
        EXPECT_TRUE(earlier) << earlier.error();
        if (!earlier) {
            return std::nullopt;
        }
        return *earlier;
    }

  private:
    std::filesystem::path m_mount_point;
};

TEST_F(Faults, LogDirectoryOnAFullFileSystemReportsEveryLostRecordAndRunsOn) {
    // One page of space, taken by a filler: the log file can be created but takes no byte.
    const auto logs = log_path().parent_path();
    ASSERT_NO_FATAL_FAILURE(mount_tmpfs(logs, "4k"));
    ASSERT_TRUE(write_file(logs / "filler", std::string(4096, 'f')));

    auto app = start_tessaryn();
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    // The update check's record arrives in any case ("no update" here).
    ASSERT_TRUE(wait_until([&] { return !record_lines(app->read_stdout()).empty(); }, site_timeout))
        << "no record on standard output:\n"
        << app->read_stdout() << "\nstandard error:\n"
        << app->read_stderr();
    ASSERT_TRUE(wait_until(
        [&] { return app->read_stderr().find("Error performing logging.") != std::string::npos; },
        site_timeout))
        << app->read_stderr();
    EXPECT_TRUE(app->running()) << "tessaryn ended after its log file failed";

    close_and_expect_clean_exit(*window, *app);

    // Every record reached standard output, and each one's failed file write was reported once,
    // in the facility's layout.
    const std::string error_output = app->read_stderr();
    const auto records = record_lines(app->read_stdout());
    EXPECT_EQ(occurrences(error_output, "Error performing logging."), records.size())
        << error_output;
    for (const RecordLine& record : records) {
        const std::string report = "Error performing logging.\n\tattempted to log: " + record.line +
                                   "\n\trecord: Record { level: " + record.level +
                                   ", target: " + rendered_text(record.target) +
                                   ", message: " + rendered_text(record.message) +
                                   " }\n\tlogging error: failed to write log file " +
                                   log_path().string() + ": No space left on device";
        EXPECT_NE(error_output.find(report), std::string::npos) << "no report of the form\n"
                                                                << report << "\nin\n"
                                                                << error_output;
    }
    EXPECT_EQ(read_log(), "") << "the full file system took a record";
}

// A game of one key: every key turns its colour over and has the window navigate somewhere it
// must not (a mail address), which the program refuses with a record.
SiteResponse one_key_game() {
    return {200,
            "text/html; charset=utf-8",
            R"(<!DOCTYPE html><html><body style="margin:0;height:100vh;background:#2080c0"><script>
let presses = 0;
addEventListener('keydown', function () {
  presses += 1;
  document.body.style.background = presses % 2 ? '#c04020' : '#2080c0';
  location.href = 'mailto:player' + presses + '@outside.test';
});
</script></body></html>
)",
            {{"Cache-Control", "no-store"}}};
}

// Another process of the player holds the log file's lock for good (`flock` in a script, a
// second instance stopped in its terminal): the game goes on drawing and taking keys while its
// records wait, the records reach standard output at once and, given up after two seconds, are
// reported on standard error, and a close ends the program at once, the lock still held.
TEST_F(Faults, ALogLockHeldByAnotherProcessHoldsNeitherTheGameNorTheClose) {
    site().serve("/", one_key_game());
    auto app = start_tessaryn();
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    const Rgb blue{0x20, 0x80, 0xc0};
    const Rgb red{0xc0, 0x40, 0x20};
    const auto at_centre = [&](Rgb colour, std::string_view name) {
        return wait_for_colour(*window, window->width / 2, window->height / 2, colour, name,
                               site_timeout);
    };
    auto game = at_centre(blue, "game");
    ASSERT_TRUE(game) << game.error();
    const std::string log_before = read_log();

    auto holder = Process::spawn({{"flock", log_path().string(), "sleep", "100000"},
                                  session_environment(),
                                  artifacts() / "flock.stdout",
                                  artifacts() / "flock.stderr"});
    ASSERT_TRUE(holder) << holder.error();
    const UniqueFd probe(::open(log_path().c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(probe);
    ASSERT_TRUE(wait_until(
        [&] {
            if (::flock(probe.get(), LOCK_EX | LOCK_NB) == 0) {
                ::flock(probe.get(), LOCK_UN);
                return false;
            }
            return errno == EWOULDBLOCK;
        },
        exit_timeout))
        << "flock never took the lock";

    // Each key makes a record that cannot reach the file; the next colour shows all the same.
    ASSERT_TRUE(press_keys(*window, {"space"}));
    auto turned = at_centre(red, "game-after-one-key");
    ASSERT_TRUE(turned) << turned.error();
    ASSERT_TRUE(press_keys(*window, {"space"}));
    auto back = at_centre(blue, "game-after-two-keys");
    ASSERT_TRUE(back) << back.error();

    const std::string refused = "gezinme engellendi (şema dışarı verilmez): mailto:player";
    EXPECT_TRUE(
        wait_until([&] { return occurrences(app->read_stdout(), refused) == 2; }, site_timeout))
        << app->read_stdout();
    // Each reported as lost (the update check's record may be among the lost ones too).
    const auto lost_refusals = [&] {
        const std::string errors = app->read_stderr();
        std::size_t count = 0;
        for (const int press : {1, 2}) {
            count += occurrences(errors, "message: \"" + refused + std::to_string(press) +
                                             "@outside.test\" }\n\tlogging error: failed to "
                                             "lock log file " +
                                             log_path().string() + ": held by another process");
        }
        return count;
    };
    EXPECT_TRUE(wait_until([&] { return lost_refusals() == 2; }, site_timeout))
        << app->read_stderr();

    close_and_expect_clean_exit(*window, *app);
    EXPECT_TRUE(holder->running()) << "the lock was let go before the end";
    EXPECT_EQ(read_log(), log_before) << "the file took a record under another's lock";
    EXPECT_EQ(lost_refusals(), 2u) << app->read_stderr();
}

// A site page asks the app scheme for names that hold a forged record, a C1 control and 45,000
// bytes, once the test lets it go (/go), then reports (/asked). No such asset exists, so each
// name is tried with ".html" and "/index.html" and falls back to the start page, a record each.
SiteResponse forging_page() {
    return {200,
            "text/html; charset=utf-8",
            R"(<!DOCTYPE html><html><body style="background:#2080c0"><script>
(async function () {
  const names = [
    'b%0A%5B2020-01-01%5D%5B00:00:00%5D%5Btessaryn_lib%5D%5BWARN%5D%20x',
    'c%C2%9B31m',
    'a'.repeat(45000),
  ];
  await fetch('/go', { cache: 'no-store' });
  for (const name of names) {
    await fetch('tessaryn://localhost/' + name, { mode: 'no-cors' }).catch(function () {});
  }
  await fetch('/asked', { method: 'POST' });
})();
</script></body></html>
)",
            {{"Cache-Control", "no-store"}}};
}

TEST_F(Faults, ASitePageCanNeitherForgeRecordsNorStartTheLogAfresh) {
    const std::string& host = test_hosts().site_app_host;
    site().serve("/", forging_page());
    site().serve("/asked", SiteResponse{204, "", "", {}});
    std::optional<Process> app;
    TopLevelWindow window;
    const auto earlier = start_with_an_earlier_record(app, window);
    ASSERT_TRUE(earlier);
    site().release("/go");
    auto asked = site().wait_for_request(request_to(host, "/asked", "POST"), site_timeout);
    ASSERT_TRUE(asked) << asked.error();
    // Each name falls back to the start page, a record for each of its three tries: those of the
    // first name and two of the second are written, and the rest summed up.
    auto last = wait_for_log_line(
        "sayfa kayıt sınırı aşıldı, yazılmayan kayıt sayısı (uygulama dosyası): 4", 60s);
    ASSERT_TRUE(last) << last.error() << "\n" << read_log();
    close_and_expect_clean_exit(window, *app);

    const std::string log = read_log();
    EXPECT_NE(log.find(*earlier), std::string::npos) << "the log file was started afresh";
    EXPECT_NE(log.find("Asset `b\\n[2020-01-01][00:00:00][tessaryn_lib][WARN] x` not found; "
                       "fallback to b\\n[2020-01-01][00:00:00][tessaryn_lib][WARN] x.html"),
              std::string::npos);
    EXPECT_NE(log.find("Asset `c\\u009b31m` not found; fallback to c\\u009b31m.html"),
              std::string::npos);
    EXPECT_EQ(log.find("\xC2\x9B"), std::string::npos) << "a raw C1 control reached the file";
    const std::vector<std::string> lines = complete_lines(log);
    EXPECT_EQ(record_lines(log).size(), lines.size()) << "a line that is no record";
    for (const std::string& line : lines) {
        EXPECT_FALSE(line.starts_with("[2020-01-01]")) << line;
        EXPECT_LT(line.size(), 10000u) << line.substr(0, 200);
    }
    EXPECT_TRUE(app->read_stdout() == log) << "standard output and the log file differ";
}

// A flood of one kind of record from a site page, set off once the test lets it go (/go); the
// page then tells how many things it made (/flooded?made=N).
struct FloodCase {
    const char* name;
    const char* script;       // makes the things; `made` counts them
    std::string_view record;  // the start of each record's line from its level on
    std::string_view kind;    // as the summary names it
    int records_each = 1;     // records per thing the page makes
    // The engine gives the program each thing the page makes: the summary's count is known.
    bool counted_exactly = true;
};

void PrintTo(const FloodCase& flood, std::ostream* out) {
    *out << flood.name;
}

// A page that runs `flood` once the test has released /go.
SiteResponse flooding_page(std::string_view flood) {
    return {200,
            "text/html; charset=utf-8",
            R"(<!DOCTYPE html><html><body style="background:#2080c0"><script>
(async function () {
  await fetch('/go', { cache: 'no-store' });
  let made = 0;
)" + std::string(flood) +
                R"(
  await new Promise(function (resolve) { setTimeout(resolve, 500); });
  await fetch('/flooded?made=' + made, { method: 'POST' });
})();
</script></body></html>
)",
            {{"Cache-Control", "no-store"}}};
}

class PageFlood : public Faults, public ::testing::WithParamInterface<FloodCase> {};

// However many records of one kind a page makes, the log file keeps what came before: the burst
// gets its first five records and, once it is over, one record that says how many were left out.
TEST_P(PageFlood, LeavesTheRecordsBeforeItInTheLogFile) {
    const FloodCase& flood = GetParam();
    site().serve("/", flooding_page(flood.script));
    site().serve("/flooded", SiteResponse{204, "", "", {}});
    site().serve("/file.bin", SiteResponse{200,
                                           "application/octet-stream",
                                           "saved game",
                                           {{"Content-Disposition", "attachment"},
                                            {"Cache-Control", "no-store"}}});
    std::optional<Process> app;
    TopLevelWindow window;
    const auto earlier = start_with_an_earlier_record(app, window);
    ASSERT_TRUE(earlier);
    site().release("/go");
    auto flooded =
        site().wait_for_request(request_to(test_hosts().site_app_host, "/flooded", "POST"), 120s);
    ASSERT_TRUE(flooded) << flooded.error();
    const int made = std::atoi(query_value(flooded->target, "made").c_str());
    const int records = made * flood.records_each;
    ASSERT_GT(records, 50) << "the page made too few to flood anything";
    const std::string summary = "[tessaryn_lib][WARN] sayfa kayıt sınırı aşıldı, yazılmayan " +
                                std::string("kayıt sayısı (") + std::string(flood.kind) + "): ";
    auto summed_up = wait_for_log_line(summary, 60s);
    ASSERT_TRUE(summed_up) << summed_up.error() << "\n" << read_log();
    const int left_out = std::atoi(summed_up->substr(summed_up->rfind(' ') + 1).c_str());
    if (flood.counted_exactly) {
        EXPECT_EQ(left_out, records - 5) << *summed_up;
    } else {
        EXPECT_GT(left_out, 0) << *summed_up;
    }
    close_and_expect_clean_exit(window, *app);

    const std::string log = read_log();
    EXPECT_NE(log.find(*earlier), std::string::npos) << "the flood pushed the earlier records out";
    std::size_t written = 0;
    for (const RecordLine& line : record_lines(log)) {
        const std::string record = "[" + line.level + "] " + line.message;
        written += record.starts_with(flood.record) ? 1 : 0;
    }
    EXPECT_EQ(written, 5u) << log;
    EXPECT_EQ(occurrences(log, "sayfa kayıt sınırı aşıldı"), 1u) << log;
    EXPECT_LT(log.size(), 8000u) << "the page's records took more than their allowance";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageFlood,
    ::testing::Values(
        FloodCase{"FramesOnUnknownSchemes",
                  R"(  for (let i = 0; i < 200; ++i) {
    const frame = document.createElement('iframe');
    frame.src = 'unknown-scheme:frame-' + i;
    document.body.appendChild(frame);
    made += 1;
  })",
                  "[WARN] gezinme engellendi (şema dışarı verilmez): unknown-scheme:frame-",
                  "engellenen gezinme"},
        // Each missing name is tried with ".html" and "/index.html" and falls back to the start
        // page: three records.
        FloodCase{"MissingAppAssets",
                  R"(  for (let i = 0; i < 52; ++i) {
    await fetch('tessaryn://localhost/missing-' + i, { mode: 'no-cors' }).catch(function () {});
    made += 1;
  })",
                  "[DEBUG] Asset `missing-", "uygulama dosyası", 3},
        // The engine drops a print() that comes while it still lists the printers for the one
        // before: a turn of the page's loop between them lets most of them through.
        FloodCase{"PrintCalls",
                  R"(  for (let i = 0; i < 300; ++i) {
    window.print();
    made += 1;
    await new Promise(function (resolve) { setTimeout(resolve, 0); });
  })",
                  "[WARN] yazdırma engellendi: ", "yazdırma", 1, false},
        // The first download opens the save dialog, which stays open: the others are refused
        // while it is up (the engine lets some of a burst of downloads go unreported).
        FloodCase{"DownloadsWhileTheSaveDialogIsOpen",
                  R"(  for (let i = 0; i < 63; ++i) {
    const link = document.createElement('a');
    link.href = '/file.bin?' + i;
    link.download = 'save-' + i + '.bin';
    document.body.appendChild(link);
    link.click();
    made += 1;
    await new Promise(function (resolve) { setTimeout(resolve, 20); });
  })",
                  "[WARN] indirme engellendi, kayıt penceresi zaten açık: ", "indirme", 1, false}),
    [](const auto& row) { return std::string(row.param.name); });

// Kills every web process of `app` and waits until they are gone.
void kill_web_processes(const std::vector<pid_t>& processes) {
    ASSERT_FALSE(processes.empty()) << "no WebKitWebProcess below tessaryn";
    for (const pid_t pid : processes) {
        ASSERT_EQ(::kill(pid, SIGKILL), 0) << std::strerror(errno);
    }
    ASSERT_TRUE(
        wait_until([&] { return std::ranges::all_of(processes, process_ended); }, exit_timeout))
        << "a killed web process lives on";
}

constexpr std::string_view reloading_record =
    "[tessaryn_lib][WARN] sayfa süreci sona erdi, başlangıç sayfası yeniden açılıyor: çöktü";
constexpr std::string_view stopping_record =
    "[tessaryn_lib][ERROR] sayfa süreci bir dakikada 4. kez sona erdi, artık yeniden "
    "başlatılmıyor; pencere kapatılabilir: çöktü";
std::string giving_up_record(int ends) {
    return "[tessaryn_lib][WARN] sayfa süreci bir dakikada " + std::to_string(ends) +
           ". kez sona erdi, yeniden açılmıyor: çöktü";
}

// The records of the recovery from its start to its stop: two reloads, the error box, the stop.
std::vector<std::string> records_of_a_stopped_recovery() {
    return {std::string(reloading_record), std::string(reloading_record), giving_up_record(3),
            std::string(stopping_record)};
}

TEST_F(Faults, KilledWebProcessBringsTheWindowBackToTheServiceUntilItKeepsDying) {
    const std::string& host = test_hosts().site_app_host;
    auto app = start_tessaryn();
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    const Rgb site_colour = *hex_colour(Site::default_page_colour);
    auto loaded = wait_for_colour(*window, window->width / 2, window->height / 2, site_colour,
                                  "site-page", site_timeout);
    ASSERT_TRUE(loaded) << loaded.error();

    // Twice: the start page comes back, probes the service and leaves for the site again.
    for (std::size_t kill = 1; kill <= 2; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        ASSERT_NO_FATAL_FAILURE(kill_web_processes(web_processes(*app)));
        const auto visits = [&](const char* path) {
            return site().requests_matching(request_to(host, path)).size();
        };
        EXPECT_TRUE(wait_until([&] { return visits("/") == kill + 1; }, site_timeout))
            << "the site's page was loaded " << visits("/") << " times";
        EXPECT_EQ(visits("/api/ping"), kill + 1) << "each return starts with a new probe";
        auto back = wait_for_colour(*window, window->width / 2, window->height / 2, site_colour,
                                    "back-" + std::to_string(kill), site_timeout);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(warnings(read_log()),
                  std::vector<std::string>(kill, std::string(reloading_record)));
    }

    // The third end within a minute: the start page shows its error box and probes no more.
    site().forget_requests();
    ASSERT_NO_FATAL_FAILURE(kill_web_processes(web_processes(*app)));
    auto line = wait_for_log_line(" 3. kez", site_timeout);
    ASSERT_TRUE(line) << line.error();
    // The retry button of the error box, in the start page's purple.
    auto error_box = wait_for_colour(*window, window->width / 2, window->height / 2 + 82,
                                     Rgb{0x5d, 0x00, 0xff}, "error-box", site_timeout);
    EXPECT_TRUE(error_box) << error_box.error();
    EXPECT_TRUE(site().requests_matching(request_to(host, "/api/ping")).empty());
    EXPECT_EQ(warnings(read_log()),
              (std::vector<std::string>{std::string(reloading_record),
                                        std::string(reloading_record), giving_up_record(3)}));

    // The error page's process ends too, still within the minute: the fourth end stops the
    // recovery with one ERROR record, and nothing is loaded any more; the window still closes.
    // What a view shows once its process is gone is the engine's: WebKitGTK 2.50 keeps the last
    // picture (the error box), 2.54 clears it.
    ASSERT_NO_FATAL_FAILURE(kill_web_processes(web_processes(*app)));
    line = wait_for_log_line(std::string(stopping_record), site_timeout);
    ASSERT_TRUE(line) << line.error() << "\n" << read_log();
    EXPECT_TRUE(web_processes(*app).empty()) << "a web process was started after the stop";

    EXPECT_TRUE(app->running()) << app->read_stderr();
    close_and_expect_clean_exit(*window, *app);
    EXPECT_EQ(warnings(read_log()), records_of_a_stopped_recovery());
}

// A web process that dies at every launch (GLib's warnings made fatal in the player's
// environment end the engine's web process as it starts): the start page twice, its error page,
// then one ERROR record and no more launches; the window still closes with status 0.
TEST_F(Faults, AWebProcessThatDiesAtEveryLaunchEndsInOneErrorRecordNotALoop) {
    Environment environment = session_environment();
    environment.set("G_DEBUG", "fatal-warnings");
    auto app = start_tessaryn(environment);
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    auto stopped = wait_for_log_line(std::string(stopping_record), site_timeout);
    ASSERT_TRUE(stopped) << stopped.error() << "\n" << read_log() << "\n" << app->read_stderr();
    auto shot = screenshot("after-the-stop");
    EXPECT_TRUE(shot) << shot.error();
    EXPECT_TRUE(web_processes(*app).empty()) << "a web process was started after the stop";
    EXPECT_TRUE(app->running()) << app->read_stderr();

    close_and_expect_clean_exit(*window, *app);
    EXPECT_EQ(warnings(read_log()), records_of_a_stopped_recovery()) << read_log();
    EXPECT_TRUE(site().requests_matching(request_to(test_hosts().site_app_host, "/")).empty());
}

// A site page sends 10,000 requests with a wrong invoke key, which get no answer.
std::string wrong_key_flood_script(const std::string& report_url) {
    return R"js(
(async function (reportUrl) {
  if (location.protocol !== 'https:') { return; }
  const headers = { 'Content-Type': 'application/json', 'Tessaryn-Invoke-Key': 'wrong-key-wrong-key!',
                    'Tessaryn-Callback': '1', 'Tessaryn-Error': '2' };
  const total = 10000;
  let settled = 0;
  for (let i = 0; i < total; ++i) {
    fetch('ipc://localhost/plugin%3Aapp%7Cversion', { method: 'POST', headers: headers, body: '{}' })
      .then(function () { settled++; }, function () { settled++; });
    if (i % 100 === 99) { await new Promise(function (resolve) { setTimeout(resolve, 20); }); }
  }
  // The newest few stay held for as long as the page lives; every older one has ended.
  while (settled < total - 64) { await new Promise(function (resolve) { setTimeout(resolve, 100); }); }
  await fetch(reportUrl, { method: 'POST', body: JSON.stringify({ settled: settled }) });
})()js" + nlohmann::json(report_url).dump() +
           ");\n";
}

TEST_F(Faults, RequestsWithAWrongKeyHoldNoMemory) {
    if (!page_hook_built()) {
        return;
    }
    const std::filesystem::path script = artifacts() / "flood.js";
    const std::string report_path = "/flood-report";
    site().serve(report_path, SiteResponse{204, "", "", {}});
    ASSERT_TRUE(write_file(
        script, wrong_key_flood_script("https://" + test_hosts().site_app_host + report_path)));
    auto app = start_tessaryn(page_hook_environment(script));
    ASSERT_TRUE(app) << app.error();
    auto window = wait_for_main_window(*app);
    ASSERT_TRUE(window) << window.error();
    auto loaded =
        wait_for_colour(*window, window->width / 2, window->height / 2,
                        *hex_colour(Site::default_page_colour), "site-page", site_timeout);
    ASSERT_TRUE(loaded) << loaded.error();
    const long before = resident_kib(app->pid());

    auto posted =
        site().wait_for_request(request_to(test_hosts().site_app_host, report_path, "POST"), 240s);
    ASSERT_TRUE(posted) << posted.error();
    const long after = resident_kib(app->pid());
    std::printf("VmRSS of the UI process: %ld KiB before the 10,000 requests, %ld KiB after\n",
                before, after);
    RecordProperty("rss_before_kib", std::to_string(before));
    RecordProperty("rss_after_kib", std::to_string(after));
    // Held for good, the requests took some 19 KiB each (190 MB for 10,000).
    EXPECT_LT(after - before, 24 * 1024) << posted->body;

    EXPECT_TRUE(app->running()) << app->read_stderr();
    close_and_expect_clean_exit(*window, *app);
}

// The script a hostile page on the app-local origin runs: floods of calls and requests that each
// must settle, then a report posted to the test site.
std::string hostile_script(const std::string& report_url) {
    return R"js(
(async function (reportUrl) {
  if (location.protocol !== 'tessaryn:') { return; }
  const invoke = window.__TESSARYN_INTERNALS__.invoke;
  const tenMiB = 10 * 1024 * 1024;
  async function outcome(promise) {
    try { return { ok: await promise }; } catch (e) { return { error: String(e) }; }
  }
  function tally(counts, key) { counts[key] = (counts[key] || 0) + 1; }
  const r = {};

  // 2000 calls at once: allowed ones and unknown ones.
  const invokes = { settled: 0, outcomes: {} };
  const calls = [];
  for (let i = 0; i < 2000; ++i) {
    const call = i % 2 === 0 ? invoke('plugin:window|title') : invoke('frobnicate', { i: i });
    calls.push(call.then(
      function (value) { invokes.settled++; tally(invokes.outcomes, 'ok ' + JSON.stringify(value)); },
      function (reason) { invokes.settled++; tally(invokes.outcomes, 'error ' + String(reason)); }));
  }
  await Promise.race([Promise.all(calls), new Promise(function (resolve) { setTimeout(resolve, 120000); })]);
  r.invokes = invokes;

  // 500 malformed requests to the ipc scheme, eight kinds in turn.
  const all = { 'Content-Type': 'application/json', 'Tessaryn-Invoke-Key': 'AAAAAAAAAAAAAAAAAAAA',
                'Tessaryn-Callback': '1', 'Tessaryn-Error': '2' };
  function headersWith(changes, removed) {
    const headers = Object.assign({}, all, changes);
    (removed || []).forEach(function (name) { delete headers[name]; });
    return headers;
  }
  const kinds = {
    noInvokeKey: { headers: headersWith({}, ['Tessaryn-Invoke-Key']), body: '{}' },
    badContentType: { headers: headersWith({ 'Content-Type': 'no type at all' }), body: '{}' },
    callbackNotNumeric: { headers: headersWith({ 'Tessaryn-Callback': 'one' }), body: '{}' },
    callbackTooLarge: { headers: headersWith({ 'Tessaryn-Callback': '4294967296' }), body: '{}' },
    noErrorId: { headers: headersWith({}, ['Tessaryn-Error']), body: '{}' },
    badJson: { headers: headersWith({}), body: '{"unclosed": ' },
    textBody: { headers: headersWith({ 'Content-Type': 'text/plain' }), body: 'hello' },
    get: { method: 'GET', headers: headersWith({}) },
  };
  const names = Object.keys(kinds);
  const malformed = {};
  const requests = [];
  for (let i = 0; i < 500; ++i) {
    const name = names[i % names.length];
    const kind = kinds[name];
    malformed[name] = malformed[name] || {};
    requests.push(fetch('ipc://localhost/frobnicate', {
      method: kind.method || 'POST', headers: kind.headers, body: kind.body,
    }).then(
      function (answer) { return answer.text().then(function (text) { return answer.status + ' ' + text; }); },
      function (reason) { return 'failed ' + String(reason); }
    ).then(function (key) { tally(malformed[name], key); }));
  }
  await Promise.all(requests);
  r.malformed = malformed;

  // Oversized payloads: a 10 MiB string, a 10 MiB buffer, a 10 MiB answer, a 10 MiB body that
  // is not JSON, and 10 MiB of garbage on the message channel.
  const big = 'x'.repeat(tenMiB);
  r.bigString = await outcome(invoke('frobnicate', { blob: big }));
  r.bigBuffer = await outcome(invoke('frobnicate', new Uint8Array(tenMiB).buffer));
  const joined = await outcome(invoke('plugin:path|join', { paths: ['a', big] }));
  r.bigAnswer = joined.ok !== undefined ? { okLength: joined.ok.length } : joined;
  r.bigMalformed = await fetch('ipc://localhost/frobnicate', {
    method: 'POST', headers: all, body: '[' + big,
  }).then(function (answer) {
    return answer.text().then(function (text) { return { status: answer.status, text: text.slice(0, 40) }; });
  }, function (reason) { return { failed: String(reason) }; });
  window.ipc.postMessage('{' + big);
  r.afterwards = await outcome(invoke('plugin:window|title'));

  await fetch(reportUrl, { method: 'POST', body: JSON.stringify(r) });
})()js" + nlohmann::json(report_url).dump() +
           ");\n";
}

TEST_F(Faults, HostilePageOnTheLocalOriginGetsEveryCallAnsweredAndCrashesNothing) {
    auto run = start_page_report("hostile-page", hostile_script, 240s);
    if (!run) {
        return;
    }
    const nlohmann::json& report = run->report;
    SCOPED_TRACE(report.dump(2));

    EXPECT_EQ(report["invokes"]["settled"], 2000);
    EXPECT_EQ(
        report["invokes"]["outcomes"],
        nlohmann::json({{"ok \"Tessaryn\"", 1000}, {"error Command frobnicate not found", 1000}}));

    // 500 requests in eight kinds: 63 of the first four kinds, 62 of the others.
    const auto answered = [](std::string answer, int count) {
        return nlohmann::json({{std::move(answer), count}});
    };
    const auto& malformed = report["malformed"];
    EXPECT_EQ(malformed["noInvokeKey"], answered("500 missing Tessaryn-Invoke-Key header", 63));
    EXPECT_EQ(malformed["badContentType"], answered("500 unknown content type", 63));
    EXPECT_EQ(malformed["callbackNotNumeric"],
              answered("500 Tessaryn-Callback header value must be a numeric string", 63));
    EXPECT_EQ(malformed["callbackTooLarge"],
              answered("500 Tessaryn-Callback header value must be a numeric string", 63));
    EXPECT_EQ(malformed["noErrorId"], answered("500 missing Tessaryn-Error header", 62));
    ASSERT_TRUE(malformed["badJson"].is_object() && malformed["badJson"].size() == 1);
    EXPECT_TRUE(malformed["badJson"].begin().key().starts_with("500 [json.exception.parse_error"));
    EXPECT_EQ(malformed["badJson"].begin().value(), 62);
    EXPECT_EQ(malformed["textBody"],
              answered("500 content type text/plain is not implemented", 62));
    EXPECT_EQ(malformed["get"], answered("405 only POST and OPTIONS are allowed", 62));

    EXPECT_EQ(report["bigString"], nlohmann::json({{"error", "Command frobnicate not found"}}));
    EXPECT_EQ(report["bigBuffer"], nlohmann::json({{"error", "Command frobnicate not found"}}));
    EXPECT_EQ(report["bigAnswer"], nlohmann::json({{"okLength", 2 + 10 * 1024 * 1024}}));
    EXPECT_EQ(report["bigMalformed"]["status"], 500);
    EXPECT_TRUE(
        std::string(report["bigMalformed"].value("text", "")).starts_with("[json.exception"));
    EXPECT_EQ(report["afterwards"], nlohmann::json({{"ok", "Tessaryn"}}));

    EXPECT_TRUE(run->app.running()) << run->app.read_stderr();
    site().release("/api/ping");
    close_and_expect_clean_exit(run->window, run->app);
}

}  // namespace
}  // namespace tessaryn::e2e
