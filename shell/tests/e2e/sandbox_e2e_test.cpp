// The web process inside bubblewrap, seen from outside: it runs below bwrap and sees none of the
// user's home, and pages work in it as before (WebGL, Web Audio, cookies and local storage that
// survive a restart). Where bubblewrap cannot run the window still reaches the site, without the
// sandbox, and the log says why; the operator's variable forces either way.
//
// The web engine starts bubblewrap from the fixed path /usr/bin/bwrap, so a stand-in is
// bind-mounted over that path in this test program's private mount namespace. The stand-in
// records each call and then either runs a copy of the real bubblewrap or fails the way
// bubblewrap fails where user namespaces are forbidden.
#include <signal.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "harness/tessaryn_test.h"
#include "support/print_to.h"

namespace tessaryn::e2e {
namespace {

constexpr std::string_view fixed_bubblewrap = "/usr/bin/bwrap";
constexpr std::string_view sandbox_variable = "TESSARYN_WEB_SANDBOX";
constexpr std::string_view without_sandbox = "web süreci korumalı alan olmadan başlıyor: ";
// What bubblewrap says where it may not create the namespaces it needs, and where the kernel has
// no seccomp filters.
constexpr std::string_view namespace_refusal = "bwrap: No permissions to create a new namespace";
constexpr std::string_view seccomp_refusal = "bwrap: prctl(PR_SET_SECCOMP): Invalid argument";

// The records of a log text at `level` ("WARN", "ERROR"), each from its message on.
std::vector<std::string> messages_at(std::string_view level, std::string_view log) {
    std::vector<std::string> found;
    const std::string marker = "][" + std::string(level) + "] ";
    for (const std::string& line : complete_lines(log)) {
        if (const auto at = line.find(marker); at != std::string::npos) {
            found.push_back(line.substr(at + marker.size()));
        }
    }
    return found;
}

// The engine's fatal message in the one record of `records` that starts with `prefix`; empty
// (and a failure) when there is no such record or it names no message.
std::string engine_message_after(std::string_view prefix, const std::vector<std::string>& records) {
    if (records.size() != 1 || !records[0].starts_with(prefix)) {
        ADD_FAILURE() << "no single record starting with \"" << prefix << "\" in "
                      << testing::PrintToString(records);
        return {};
    }
    std::string message = records[0].substr(prefix.size());
    EXPECT_FALSE(message.empty()) << records[0];
    return message;
}

// The evidence quotes what the engine itself wrote as its fatal message (GLib writes it to the
// program's standard error), not words of the program's own. The record may name the message's
// log domain before it ("Domain: message"), which GLib writes differently, so the text after the
// first ": " is looked for.
void expect_written_by_the_engine(std::string_view message, std::string_view stderr_text) {
    const auto colon = message.find(": ");
    const std::string_view text =
        colon == std::string_view::npos ? message : message.substr(colon + 2);
    EXPECT_FALSE(text.empty()) << message;
    EXPECT_NE(stderr_text.find(text), std::string_view::npos)
        << "\"" << message << "\" is not in the program's standard error:\n"
        << stderr_text;
}

// How the bubblewrap stand-in behaves (Sandbox::install_bubblewrap_stand_in). A steered one
// holds the web process's start while the file hold_switch() exists, and fails it while
// fail_switch() exists.
enum class StandIn { Works, RefusesNamespaces, RefusesSeccomp, FailsTheWebProcess, Steered };

class Sandbox : public TessarynTest {
  protected:
    void TearDown() override {
        if (m_stand_in_mounted) {
            ::umount2(std::string(fixed_bubblewrap).c_str(), MNT_DETACH);
        }
        TessarynTest::TearDown();
    }

    // Puts a recording stand-in over /usr/bin/bwrap. It runs a copy of the real bubblewrap, or
    // fails the way bubblewrap fails: for want of namespaces (every call), on a kernel without
    // seccomp filters (every call that asks for one, also through --args), or for the web process
    // alone (what the program's trial run cannot foresee).
    void install_bubblewrap_stand_in(StandIn kind) {
        // Under its own name, so that its processes show as "bwrap".
        const auto real_copy = artifacts() / "real" / "bwrap";
        std::filesystem::create_directories(real_copy.parent_path());
        std::filesystem::copy_file(fixed_bubblewrap, real_copy);
        const std::string refuse = [&] {
            switch (kind) {
                case StandIn::RefusesNamespaces:
                    return "echo '" + std::string(namespace_refusal) + "' >&2; exit 1\n";
                case StandIn::RefusesSeccomp:
                    return std::string(
                               "options=; last=\n"
                               "for a in \"$@\"; do [ \"$last\" = --args ] && options=$a; last=$a; "
                               "done\n"
                               "if printf '%s\\n' \"$@\" | grep -qx -- --seccomp ||\n"
                               "   { [ -n \"$options\" ] && tr '\\0' '\\n' < "
                               "/proc/self/fd/$options |"
                               " grep -qx -- --seccomp; }; then\n"
                               "  echo '") +
                           std::string(seccomp_refusal) + "' >&2; exit 1\nfi\n";
                case StandIn::FailsTheWebProcess:
                    return std::string(
                        "case \"$*\" in *WebKitWebProcess*) echo 'bwrap: refused' >&2; exit 1;; "
                        "esac\n");
                case StandIn::Steered:
                    return "case \"$*\" in *WebKitWebProcess*)\n"
                           "  if [ -e " +
                           fail_switch().string() +
                           " ]; then echo 'bwrap: refused' >&2; exit 1; fi\n"
                           "  while [ -e " +
                           hold_switch().string() +
                           " ]; do sleep 0.1; done;;\n"
                           "esac\n";
                case StandIn::Works:
                    break;
            }
            return std::string();
        }();
        const auto stand_in = artifacts() / "bwrap";
        ASSERT_TRUE(write_file(stand_in, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " +
                                             calls_record().string() + "\n" + refuse + "exec " +
                                             real_copy.string() + " \"$@\"\n"));
        std::filesystem::permissions(stand_in, std::filesystem::perms(0755));
        ASSERT_EQ(::mount(stand_in.c_str(), std::string(fixed_bubblewrap).c_str(), nullptr, MS_BIND,
                          nullptr),
                  0)
            << std::strerror(errno);
        m_stand_in_mounted = true;
    }

    std::filesystem::path calls_record() const { return artifacts() / "bwrap-calls"; }
    std::filesystem::path hold_switch() const { return artifacts() / "hold-web-process"; }
    std::filesystem::path fail_switch() const { return artifacts() / "fail-web-process"; }
    std::filesystem::path failure_record() const {
        return data_directory() / "sandbox-start-failed";
    }

    // Starts the program with the steered stand-in holding its first web process, and waits
    // until the window is up and the web process is on its way: the start is under way.
    std::optional<Process> start_and_hold(const Environment& environment) {
        EXPECT_TRUE(write_file(hold_switch(), ""));
        const int calls_before = bubblewrap_calls().web_process;
        auto app = start_tessaryn(environment);
        EXPECT_TRUE(app) << app.error();
        if (!app) {
            return std::nullopt;
        }
        auto window = wait_for_main_window(*app);
        EXPECT_TRUE(window) << window.error();
        const bool asked = wait_until([&] { return bubblewrap_calls().web_process > calls_before; },
                                      window_timeout);
        EXPECT_TRUE(asked) << "no web process started\n" << read_file(calls_record());
        if (!window || !asked) {
            return std::nullopt;
        }
        return std::move(*app);
    }
    void release_web_process() { std::filesystem::remove(hold_switch()); }

    // Waits for the end of `app` and ends whatever of its process group is left (the held
    // stand-in).
    void wait_for_end_of(Process& app) {
        auto ended = wait_for_end(app);
        EXPECT_TRUE(ended) << ended.error();
        app.kill_group();
    }

    // The stand-in's calls: those that start a web process, and all others (the program's probe).
    struct BubblewrapCalls {
        int web_process = 0;
        int other = 0;
    };
    BubblewrapCalls bubblewrap_calls() const {
        BubblewrapCalls calls;
        for (const std::string& line : complete_lines(read_file(calls_record()))) {
            ++(line.find("WebKitWebProcess") != std::string::npos ? calls.web_process
                                                                  : calls.other);
        }
        return calls;
    }

    // Starts the program and waits until the site's page shows; returns its web processes.
    struct SiteRun {
        Process app;
        TopLevelWindow window;
        std::vector<pid_t> web_processes;
    };
    std::optional<SiteRun> open_site(const Environment& environment) {
        auto run = start_with_window(tessaryn_binary(), environment);
        if (!run) {
            return std::nullopt;
        }
        const TopLevelWindow& window = run->window;
        auto shown = wait_for_colour(window, window.width / 2, window.height / 2,
                                     *hex_colour(Site::default_page_colour), "site", site_timeout);
        EXPECT_TRUE(shown) << shown.error() << "\n"
                           << run->app.read_stderr()
                           << "\nprocesses: " << process_tree(run->app.pid())
                           << "\nsite requests: " << requested_paths();
        if (!shown) {
            return std::nullopt;
        }
        auto processes = web_processes(run->app);
        EXPECT_FALSE(processes.empty()) << "no WebKitWebProcess below tessaryn";
        return SiteRun{std::move(run->app), window, std::move(processes)};
    }

    // For failure messages: what runs below the program, and what the site was asked.
    static std::string process_tree(pid_t top) {
        std::string text;
        for (const pid_t pid : descendants(top)) {
            text += std::to_string(pid) + ":" + command_name(pid) + " ";
        }
        return text;
    }
    std::string requested_paths() {
        std::string text;
        for (const auto& request : site().requests()) {
            text += request.method + " " + request.host + request.target + "; ";
        }
        return text;
    }

    void close(SiteRun& run) { close_and_expect_clean_exit(run.window, run.app); }

  private:
    bool m_stand_in_mounted = false;
};

TEST_F(Sandbox, WebProcessRunsUnderBubblewrapAndSeesNothingOfTheHome) {
    const auto private_file = home() / "private-notes.txt";
    ASSERT_TRUE(write_file(private_file, "only for the user\n"));
    // Another program's cache, in the cache directory that programs share.
    const auto cache_home = *session_environment().get("XDG_CACHE_HOME");
    const auto other_cache = std::filesystem::path(cache_home) / "other-program" / "cached";
    std::filesystem::create_directories(other_cache.parent_path());
    ASSERT_TRUE(write_file(other_cache, "not for pages\n"));
    const auto own_cache = std::filesystem::path(cache_home) / config::identifier;
    SiteResponse page = colour_page("Test site", Site::default_page_colour);
    page.headers.emplace_back("Set-Cookie", "tessaryn_e2e=1; Max-Age=86400; Path=/; Secure");
    site().serve("/", page);
    const auto cookie_file = data_directory() / "cookies";

    auto run = open_site(session_environment());
    ASSERT_TRUE(run);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(cookie_file); }, site_timeout));
    // The UI process sees the files: the paths are right and readable through /proc.
    const auto seen_from = [&](pid_t pid, const std::filesystem::path& path) {
        return std::filesystem::path("/proc/" + std::to_string(pid) + "/root") /
               path.relative_path();
    };
    for (const auto& path : {private_file, cookie_file, log_path(), other_cache}) {
        EXPECT_TRUE(std::filesystem::exists(seen_from(run->app.pid(), path))) << path;
    }
    for (const pid_t web_process : run->web_processes) {
        EXPECT_TRUE(below_bubblewrap(web_process, run->app.pid()))
            << "web process " << web_process << " runs outside bubblewrap";
        // Its root is readable, so the file's absence is not a refusal to look.
        EXPECT_TRUE(std::filesystem::exists(seen_from(web_process, "/usr/lib")));
        // Neither the user's files nor the program's own: cookies and log stay outside, and so
        // do other programs' caches. The program's own cache directory is the engine's cache.
        for (const auto& path : {private_file, cookie_file, log_path(), other_cache}) {
            EXPECT_FALSE(std::filesystem::exists(seen_from(web_process, path)))
                << "web process " << web_process << " sees " << path;
        }
        EXPECT_TRUE(std::filesystem::is_directory(seen_from(web_process, own_cache)));
        const auto environment = start_environment(web_process);
        ASSERT_TRUE(environment) << environment.error();
        const auto cache_variable = environment->find("XDG_CACHE_HOME");
        ASSERT_NE(cache_variable, environment->end());
        EXPECT_EQ(cache_variable->second, own_cache.string());
    }
    EXPECT_TRUE(messages_at("WARN", read_log()).empty()) << read_log();
    close(*run);
}

// Where the system refuses bubblewrap its namespaces, as it does for an ordinary user when user
// namespaces are forbidden: the program runs as user 1000 in a user namespace whose parent allows
// no further one (the per-namespace limit in /proc/sys/user), so bubblewrap fails for real.
TEST_F(Sandbox, RefusedNamespacesLeadToTheSiteWithoutTheSandboxAndTheReason) {
    const auto wrapper = artifacts() / "tessaryn-without-namespaces";
    ASSERT_TRUE(write_file(wrapper,
                           "#!/bin/sh\n"
                           "exec unshare --user --map-root-user /bin/sh -c '"
                           "echo 1 > /proc/sys/user/max_user_namespaces && "
                           "exec unshare --user --map-user=1000 --map-group=1000 " +
                               tessaryn_binary().string() + "'\n"));
    std::filesystem::permissions(wrapper, std::filesystem::perms(0755));
    // The fixture starts the binary named by this variable; it is put back at once.
    const std::string binary_variable = "TESSARYN_E2E_BINARY";
    const char* chosen = std::getenv(binary_variable.c_str());
    const std::optional<std::string> previous =
        chosen != nullptr ? std::optional<std::string>(chosen) : std::nullopt;
    ASSERT_EQ(::setenv(binary_variable.c_str(), wrapper.c_str(), 1), 0);
    auto run = open_site(session_environment());
    if (previous) {
        ::setenv(binary_variable.c_str(), previous->c_str(), 1);
    } else {
        ::unsetenv(binary_variable.c_str());
    }
    ASSERT_TRUE(run);
    for (const pid_t web_process : run->web_processes) {
        EXPECT_FALSE(below_bubblewrap(web_process, run->app.pid()))
            << "web process " << web_process;
    }
    close(*run);
    const auto warnings = messages_at("WARN", read_log());
    ASSERT_EQ(warnings.size(), 1u) << read_log();
    const std::string reason_start =
        std::string(without_sandbox) + std::string(fixed_bubblewrap) + " çıkış durumu 1: bwrap: ";
    EXPECT_TRUE(warnings[0].starts_with(reason_start)) << warnings[0];
    EXPECT_NE(warnings[0].find("namespace"), std::string::npos) << warnings[0];
}

// A site page that uses WebGL, Web Audio and local storage and posts what it found to /report.
std::string feature_page(const std::string& token) {
    return R"(<!doctype html><html><head><title>Features</title>
<style>html, body { margin: 0; height: 100%; background: )" +
           std::string(Site::default_page_colour) + R"(; }</style></head><body><script>
(async () => {
  const report = {};
  try {
    const gl = document.createElement('canvas').getContext('webgl');
    report.webgl = gl !== null;
    if (gl) {
      gl.clearColor(1, 0, 0, 1);
      gl.clear(gl.COLOR_BUFFER_BIT);
      const pixel = new Uint8Array(4);
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      report.webglPixel = Array.from(pixel).join(',');
    }
  } catch (e) { report.webgl = String(e); }
  try {
    report.audioContext = new AudioContext().sampleRate > 0;
    const offline = new OfflineAudioContext(1, 4410, 44100);
    const tone = offline.createOscillator();
    tone.connect(offline.destination);
    tone.start();
    const samples = (await offline.startRendering()).getChannelData(0);
    report.audioPeak = samples.reduce((peak, s) => Math.max(peak, Math.abs(s)), 0);
  } catch (e) { report.audio = String(e); }
  report.stored = localStorage.getItem('tessaryn-e2e');
  localStorage.setItem('tessaryn-e2e', ')" +
           token + R"(');
  await fetch('/report', {method: 'POST', body: JSON.stringify(report)});
})();
</script></body></html>)";
}

TEST_F(Sandbox, PagesKeepWebGlWebAudioCookiesAndLocalStorageAcrossARestart) {
    const std::string token = random_token();
    SiteResponse page;
    page.body = feature_page(token);
    page.headers.emplace_back(
        "Set-Cookie", "tessaryn_e2e=" + token + "; Max-Age=86400; Path=/; Secure; SameSite=Lax");
    site().serve("/", page);
    SiteResponse received;
    received.status = 204;
    site().serve("/report", received);
    const auto report = request_to(test_hosts().site_app_host, "/report", "POST");
    const auto site_page = request_to(test_hosts().site_app_host, "/");

    for (const int round : {1, 2}) {
        SCOPED_TRACE("run " + std::to_string(round));
        site().forget_requests();
        auto run = open_site(session_environment());
        ASSERT_TRUE(run);
        for (const pid_t web_process : run->web_processes) {
            EXPECT_TRUE(below_bubblewrap(web_process, run->app.pid()))
                << "web process " << web_process << " runs outside bubblewrap";
        }
        auto posted = site().wait_for_request(report, site_timeout);
        ASSERT_TRUE(posted) << posted.error();
        const auto found = nlohmann::json::parse(posted->body, nullptr, false);
        ASSERT_TRUE(found.is_object()) << posted->body;
        EXPECT_EQ(found.value("webgl", nlohmann::json()), true) << posted->body;
        EXPECT_EQ(found.value("webglPixel", ""), "255,0,0,255") << posted->body;
        EXPECT_EQ(found.value("audioContext", nlohmann::json()), true) << posted->body;
        EXPECT_GT(found.value("audioPeak", 0.0), 0.5) << posted->body;
        if (round == 2) {
            EXPECT_EQ(found.value("stored", nlohmann::json()), token) << posted->body;
            auto visit = site().wait_for_request(site_page, site_timeout);
            ASSERT_TRUE(visit) << visit.error();
            EXPECT_NE(visit->header("Cookie").find("tessaryn_e2e=" + token), std::string::npos)
                << "Cookie header: \"" << visit->header("Cookie") << "\"";
        }
        close(*run);
    }
}

struct ChoiceCase {
    const char* name;
    std::optional<std::string> variable;  // nullopt: unset
    StandIn bubblewrap;
    bool sandboxed;
    std::vector<std::string> warnings;
    int probe_calls;
};

using test::PrintTo;

class SandboxChoice : public Sandbox, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(SandboxChoice, ReachesTheSiteWithOrWithoutTheSandboxAndSaysWhyNot) {
    const ChoiceCase& row = GetParam();
    install_bubblewrap_stand_in(row.bubblewrap);
    ASSERT_FALSE(HasFatalFailure());
    Environment environment = session_environment();
    if (row.variable) {
        environment.set(std::string(sandbox_variable), *row.variable);
    }

    auto run = open_site(environment);
    ASSERT_TRUE(run);
    for (const pid_t web_process : run->web_processes) {
        EXPECT_EQ(below_bubblewrap(web_process, run->app.pid()), row.sandboxed)
            << "web process " << web_process;
    }
    const BubblewrapCalls calls = bubblewrap_calls();
    EXPECT_EQ(calls.other, row.probe_calls) << read_file(calls_record());
    EXPECT_EQ(calls.web_process > 0, row.sandboxed) << read_file(calls_record());
    close(*run);
    EXPECT_EQ(messages_at("WARN", read_log()), row.warnings);
}

const std::string refused_reason = std::string(without_sandbox) + std::string(fixed_bubblewrap) +
                                   " çıkış durumu 1: " + std::string(namespace_refusal);

INSTANTIATE_TEST_SUITE_P(
    Cases, SandboxChoice,
    ::testing::Values(
        ChoiceCase{"FindsBubblewrapWorking", std::nullopt, StandIn::Works, true, {}, 1},
        ChoiceCase{"FindsBubblewrapRefused",
                   std::nullopt,
                   StandIn::RefusesNamespaces,
                   false,
                   {refused_reason},
                   1},
        // The trial asks for a seccomp filter as the engine does, so it fails where the engine's
        // call would, instead of the engine ending the program at start.
        ChoiceCase{"FindsSeccompRefused",
                   std::nullopt,
                   StandIn::RefusesSeccomp,
                   false,
                   {std::string(without_sandbox) + std::string(fixed_bubblewrap) +
                    " çıkış durumu 1: " + std::string(seccomp_refusal)},
                   1},
        ChoiceCase{"EmptyFindsOut", "", StandIn::RefusesNamespaces, false, {refused_reason}, 1},
        ChoiceCase{"UnknownValueFindsOut",
                   "yes",
                   StandIn::RefusesNamespaces,
                   false,
                   {"tanınmayan değer yok sayıldı: TESSARYN_WEB_SANDBOX", refused_reason},
                   1},
        ChoiceCase{"ForcedOn", "1", StandIn::Works, true, {}, 0},
        ChoiceCase{"ForcedOff",
                   "0",
                   StandIn::Works,
                   false,
                   {std::string(without_sandbox) + "TESSARYN_WEB_SANDBOX=0"},
                   0}),
    [](const auto& row) { return std::string(row.param.name); });

// Where bubblewrap passes the trial run but fails the engine's own call, the engine ends the
// program as its first web process starts. That start says so in the log and, the sandbox being
// its own choice, starts itself afresh without it, under its own name; with the sandbox forced
// on it ends, and the start after it goes without the sandbox, naming the evidence. Each time
// the player gets the window.
TEST_F(Sandbox, AStartThatFailsInTheSandboxIsRecordedAndTheNextGoesWithoutIt) {
    install_bubblewrap_stand_in(StandIn::FailsTheWebProcess);
    ASSERT_FALSE(HasFatalFailure());
    // The engine's own words differ between its versions; the evidence is whatever it wrote.
    const std::string without_reason = std::string(without_sandbox) +
                                       "önceki başlatma ilk sayfa gösterilmeden sona erdi: "
                                       "ölümcül hata: ";
    const std::string restarting = "ölümcül hata, program korumalı alan olmadan yeniden başlıyor: ";

    // The sandbox is the program's choice: the same process starts afresh and reaches the site.
    // Its first window went with the start that failed, so the window is looked for once the new
    // start has said why it goes without the sandbox.
    std::string engine_abort;
    {
        auto app = start_tessaryn();
        ASSERT_TRUE(app) << app.error();
        auto restarted = wait_for_log_line(without_reason, window_timeout);
        ASSERT_TRUE(restarted) << restarted.error() << "\n" << app->read_stderr();
        auto window = wait_for_main_window(*app);
        ASSERT_TRUE(window) << window.error();
        auto shown = wait_for_colour(*window, window->width / 2, window->height / 2,
                                     *hex_colour(Site::default_page_colour), "site", site_timeout);
        ASSERT_TRUE(shown) << shown.error();
        for (const pid_t web_process : web_processes(*app)) {
            EXPECT_FALSE(below_bubblewrap(web_process, app->pid()));
        }
        EXPECT_EQ(command_name(app->pid()), "tessaryn") << "the restarted program's name";
        close_and_expect_clean_exit(*window, *app);
        engine_abort = engine_message_after(restarting, messages_at("ERROR", read_log()));
        expect_written_by_the_engine(engine_abort, app->read_stderr());
    }
    // Each start's directory for the engine's temporary files went with it, the one that failed
    // too.
    std::vector<std::string> left;
    std::error_code no_directory;
    for (const auto& entry : std::filesystem::directory_iterator(
             cache_home() / config::identifier / "tmp", no_directory)) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{});
    auto errors = messages_at("ERROR", read_log());
    ASSERT_EQ(errors.size(), 1u) << read_log();
    const auto warnings = messages_at("WARN", read_log());
    ASSERT_EQ(warnings.size(), 1u) << read_log();
    EXPECT_TRUE(warnings[0].starts_with(without_reason + engine_abort)) << warnings[0];
    EXPECT_FALSE(std::filesystem::exists(failure_record())) << "the new start took it";

    // Forced on by the operator: the start ends, but not silently, and leaves its evidence.
    std::filesystem::remove(log_path());
    Environment forced = session_environment();
    forced.set(std::string(sandbox_variable), "1");
    auto app = start_tessaryn(forced);
    ASSERT_TRUE(app) << app.error();
    auto ended = wait_for_end(*app);
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_FALSE(ended->exited_with(0)) << describe(*ended);
    errors = messages_at("ERROR", read_log());
    ASSERT_EQ(errors.size(), 1u) << read_log();
    EXPECT_EQ(engine_message_after("ölümcül hata, program sona eriyor: ", errors), engine_abort);
    EXPECT_TRUE(std::filesystem::exists(failure_record()));

    // The player starts again and gets the window, without the sandbox and told why.
    std::filesystem::remove(log_path());
    {
        auto run = open_site(session_environment());
        ASSERT_TRUE(run);
        close(*run);
    }
    const auto told = messages_at("WARN", read_log());
    ASSERT_EQ(told.size(), 1u) << read_log();
    EXPECT_TRUE(told[0].starts_with(without_reason + engine_abort)) << told[0];
    EXPECT_TRUE(messages_at("ERROR", read_log()).empty()) << read_log();
    EXPECT_FALSE(std::filesystem::exists(failure_record()));
}

// How the program faults by itself (self_fault_hook.cpp, on SIGUSR2).
struct OwnFaultCase {
    const char* name;
    const char* kind;  // $TESSARYN_E2E_SELF_FAULT
    int signal;
    const char* signal_name;
};

class SandboxAfterOwnFault : public Sandbox, public ::testing::WithParamInterface<OwnFaultCase> {};

// A crash of the program itself before its first page, with the web process in the sandbox, is
// evidence: the signal handler records it, the program still ends by the signal, and only the
// next start goes without the sandbox.
TEST_P(SandboxAfterOwnFault, OnlyTheNextStartGoesWithoutTheSandbox) {
    install_bubblewrap_stand_in(StandIn::Steered);
    ASSERT_FALSE(HasFatalFailure());
    Environment faulting = session_environment();
    faulting.set("LD_PRELOAD", TESSARYN_E2E_SELF_FAULT_HOOK);
    faulting.set("TESSARYN_E2E_SELF_FAULT", GetParam().kind);
    auto held = start_and_hold(faulting);
    ASSERT_TRUE(held);
    held->send_signal(SIGUSR2);
    auto ended = wait_for_end(*held);
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_EQ(ended->kind, EndKind::Signalled) << describe(*ended);
    EXPECT_EQ(ended->value, GetParam().signal) << describe(*ended);
    held->kill_group();
    release_web_process();

    for (const bool sandboxed : {false, true}) {
        SCOPED_TRACE(sandboxed ? "the start after" : "the next start");
        std::filesystem::remove(log_path());
        auto run = open_site(session_environment());
        ASSERT_TRUE(run);
        for (const pid_t web_process : run->web_processes) {
            EXPECT_EQ(below_bubblewrap(web_process, run->app.pid()), sandboxed);
        }
        close(*run);
        const std::vector<std::string> expected =
            sandboxed ? std::vector<std::string>{}
                      : std::vector<std::string>{std::string(without_sandbox) +
                                                 "önceki başlatma ilk sayfa gösterilmeden sona "
                                                 "erdi: program sinyalle sona erdi: " +
                                                 GetParam().signal_name};
        EXPECT_EQ(messages_at("WARN", read_log()), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SandboxAfterOwnFault,
                         ::testing::Values(OwnFaultCase{"ReadOnlyPageWritten", "segv", SIGSEGV,
                                                        "SIGSEGV"},
                                           OwnFaultCase{"Abort", "abort", SIGABRT, "SIGABRT"}),
                         [](const auto& row) { return std::string(row.param.name); });

// How a start that is under way ends, or what else happens meanwhile. A fatal signal that another
// process sends (kill -ABRT from a terminal, a task manager) is no fault of the program's.
enum class Ending { Closed, Signal, SecondInstance };

struct EndingCase {
    const char* name;
    Ending ending;
    int signal = 0;  // Ending::Signal: the one the test sends
};

class SandboxAfterEnding : public Sandbox, public ::testing::WithParamInterface<EndingCase> {};

// None of these says anything about the sandbox: the next start (or the second instance) runs in
// it, and nothing in the log says otherwise.
TEST_P(SandboxAfterEnding, TheNextStartIsSandboxed) {
    install_bubblewrap_stand_in(StandIn::Steered);
    ASSERT_FALSE(HasFatalFailure());
    auto held = start_and_hold(session_environment());
    ASSERT_TRUE(held);

    std::optional<SiteRun> next;
    switch (GetParam().ending) {
        case Ending::Closed: {
            auto window = wait_for_main_window(*held);
            ASSERT_TRUE(window) << window.error();
            auto sent = x().request_close(window->id);
            ASSERT_TRUE(sent) << sent.error();
            break;
        }
        case Ending::Signal:
            held->send_signal(GetParam().signal);
            break;
        case Ending::SecondInstance: {
            // Started while the first is still starting; both then go on.
            auto second = start_and_hold(session_environment());
            ASSERT_TRUE(second);
            release_web_process();
            ASSERT_TRUE(wait_until([&] { return !web_processes(*second).empty(); }, site_timeout))
                << "the second instance has no web process";
            for (const pid_t web_process : web_processes(*second)) {
                EXPECT_TRUE(below_bubblewrap(web_process, second->pid()))
                    << "the second instance's web process " << web_process;
            }
            EXPECT_TRUE(messages_at("WARN", read_log()).empty()) << read_log();
            return;
        }
    }
    ASSERT_NO_FATAL_FAILURE(wait_for_end_of(*held));
    release_web_process();
    EXPECT_FALSE(std::filesystem::exists(failure_record()));

    auto run = open_site(session_environment());
    ASSERT_TRUE(run);
    for (const pid_t web_process : run->web_processes) {
        EXPECT_TRUE(below_bubblewrap(web_process, run->app.pid()))
            << "web process " << web_process << " runs outside bubblewrap";
    }
    close(*run);
    EXPECT_TRUE(messages_at("WARN", read_log()).empty()) << read_log();
}

INSTANTIATE_TEST_SUITE_P(Cases, SandboxAfterEnding,
                         ::testing::Values(EndingCase{"Closed", Ending::Closed},
                                           EndingCase{"Terminated", Ending::Signal, SIGTERM},
                                           EndingCase{"HungUp", Ending::Signal, SIGHUP},
                                           EndingCase{"Interrupted", Ending::Signal, SIGINT},
                                           EndingCase{"Killed", Ending::Signal, SIGKILL},
                                           EndingCase{"AbortedFromOutside", Ending::Signal,
                                                      SIGABRT},
                                           EndingCase{"SegvFromOutside", Ending::Signal, SIGSEGV},
                                           EndingCase{"TrapFromOutside", Ending::Signal, SIGTRAP},
                                           EndingCase{"SecondInstance", Ending::SecondInstance}),
                         [](const auto& row) { return std::string(row.param.name); });

// Evidence that the program cannot remove (its data directory became read-only) would rule the
// sandbox out at every start: it is set aside, and the log says so.
TEST_F(Sandbox, EvidenceThatCannotBeRemovedNeverRulesTheSandboxOut) {
    install_bubblewrap_stand_in(StandIn::Steered);
    ASSERT_FALSE(HasFatalFailure());
    // A real failure in the sandbox, forced on, leaves its evidence.
    ASSERT_TRUE(write_file(fail_switch(), ""));
    Environment forced = session_environment();
    forced.set(std::string(sandbox_variable), "1");
    {
        auto app = start_tessaryn(forced);
        ASSERT_TRUE(app) << app.error();
        ASSERT_NO_FATAL_FAILURE(wait_for_end_of(*app));
    }
    std::filesystem::remove(fail_switch());
    EXPECT_TRUE(std::filesystem::exists(failure_record()));

    // The data directory read-only, its log folder still writable.
    const std::string data = data_directory().string();
    const std::string logs = log_path().parent_path().string();
    ASSERT_EQ(::mount(logs.c_str(), logs.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    ASSERT_EQ(::mount(data.c_str(), data.c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0)
        << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, data.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    std::filesystem::remove(log_path());

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("start " + std::to_string(round));
        auto run = open_site(session_environment());
        ASSERT_TRUE(run);
        for (const pid_t web_process : run->web_processes) {
            EXPECT_TRUE(below_bubblewrap(web_process, run->app.pid()))
                << "web process " << web_process << " runs outside bubblewrap";
        }
        close(*run);
    }
    ::umount2(data.c_str(), MNT_DETACH);
    ::umount2(logs.c_str(), MNT_DETACH);
    const std::string set_aside =
        "başlatma hatası kaydı silinemediği için yok sayıldı: " + failure_record().string() +
        ": Read-only file system";
    EXPECT_EQ(messages_at("WARN", read_log()), (std::vector<std::string>{set_aside, set_aside}));
}

}  // namespace
}  // namespace tessaryn::e2e
