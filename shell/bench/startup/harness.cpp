// tessaryn-startup-harness: start-up time, memory and idle cost of tessaryn beside the floor
// program, on a private X server inside a private network namespace (the end-to-end tests'
// world: the service's host names lead to a local HTTPS test site). See docs/performance.md for
// what it measures and how to read its tables.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "config/config.h"
#include "harness/process.h"
#include "harness/stand_in.h"
#include "harness/virtual_display.h"
#include "harness/world.h"
#include "startup/memory.h"
#include "startup/screen_probe.h"
#include "startup/statistics.h"
#include "startup/timeline.h"

namespace tessaryn::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using e2e::Environment;
using e2e::Process;

constexpr int skip_status = 77;  // CTest's SKIP_RETURN_CODE
// The longest wait for one awaited colour. In the idle scenario a single wait of this length
// covers a start and the whole chain of navigations.
constexpr auto frame_timeout = 60s;
// Pause between the awaited frame and the idle measurements, so that the work of starting or
// navigating is not counted as idle cost.
constexpr auto settle_time = 2s;
// The CPU percentage is processor time over this span: 0.05 s spent in 10 s gives 0.5 %.
constexpr auto idle_window = 10s;
// The chain's pages are numbered 0 to 200, so reaching the last one takes exactly this many
// navigations.
constexpr int navigation_count = 200;

// Must stay equal to the #2080c0 that game_page() paints, or the site runs wait until they time
// out.
constexpr Pixel site_colour{0x20, 0x80,
                            0xc0};  // the test site's default page and the game's canvas
// Must stay equal to the #c04020 of the last page in chain_page(). The pages before it are grey,
// so this colour on the screen means that the chain has finished.
constexpr Pixel chain_end_colour{0xc0, 0x40, 0x20};

// What the command line can change, with its defaults. `runs` includes the first, discarded run of
// each program, so 15 leaves 14 measured ones; `idle_runs` and `timeline_runs` are all kept.
struct Options {
    int runs = 15;
    int idle_runs = 3;
    int timeline_runs = 5;
    bool start_scenario = true;
    bool site_scenario = true;
    bool idle_scenario = true;
    bool session_bus = true;
    std::filesystem::path tessaryn = TESSARYN_BINARY;
    std::filesystem::path floor = TESSARYN_FLOOR_BINARY;
    std::filesystem::path chromium = "/usr/bin/chromium";
    std::filesystem::path timeline_hook = TESSARYN_TIMELINE_HOOK;
    std::filesystem::path work;  // empty: a new directory under /tmp
    std::filesystem::path csv;   // empty: no raw values written
};

// main prints this through data() with %s, which relies on the terminating zero of the literal; it
// must not become a view of part of a string.
constexpr std::string_view usage =
    "usage: tessaryn-startup-harness [--runs N] [--idle-runs N] [--timeline-runs N]\n"
    "                                [--scenario start|site|idle]... [--no-session-bus]\n"
    "                                [--tessaryn PATH] [--floor PATH] [--chromium PATH]\n"
    "                                [--work DIR] [--csv FILE]\n"
    "Runs tessaryn and the floor (and, in the site scenario, the floor on tessaryn's route and\n"
    "the browser's app mode) in turn N times per scenario (default 15, the first of each\n"
    "discarded) and prints their start-up time and memory side by side; the site scenario then\n"
    "prints the timeline of --timeline-runs more starts (default 5). Needs root.\n";

// Accepts a whole non-negative decimal number and nothing else. "12" gives 12; an empty text,
// "12x", "-3" and a number too large for int all give nullopt.
std::optional<int> parse_count(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// Reads the flags from left to right and stops at the first error. A path or count given twice
// keeps the last value, while --scenario adds up.
std::expected<Options, std::string> parse_options(int argc, char** argv) {
    Options options;
    bool scenario_named = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        // Looks one argument ahead without consuming it, because --no-session-bus takes no value.
        const bool has_value = i + 1 < argc;
        const std::string_view value = has_value ? argv[i + 1] : "";
        if (flag == "--no-session-bus") {
            options.session_bus = false;
            continue;
        }
        // Past this point the flag has a value, so stepping over it below stays within argv. An
        // unknown flag in last place also ends here, hence the double wording of the message.
        if (!has_value) {
            return std::unexpected("unknown option or missing value: " + std::string(flag));
        }
        ++i;
        if (flag == "--runs" || flag == "--idle-runs" || flag == "--timeline-runs") {
            const auto count = parse_count(value);
            // One run would leave nothing to report, since run 0 is discarded. The other two
            // counts may be 0, which turns that part off. The nested conditional below picks the
            // field itself, so the assignment writes straight into `options`.
            if (!count || (flag == "--runs" && *count < 2)) {
                return std::unexpected(std::string(flag) + " needs a number (runs: at least 2)");
            }
            (flag == "--runs"        ? options.runs
             : flag == "--idle-runs" ? options.idle_runs
                                     : options.timeline_runs) = *count;
        } else if (flag == "--scenario") {
            // The first --scenario clears the default of all three, and later ones add to the
            // choice: "--scenario start --scenario idle" runs those two and not the site scenario.
            if (!scenario_named) {
                options.start_scenario = options.site_scenario = options.idle_scenario = false;
                scenario_named = true;
            }
            if (value == "start") {
                options.start_scenario = true;
            } else if (value == "site") {
                options.site_scenario = true;
            } else if (value == "idle") {
                options.idle_scenario = true;
            } else {
                return std::unexpected("unknown scenario " + std::string(value));
            }
        } else if (flag == "--tessaryn") {
            options.tessaryn = value;
        } else if (flag == "--floor") {
            options.floor = value;
        } else if (flag == "--chromium") {
            options.chromium = value;
        } else if (flag == "--work") {
            options.work = value;
        } else if (flag == "--csv") {
            options.csv = value;
        } else {
            return std::unexpected("unknown option " + std::string(flag));
        }
    }
    return options;
}

// Both points come from the steady clock, so a change of the system's date during a run does not
// distort the result.
double milliseconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double mebibytes(std::uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// ---------------------------------------------------------------------------------------------
// Process groups. The harness is the subreaper of everything it starts, so the web engine's
// helpers, orphaned when their parent is killed, are reaped here rather than left as zombies.

void stop_group(pid_t group) {
    // A negative pid addresses the whole process group. Callers pass the program's own pid, so
    // this relies on Process::spawn making each program the leader of its own group. SIGSTOP can
    // be neither caught nor ignored.
    kill(-group, SIGSTOP);
}

// Kills every process of the group and waits until the last one is reaped.
void end_group(pid_t group) {
    // SIGKILL also ends processes that stop_group() has frozen, so there is no need to continue
    // them first.
    kill(-group, SIGKILL);
    // Polls until the group is gone. Orphaned helpers can be reaped here because main made the
    // harness their subreaper; a zombie would still count as a member of the group. After 10 s the
    // wait gives up without reporting it.
    e2e::wait_until(
        [group] {
            // Takes every child of the group that has already ended. WNOHANG makes the loop stop
            // when the rest are still running, so the polling goes on.
            while (waitpid(-group, nullptr, WNOHANG) > 0) {
            }
            // Signal 0 delivers nothing and only asks whether the group exists. ESRCH is the one
            // answer that means it has no members left; another error must not end the wait.
            return kill(-group, 0) == -1 && errno == ESRCH;
        },
        10s);
}

// Processor time of one process, all its threads together, since it started. Its child processes
// are not included; tree_cpu_milliseconds() adds those. The process must not have been reaped yet.
std::expected<std::chrono::nanoseconds, std::string> cpu_time(pid_t pid) {
    clockid_t clock = 0;
    if (clock_getcpuclockid(pid, &clock) != 0) {
        return std::unexpected("no CPU clock for process " + std::to_string(pid));
    }
    timespec time{};
    if (clock_gettime(clock, &time) != 0) {
        return std::unexpected("cannot read the CPU clock of process " + std::to_string(pid));
    }
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// ---------------------------------------------------------------------------------------------
// The session: display, optional session bus, the two programs' profiles.

struct Program {
    // Also the stem of the output files (name + ".out" and ".err") and the program column of the
    // CSV, so programs that should be told apart need different names.
    std::string name;
    std::filesystem::path binary;
    std::filesystem::path profile;  // home and XDG directories, kept across its runs
    // Set in its environment over the session's, e.g. TESSARYN_WEB_SANDBOX.
    std::vector<std::pair<std::string, std::string>> environment = {};
};

// Holds what every run shares and hands out references into itself, so it must outlive each
// Running and each use of screen() or site(). Members are destroyed in reverse order: the site and
// the bus go first, then the screen probe, and last the display that the probe looks at.
class Session {
  public:
    static std::expected<Session, std::string> open(const Options& options,
                                                    const std::filesystem::path& work);

    // Builds a fresh environment for each start, with the program's own settings laid over the
    // session's.
    Environment environment(const Program& program) const;
    ScreenProbe& screen() { return *m_screen; }
    e2e::Site& site() { return *m_site; }
    const std::filesystem::path& work() const { return m_work; }

  private:
    std::filesystem::path m_work;
    // Optional because open() fills the members one at a time. In a Session that open() has
    // returned, the display, the screen and the site are set.
    std::optional<e2e::VirtualDisplay> m_display;
    std::optional<ScreenProbe> m_screen;
    std::optional<Process> m_bus;
    // Empty when no session bus was asked for; environment() then leaves the variable out.
    std::string m_bus_address;
    // Held by pointer, so moving the Session out of open() leaves the Site at its address.
    std::unique_ptr<e2e::Site> m_site;
};

// Starts a private D-Bus daemon and returns the address it prints. The process goes into `bus`,
// which belongs to the caller, so the daemon is not tied to this function's scope.
std::expected<std::string, std::string> start_session_bus(const std::filesystem::path& work,
                                                          std::optional<Process>& bus) {
    Environment environment;
    environment.set("PATH", "/usr/bin:/bin");
    const auto address_file = work / "session-bus.address";
    // --nofork keeps the daemon as our direct child, so that the Process stands for the daemon
    // itself. --print-address=1 writes the address to standard output, which goes to address_file.
    auto started = Process::spawn({{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                                   environment,
                                   address_file,
                                   work / "session-bus.log"});
    if (!started) {
        return std::unexpected(started.error());
    }
    // Stored before the wait, since the wait below asks `bus` whether the daemon is still running.
    bus.emplace(std::move(*started));
    std::string address;
    e2e::wait_until(
        [&] {
            const std::string text = e2e::read_file(address_file);
            // The address counts only once its newline is there; otherwise a read in the middle of
            // the daemon's write could return half of it.
            if (const auto end = text.find('\n'); end != std::string::npos) {
                address = text.substr(0, end);
            }
            // A daemon that has ended will print nothing more, so the wait stops then instead of
            // using up its 10 s.
            return !address.empty() || !bus->running();
        },
        10s);
    if (address.empty()) {
        return std::unexpected("the session bus did not start: " +
                               e2e::read_file(work / "session-bus.log"));
    }
    return address;
}

// Sets the session up in the order its parts need: the display first, then the probe that opens it
// by name, then the bus. On failure the parts made so far are destroyed with the local Session.
// The private world must have been entered before, because the site takes its TLS material from
// it.
std::expected<Session, std::string> Session::open(const Options& options,
                                                  const std::filesystem::path& work) {
    Session session;
    session.m_work = work;
    auto display = e2e::VirtualDisplay::start(work / "xvfb.log", config::main_window_width,
                                              config::main_window_height);
    if (!display) {
        return std::unexpected(display.error());
    }
    session.m_display.emplace(std::move(*display));
    auto screen = ScreenProbe::open(session.m_display->name());
    if (!screen) {
        return std::unexpected(screen.error());
    }
    session.m_screen.emplace(std::move(*screen));
    if (options.session_bus) {
        auto address = start_session_bus(work, session.m_bus);
        if (!address) {
            return std::unexpected(address.error());
        }
        session.m_bus_address = *address;
    }
    // Created but not started: run_harness starts it only after the start scenario, which needs
    // the service to be unreachable.
    session.m_site = std::make_unique<e2e::Site>(e2e::world()->tls);
    return session;
}

// The order matters. The display, directories and renderer come first, then the harness's own
// sandbox setting, and last the program's pairs. With TESSARYN_WEB_SANDBOX=1 in the harness's
// environment, a program that carries "0" still runs with "0".
Environment Session::environment(const Program& program) const {
    Environment environment;
    environment.set("DISPLAY", m_display->name());
    environment.set("HOME", (program.profile / "home").string());
    environment.set("XDG_DATA_HOME", (program.profile / "data").string());
    environment.set("XDG_CONFIG_HOME", (program.profile / "config").string());
    environment.set("XDG_CACHE_HOME", (program.profile / "cache").string());
    environment.set("XDG_RUNTIME_DIR", (program.profile / "runtime").string());
    environment.set("PATH", "/usr/bin:/bin");
    environment.set("LANG", "C.UTF-8");
    // tessaryn sets this itself when it is unset; the floor gets the same renderer.
    environment.set("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // Left out rather than set to an empty text when the harness runs with --no-session-bus.
    if (!m_bus_address.empty()) {
        environment.set("DBUS_SESSION_BUS_ADDRESS", m_bus_address);
    }
    // Passed on, so that the web process's sandbox can be measured on and off.
    if (const char* sandbox = std::getenv("TESSARYN_WEB_SANDBOX"); sandbox != nullptr) {
        environment.set("TESSARYN_WEB_SANDBOX", sandbox);
    }
    // Last, so that these win over everything set above.
    for (const auto& [name, value] : program.environment) {
        environment.set(name, value);
    }
    return environment;
}

// Makes the directories that Session::environment() points to. Existing ones are no error, so a
// --work directory used before keeps its profiles, with whatever the programs cached there.
std::expected<void, std::string> make_profile(const Program& program) {
    std::error_code error;
    for (const char* part : {"home", "data", "config", "cache", "runtime"}) {
        std::filesystem::create_directories(program.profile / part, error);
        if (error) {
            return std::unexpected("cannot make " + (program.profile / part).string() + ": " +
                                   error.message());
        }
    }
    // The XDG rules ask that the runtime directory be accessible to its owner alone.
    std::filesystem::permissions(program.profile / "runtime", std::filesystem::perms::owner_all,
                                 error);
    return {};
}

// ---------------------------------------------------------------------------------------------
// One run: exec, wait for a colour on the screen, measure, kill.

struct Launch {
    // Not owned: the Program must outlive the Launch and every copy of it. The variants and
    // run_harness's launches point to Programs that live there until the end.
    const Program* program = nullptr;
    std::vector<std::string> arguments;  // after the binary
    std::filesystem::path preload;       // a library to preload (the timeline hook), or empty
};

// A started program whose whole process group ends with this object.
class Running {
  public:
    // Starts the program in its own profile and returns the object that will end it. A second
    // start of the same program writes to the same two files, so the error text has to be read
    // before the next start.
    static std::expected<Running, std::string> start(Session& session, const Launch& launch) {
        std::vector<std::string> argv{launch.program->binary.string()};
        argv.insert(argv.end(), launch.arguments.begin(), launch.arguments.end());
        const auto output = session.work() / (launch.program->name + ".out");
        const auto errors = session.work() / (launch.program->name + ".err");
        Environment environment = session.environment(*launch.program);
        if (!launch.preload.empty()) {
            // Set in the child's environment only; the harness itself runs without the hook.
            environment.set("LD_PRELOAD", launch.preload.string());
        }
        Running running;
        // Taken before the spawn, so the time to create the process and load the binary is part of
        // every first-frame figure.
        running.m_started = Clock::now();
        auto process = Process::spawn({argv, environment, output, errors});
        if (!process) {
            return std::unexpected(process.error());
        }
        running.m_process.emplace(std::move(*process));
        return running;
    }

    // Owns no process until start() fills it in; end() does nothing on such an object.
    Running() = default;
    // A moved-from Running owns nothing: its group must not be ended a second time (and a
    // moved-from Process reports pid -1, which kill() would take as "every process").
    Running(Running&& other) noexcept
        : m_started(other.m_started), m_process(std::exchange(other.m_process, std::nullopt)) {}
    // Ends the group it holds before taking over the other one, which would otherwise keep running
    // with nobody to end it.
    Running& operator=(Running&& other) noexcept {
        if (this != &other) {
            end();
            m_started = other.m_started;
            m_process = std::exchange(other.m_process, std::nullopt);
        }
        return *this;
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    // Covers every way out: a caller that returns early with an error leaves no program running
    // and no window on the screen for the next run.
    ~Running() { end(); }

    // Needs a held process. After end() or a move there is none, so callers take the pid and the
    // measurements first. The same holds for alive(), error_output() and failure_text().
    pid_t pid() const { return m_process->pid(); }
    Clock::time_point started() const { return m_started; }
    bool alive() { return m_process->running(); }
    std::string error_output() const { return m_process->read_stderr(); }
    // Keeps the last 2000 bytes, where the reason for a failure most likely stands: 2500 bytes
    // become "..." and the final 2000.
    std::string failure_text() {
        std::string text = m_process->read_stderr();
        if (text.size() > 2000) {
            text = "..." + text.substr(text.size() - 2000);
        }
        return text;
    }
    // May be called early, as measure_start() does; the destructor's call then finds no process
    // and does nothing. The pid check matters because end_group() negates the number: 0 would
    // address the harness's own group.
    void end() {
        if (m_process && m_process->pid() > 0) {
            end_group(m_process->pid());
        }
        m_process.reset();
    }

  private:
    Clock::time_point m_started;
    std::optional<Process> m_process;
};

// The result of one successful start. The time, the memory and the processor figures all belong to
// the same moment, shortly after the awaited colour was seen.
struct Measurement {
    double first_frame_ms = 0;
    std::optional<TreeMemory> memory;
    // Processor time spent up to the awaited frame: less at the mercy of a busy machine than the
    // wall-clock time, so a small difference of work shows where the frame times only scatter.
    double ui_cpu_ms = 0;
    double tree_cpu_ms = 0;  // the program and its live helper processes
};

// A process that has gone by the time it is read counts as 0 instead of failing the whole
// measurement.
double cpu_milliseconds(pid_t pid) {
    const auto time = cpu_time(pid);
    return time ? std::chrono::duration<double, std::milli>(*time).count() : 0.0;
}

// Sums the root and the descendants alive now. A helper that ended before this moment is missing
// from the total, so the tree should be frozen first.
double tree_cpu_milliseconds(pid_t root) {
    double total = cpu_milliseconds(root);
    for (const pid_t pid : e2e::descendants(root)) {
        total += cpu_milliseconds(pid);
    }
    return total;
}

// The screen must not already show the colour that the run waits for.
std::expected<void, std::string> clear_screen(ScreenProbe& screen, const ColourRule& target) {
    // After a run is killed its window may stay visible for a moment. Without this wait the next
    // run could take the old window's colour for its own first frame and report a time near zero.
    if (!e2e::wait_until([&] { return !screen.shows(target); }, 10s)) {
        return std::unexpected(std::string("the screen still shows the awaited colour"));
    }
    return {};
}

// Returns the program still running, so the caller can measure it, and writes first_frame_ms only
// on success. On every failure after the start, the local Running ends the group on the way out.
std::expected<Running, std::string> start_and_wait_for(Session& session, const Launch& launch,
                                                       const ColourRule& target,
                                                       double& first_frame_ms) {
    // Must come before the start: afterwards the colour could already be the new program's.
    if (auto clear = clear_screen(session.screen(), target); !clear) {
        return std::unexpected(clear.error());
    }
    auto running = Running::start(session, launch);
    if (!running) {
        return std::unexpected(running.error());
    }
    // The callback lets the wait stop as soon as the program has died, instead of sitting out the
    // 60 s.
    const auto seen =
        session.screen().wait_for(target, frame_timeout, [&] { return running->alive(); });
    if (!seen) {
        // Asked before the error text is put together, to tell a program that died from one that
        // ran on without showing the colour.
        const bool ended = !running->alive();
        return std::unexpected(std::string(ended ? "ended before its first frame"
                                                 : "no frame with the awaited colour") +
                               "; standard error: " + running->failure_text());
    }
    first_frame_ms = milliseconds_between(running->started(), *seen);
    // Running cannot be copied; the move hands over the process and leaves the local object with
    // nothing to end.
    return std::move(*running);
}

// One complete run: start, wait for the colour, freeze, count, kill. The program is gone when this
// returns, so runs never overlap on the screen.
std::expected<Measurement, std::string> measure_start(Session& session, const Launch& launch,
                                                      const ColourRule& target) {
    Measurement measurement;
    auto running = start_and_wait_for(session, launch, target, measurement.first_frame_ms);
    if (!running) {
        return std::unexpected(running.error());
    }
    // Frozen, so that the tree holds still while its pages and its time are counted.
    stop_group(running->pid());
    // Read before end(), because a process that has been reaped has no CPU clock any more. Reading
    // them ahead of measure_tree() keeps the times close to the frame.
    measurement.ui_cpu_ms = cpu_milliseconds(running->pid());
    measurement.tree_cpu_ms = tree_cpu_milliseconds(running->pid());
    auto memory = measure_tree(running->pid());
    // Ended before the result is checked, so that the frozen group goes away on both paths;
    // `memory` already holds its figures.
    running->end();
    if (!memory) {
        return std::unexpected(memory.error());
    }
    measurement.memory = *memory;
    return measurement;
}

// ---------------------------------------------------------------------------------------------
// Series and their report.

struct Series {
    // One entry per kept run. The memory lists are filled together, so the same index means the
    // same run in all three.
    std::vector<double> frame_ms;
    std::vector<double> rss_mib;
    std::vector<double> anon_pss_mib;
    std::vector<double> distinct_mib;
    // Counts every failed run, including a failure of the first one, whose value would have been
    // discarded anyway.
    int failures = 0;

    // Turns bytes into MiB on entry, so the tables print these values as they are.
    void add(const Measurement& measurement) {
        frame_ms.push_back(measurement.first_frame_ms);
        if (measurement.memory) {
            rss_mib.push_back(mebibytes(measurement.memory->rss_bytes));
            anon_pss_mib.push_back(mebibytes(measurement.memory->anon_pss_bytes));
            distinct_mib.push_back(mebibytes(measurement.memory->distinct_bytes));
        }
    }
};

// Writes each successful start or site run as one row, as a record of the raw values behind the
// medians. With an empty path the file is never opened and add() does nothing.
class CsvLog {
  public:
    // Opening truncates, so a file from an earlier harness run is replaced rather than continued.
    explicit CsvLog(const std::filesystem::path& path) {
        if (!path.empty()) {
            m_file.open(path);
            m_file << "scenario,program,run,first_frame_ms,rss_mib,anon_pss_mib,distinct_mib\n";
        }
    }
    // The callers pass run 0 too, so whoever reads the file has to drop it to arrive at the
    // printed figures.
    void add(std::string_view scenario, std::string_view program, int run,
             const Measurement& measurement) {
        if (!m_file.is_open()) {
            return;
        }
        m_file << scenario << ',' << program << ',' << run << ',' << measurement.first_frame_ms;
        if (measurement.memory) {
            m_file << ',' << mebibytes(measurement.memory->rss_bytes) << ','
                   << mebibytes(measurement.memory->anon_pss_bytes) << ','
                   << mebibytes(measurement.memory->distinct_bytes);
        } else {
            // Three empty fields keep the row at the header's seven columns, as in
            // "start,floor,3,412,,,".
            m_file << ",,,";
        }
        m_file << '\n';
        // Flushed row by row, so that an interrupted harness keeps the runs it has finished.
        m_file.flush();
    }

  private:
    std::ofstream m_file;
};

struct PairedSeries {
    Series tessaryn;
    Series floor;
};

// Measures both programs once per run and returns their kept values. A failed start is counted and
// reported, and the series goes on with the next turn.
PairedSeries run_series(Session& session, std::string_view scenario, const Launch& tessaryn,
                        const Launch& floor, const ColourRule& target, int runs, CsvLog& csv) {
    PairedSeries paired;
    for (int run = 0; run < runs; ++run) {
        // Alternate which goes first, so a drift in the machine's load favours neither.
        const bool tessaryn_first = run % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            // Run 0 takes tessaryn then the floor, run 1 the floor then tessaryn. In run 1, turn 0
            // compares true with false, which selects the floor.
            const bool is_tessaryn = (turn == 0) == tessaryn_first;
            const Launch& launch = is_tessaryn ? tessaryn : floor;
            Series& series = is_tessaryn ? paired.tessaryn : paired.floor;
            auto measured = measure_start(session, launch, target);
            if (!measured) {
                ++series.failures;
                std::fprintf(stderr, "%s run %d %s: FAILED: %s\n", std::string(scenario).c_str(),
                             run, launch.program->name.c_str(), measured.error().c_str());
                continue;
            }
            std::fprintf(stderr, "%s run %d %s: first frame %.0f ms, distinct %.1f MiB%s\n",
                         std::string(scenario).c_str(), run, launch.program->name.c_str(),
                         measured->first_frame_ms,
                         measured->memory ? mebibytes(measured->memory->distinct_bytes) : 0.0,
                         run == 0 ? " (discarded)" : "");
            csv.add(scenario, launch.program->name, run, *measured);
            // Run 0 meets cold file caches and empty profiles, so it is logged but kept out of the
            // statistics.
            if (run > 0) {
                series.add(*measured);
            }
            std::this_thread::sleep_for(500ms);
        }
    }
    return paired;
}

// "median [q1, q3] (min-max)" with `decimals` digits after the point.
std::string format_summary(const std::optional<Summary>& summary, int decimals) {
    // No values, for example because every run failed, gives a dash and not a row of zeros.
    if (!summary) {
        return "-";
    }
    char text[160];
    std::snprintf(text, sizeof text, "%.*f [%.*f, %.*f] (%.*f-%.*f)", decimals, summary->median,
                  decimals, summary->q1, decimals, summary->q3, decimals, summary->min, decimals,
                  summary->max);
    return text;
}

// One table row. The ratio always has two decimals because it lies near 1, whatever the metric's
// own precision: 300 ms beside 240 ms gives 1.25 and a difference of 60.
void print_row(const char* metric, const std::vector<double>& tessaryn,
               const std::vector<double>& floor, int decimals) {
    std::printf("| %s | %s | %s | %s | %s |\n", metric,
                format_summary(summarise(tessaryn), decimals).c_str(),
                format_summary(summarise(floor), decimals).c_str(),
                format_summary(summarise(ratios(tessaryn, floor)), 2).c_str(),
                format_summary(summarise(differences(tessaryn, floor)), decimals).c_str());
}

// Prints a Markdown table to standard output; progress and failures go to standard error, so the
// report can be redirected alone.
void print_series(const char* title, const PairedSeries& paired) {
    std::printf("\n%s: %zu measured runs each (tessaryn failures %d, floor failures %d)\n\n", title,
                paired.tessaryn.frame_ms.size(), paired.tessaryn.failures, paired.floor.failures);
    std::printf(
        "| metric | tessaryn | floor | ratio tessaryn/floor (per pair) | difference (per pair) "
        "|\n|---|---|---|---|---|\n");
    print_row("first frame, ms", paired.tessaryn.frame_ms, paired.floor.frame_ms, 0);
    // The memory lists are filled together, so one of them tells whether there is anything to
    // print in the three rows.
    if (!paired.tessaryn.distinct_mib.empty()) {
        print_row("RSS of the tree, MiB", paired.tessaryn.rss_mib, paired.floor.rss_mib, 1);
        print_row("anonymous PSS of the tree, MiB", paired.tessaryn.anon_pss_mib,
                  paired.floor.anon_pss_mib, 1);
        print_row("distinct resident pages of the tree, MiB", paired.tessaryn.distinct_mib,
                  paired.floor.distinct_mib, 1);
    }
    std::printf("\nEach cell: median [25th, 75th percentile] (min-max).\n");
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------
// Idle cost: CPU time of the UI process while a static site page is shown, and its memory after
// a chain of navigations between site pages.

std::string chain_page(int step) {
    // Each page sends the browser on to the next, so the chain runs without help from the harness.
    // Step 0 is #303030 and leads to /chain/b?n=1, step 1 is #404040 and leads to /chain/a?n=2.
    // Step 200 has the end colour and no script, which stops the chain.
    const bool last = step >= navigation_count;
    const char* colour = last ? "#c04020" : (step % 2 == 0 ? "#303030" : "#404040");
    std::string body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>step " +
                       std::to_string(step) + "</title><style>html,body{margin:0;height:100%;" +
                       "background:" + colour + "}</style></head><body><h1>" +
                       std::to_string(step) + "</h1>";
    if (!last) {
        // Even steps lead to b and odd ones to a, so each navigation changes the path as well as
        // the query.
        const char* next_path = step % 2 == 0 ? "/chain/b" : "/chain/a";
        // The zero timer fires after the load event has been handled, so each page finishes
        // loading before the next navigation begins.
        body += "<script>addEventListener('load', () => setTimeout(() => location.assign('" +
                std::string(next_path) + "?n=" + std::to_string(step + 1) + "'), 0));</script>";
    }
    return body + "</body></html>\n";
}

// The step travels in the URL, so the server keeps no state between requests. "/chain/b?n=7" gives
// 7; "/" has no number and gives 0, the start of the chain. The digits must run to the end of the
// target, otherwise the result is 0 as well.
int chain_step(const e2e::SiteRequest& request) {
    const auto found = request.target.find("n=");
    if (found == std::string::npos) {
        return 0;
    }
    return parse_count(std::string_view(request.target).substr(found + 2)).value_or(0);
}

// Registers both chain paths each time, and decides what "/" shows: step 0 of the chain, or a
// still page in the site's default colour. The programs always start at "/", so this switch alone
// decides whether a start runs through the chain.
void serve_chain(e2e::Site& site, bool chain_on_root) {
    const auto handler = [](const e2e::SiteRequest& request) {
        return e2e::SiteResponse{
            200, "text/html; charset=utf-8", chain_page(chain_step(request)), {}};
    };
    site.serve("/chain/a", handler);
    site.serve("/chain/b", handler);
    if (chain_on_root) {
        site.serve("/", handler);
    } else {
        site.serve("/", e2e::colour_page("Test site", e2e::Site::default_page_colour));
    }
}

struct IdleSeries {
    // Processor time of the UI process over the idle window, as a percentage of one core; several
    // busy threads could take it above 100.
    std::vector<double> cpu_percent;
    std::vector<double> ui_rss_mib;  // while idle on the first site page
    std::vector<double> ui_rss_after_chain_mib;
    std::vector<double> distinct_after_chain_mib;
    int failures = 0;
};

// Uses two separate starts: one stays on a still page for the idle cost, the other runs through
// the chain for the memory afterwards. Values are added to the series only when their part has
// succeeded.
std::expected<void, std::string> measure_idle(Session& session, const Launch& launch,
                                              IdleSeries& series) {
    // Sets the root page itself, because the site scenario may have left the game there.
    serve_chain(session.site(), false);
    // The frame time has to go somewhere, but this scenario does not report it.
    double ignored_ms = 0;
    {
        // The enclosing block ends this program at its closing brace, before the second start uses
        // the same profile and screen.
        auto running = start_and_wait_for(session, launch, near_colour(site_colour), ignored_ms);
        if (!running) {
            return std::unexpected(running.error());
        }
        std::this_thread::sleep_for(settle_time);
        // The program is not frozen here, unlike in measure_start(): its own activity while
        // nothing happens on the page is what is being measured.
        const auto before = cpu_time(running->pid());
        const auto wall_before = Clock::now();
        std::this_thread::sleep_for(idle_window);
        const auto after = cpu_time(running->pid());
        // The time that really passed is used, since a sleep can last longer than asked for.
        const auto wall = Clock::now() - wall_before;
        const auto rss = resident_bytes(running->pid());
        if (!before || !after || !rss) {
            // Reports the first reading that failed, in the order they were taken.
            return std::unexpected(!before ? before.error() : !after ? after.error() : rss.error());
        }
        // Both durations are in seconds as double, so the quotient is a plain number: 0.02 s of
        // processor time in 10 s is 0.2 %.
        series.cpu_percent.push_back(100.0 * std::chrono::duration<double>(*after - *before) /
                                     std::chrono::duration<double>(wall));
        series.ui_rss_mib.push_back(mebibytes(*rss));
    }
    // From here "/" starts the chain, so the launch needs no other address than in the first part.
    serve_chain(session.site(), true);
    // Only the last page has this colour, so its appearance means that all navigations were made.
    auto running = start_and_wait_for(session, launch, near_colour(chain_end_colour), ignored_ms);
    // Done before the result is checked, so that a failed run also leaves the still page behind
    // for whoever starts next.
    serve_chain(session.site(), false);
    if (!running) {
        return std::unexpected(running.error());
    }
    std::this_thread::sleep_for(settle_time);
    // Frozen so that the pages do not change while the UI process and then the whole tree are
    // counted.
    stop_group(running->pid());
    const auto rss = resident_bytes(running->pid());
    const auto tree = measure_tree(running->pid());
    if (!rss || !tree) {
        return std::unexpected(!rss ? rss.error() : tree.error());
    }
    series.ui_rss_after_chain_mib.push_back(mebibytes(*rss));
    series.distinct_after_chain_mib.push_back(mebibytes(tree->distinct_bytes));
    return {};
}

// Tessaryn beside the floor loading the site directly and the floor on tessaryn's route (start
// page, probe, site), which leaves the toolkit and the engine what the route leaves tessaryn.
void print_idle(const IdleSeries& tessaryn, const IdleSeries& floor,
                const IdleSeries& floor_route) {
    // The counts are cast because the standard does not fix the exact type behind a duration's
    // count(), and %lld needs long long.
    std::printf(
        "\nIdle cost: %zu runs each (failures: tessaryn %d, floor %d, floor on the route %d); a "
        "static site page for %lld s after %lld s of settling, then a new start and %d "
        "navigations between site pages\n\n",
        tessaryn.cpu_percent.size(), tessaryn.failures, floor.failures, floor_route.failures,
        static_cast<long long>(idle_window.count()), static_cast<long long>(settle_time.count()),
        navigation_count);
    std::printf(
        "| metric | tessaryn | floor loading the site | floor on the same route |\n"
        "|---|---|---|---|\n");
    // The pointer to member selects the same list in all three series, so one call prints one
    // metric across the three programs.
    const auto row = [&](const char* metric, std::vector<double> IdleSeries::*values,
                         int decimals) {
        std::printf("| %s | %s | %s | %s |\n", metric,
                    format_summary(summarise(tessaryn.*values), decimals).c_str(),
                    format_summary(summarise(floor.*values), decimals).c_str(),
                    format_summary(summarise(floor_route.*values), decimals).c_str());
    };
    row("UI process CPU while idle, % of one core", &IdleSeries::cpu_percent, 2);
    row("UI process RSS on the first site page, MiB", &IdleSeries::ui_rss_mib, 1);
    row("UI process RSS after the navigations, MiB", &IdleSeries::ui_rss_after_chain_mib, 1);
    row("distinct resident pages of the tree after them, MiB",
        &IdleSeries::distinct_after_chain_mib, 1);
    std::printf("\nEach cell: median [25th, 75th percentile] (min-max).\n");
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------
// The site scenario: launch to the game's first frame, for tessaryn and for what a player could
// start instead, in one table; then where tessaryn's time goes, as a timeline.

// The game: a page whose script paints a canvas, so that the site's colour reaches the screen
// only once the page has run its script and its canvas has been composited.
e2e::SiteResponse game_page() {
    // The page's own background is black and the fill is the site's colour, so the probe cannot be
    // satisfied by the background alone. The canvas takes the window's inner size at the moment
    // the script runs.
    return e2e::SiteResponse{
        200,
        "text/html; charset=utf-8",
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Game</title><style>"
        "html,body{margin:0;height:100%;background:#000;overflow:hidden}canvas{display:block}"
        "</style></head><body><canvas id=\"game\"></canvas><script>\n"
        "const canvas = document.getElementById('game');\n"
        "canvas.width = innerWidth;\ncanvas.height = innerHeight;\n"
        "const context = canvas.getContext('2d');\n"
        "context.fillStyle = '#2080c0';\n"
        "context.fillRect(0, 0, canvas.width, canvas.height);\n"
        "</script></body></html>\n",
        {}};
}

struct Variant {
    std::string label;  // its name in the tables
    Launch launch;
    // Tells measure_timeline() to look for the emblem first, and run_timeline() to report on the
    // probe's connection.
    bool through_start_page = false;  // shows the start page before the game
};

// The rows of the site table; the browser's is missing when it is not installed. Tessaryn's web
// process runs in the sandbox as shipped (unless the harness's environment says otherwise), and
// once without it; the floor takes the same route with and without the sandbox, and loads the
// site directly without it.
enum VariantIndex : std::size_t {
    // Positions in the vector that site_variants() builds; the two orders must change together.
    // The browser stands last, so its absence shifts no other index, but code that uses
    // browser_direct must check the vector's size first.
    tessaryn_route,
    tessaryn_route_unsandboxed,
    floor_route_sandboxed,
    floor_route,
    floor_direct,
    browser_direct
};

// The programs of the site scenario, each with a profile of its own.
struct SitePrograms {
    // run_harness fills these by position, so the order of the members matters. The variants keep
    // pointers to them, and the struct must outlive those.
    Program tessaryn;
    Program tessaryn_unsandboxed;
    Program floor;
    Program floor_route;
    Program floor_route_sandboxed;
    Program chromium;
};

// Gives the browser a window of the size and place that the comparison needs, and its own data
// directory inside the profile, so its state stays in the work directory.
std::vector<std::string> chromium_arguments(const Program& chromium,
                                            const std::string& site_address) {
    return {"--app=" + site_address + "/",
            "--user-data-dir=" + (chromium.profile / "browser-data").string(),
            "--no-sandbox",  // refused as root otherwise
            "--disable-gpu",
            "--ignore-certificate-errors",  // its own certificate store lacks the world's authority
            "--no-first-run",
            "--no-default-browser-check",
            "--password-store=basic",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--disable-quic",
            "--window-position=0,0",
            "--window-size=" + std::to_string(config::main_window_width) + "," +
                std::to_string(config::main_window_height)};
}

using Runs = std::vector<std::optional<Measurement>>;  // one per round, empty where it failed

// The values of one kind from the kept rounds: round 0 is skipped, and so are failed rounds. Runs
// of {480, empty, 450} yield just 450, so the result can be shorter than the number of rounds.
std::vector<double> measured_values(const Runs& runs, double (*value)(const Measurement&)) {
    std::vector<double> values;
    for (std::size_t round = 1; round < runs.size(); ++round) {
        if (runs[round]) {
            values.push_back(value(*runs[round]));
        }
    }
    return values;
}

// This and the next three functions each pick one figure from a Measurement. They share one
// signature so that the table code can take them as a plain function pointer.
double first_frame_of(const Measurement& measurement) {
    return measurement.first_frame_ms;
}

double ui_cpu_of(const Measurement& measurement) {
    return measurement.ui_cpu_ms;
}

double tree_cpu_of(const Measurement& measurement) {
    return measurement.tree_cpu_ms;
}

double distinct_mib_of(const Measurement& measurement) {
    return measurement.memory ? mebibytes(measurement.memory->distinct_bytes) : 0.0;
}

// a - b for the rounds (the first discarded) in which both runs succeeded.
std::vector<double> paired_differences(const Runs& a, const Runs& b,
                                       double (*value)(const Measurement&)) {
    // Pairing by round lets load that hit both programs in a round cancel out. With a = {500, 520,
    // empty} and b = {450, empty, 440} in rounds 1 to 3, only round 1 counts, and the result is
    // {50}.
    std::vector<double> result;
    for (std::size_t round = 1; round < std::min(a.size(), b.size()); ++round) {
        if (a[round] && b[round]) {
            result.push_back(value(*a[round]) - value(*b[round]));
        }
    }
    return result;
}

// Counts round 0 as well, so a program can show one failed run although no kept value is missing.
int failures_of(const Runs& runs) {
    return static_cast<int>(std::ranges::count_if(
        runs, [](const std::optional<Measurement>& run) { return !run.has_value(); }));
}

// Returns results[variant][round]. The position carries the meaning, since paired_differences()
// compares equal rounds, so a failed run must leave a gap and not move later ones up.
std::vector<Runs> run_site_rounds(Session& session, const std::vector<Variant>& variants,
                                  int rounds, CsvLog& csv) {
    // Every slot starts empty, and a failed run simply leaves its slot that way.
    std::vector<Runs> results(variants.size(), Runs(static_cast<std::size_t>(rounds)));
    for (int round = 0; round < rounds; ++round) {
        // Each round begins with another program, so a drift in the machine's load favours none.
        for (std::size_t turn = 0; turn < variants.size(); ++turn) {
            // The starting point moves on by one each round. With six variants, round 0 begins
            // with index 0, round 1 with index 1 and round 7 with index 1 again.
            const std::size_t index = (static_cast<std::size_t>(round) + turn) % variants.size();
            const Variant& variant = variants[index];
            auto measured = measure_start(session, variant.launch, near_colour(site_colour));
            if (!measured) {
                std::fprintf(stderr, "site run %d %s: FAILED: %s\n", round, variant.label.c_str(),
                             measured.error().c_str());
                continue;
            }
            std::fprintf(stderr, "site run %d %s: game's first frame %.0f ms%s\n", round,
                         variant.label.c_str(), measured->first_frame_ms,
                         round == 0 ? " (discarded)" : "");
            // The row carries the program's short name, not the label, which is meant for the
            // printed tables.
            csv.add("site", variant.launch.program->name, round, *measured);
            results[index][static_cast<std::size_t>(round)] = *measured;
            std::this_thread::sleep_for(500ms);
        }
    }
    return results;
}

// "median [q1, q3] (min-max)" of one value over the measured rounds, and of tessaryn minus
// this program per round.
struct SiteCells {
    std::string values;
    std::string tessaryn_minus_this;
};

// Formats one variant's value and its gap to tessaryn as shipped. The sign follows the heading: a
// negative number means that tessaryn needed less. Tessaryn's own row gets a dash, as the
// difference to itself says nothing.
SiteCells site_cells(const std::vector<Runs>& results, std::size_t index,
                     double (*value)(const Measurement&), int decimals) {
    return SiteCells{format_summary(summarise(measured_values(results[index], value)), decimals),
                     index == tessaryn_route
                         ? std::string("-")
                         : format_summary(summarise(paired_differences(results[tessaryn_route],
                                                                       results[index], value)),
                                          decimals)};
}

// True when each program succeeded at least once. Round 0 counts here, so a program whose only
// success was the discarded round passes while its cells show dashes.
bool every_program_measured(const std::vector<Runs>& results) {
    return std::ranges::all_of(results, [](const Runs& runs) {
        return failures_of(runs) < static_cast<int>(runs.size());
    });
}

// Expects the results in the order of the variants, with at least the five that do not depend on
// the browser, because the lines between the tables index them by name.
void print_site_table(const std::vector<Variant>& variants, const std::vector<Runs>& results,
                      int rounds) {
    std::printf(
        "\nSite: launch -> the game's first frame (a canvas page on the local HTTPS site), %d "
        "rounds of every program in turn, the first discarded\n\n",
        rounds);
    std::printf(
        "| program | first frame, ms | tessaryn - this, per round, ms | distinct resident pages "
        "of the tree at that frame, MiB | failed runs |\n|---|---|---|---|---|\n");
    for (std::size_t index = 0; index < variants.size(); ++index) {
        const SiteCells frame = site_cells(results, index, first_frame_of, 0);
        std::printf("| %s | %s | %s | %s | %d |\n", variants[index].label.c_str(),
                    frame.values.c_str(), frame.tessaryn_minus_this.c_str(),
                    site_cells(results, index, distinct_mib_of, 1).values.c_str(),
                    failures_of(results[index]));
    }
    // Both sides run the floor without the sandbox, so what remains is the detour through the
    // start page.
    std::printf(
        "\nThe route's own cost, floor on the route - floor loading the site, per round: %s ms\n",
        format_summary(summarise(paired_differences(results[floor_route], results[floor_direct],
                                                    first_frame_of)),
                       0)
            .c_str());
    // The main table compares everything with the sandboxed tessaryn. These two differences keep
    // the sandbox setting the same on both sides, which leaves what the shell itself adds.
    std::printf(
        "Like for like, per round: tessaryn - floor on the route, both sandboxed: %s ms; both "
        "without the sandbox: %s ms\n",
        format_summary(
            summarise(paired_differences(results[tessaryn_route], results[floor_route_sandboxed],
                                         first_frame_of)),
            0)
            .c_str(),
        format_summary(summarise(paired_differences(results[tessaryn_route_unsandboxed],
                                                    results[floor_route], first_frame_of)),
                       0)
            .c_str());
    // A second table from the same runs; the processor times were read at the frame that the first
    // table reports.
    std::printf(
        "\nProcessor time spent up to that frame, ms:\n\n| program | UI process | tessaryn - "
        "this, per round | the whole tree | tessaryn - this, per round |\n|---|---|---|---|---|\n");
    for (std::size_t index = 0; index < variants.size(); ++index) {
        const SiteCells ui = site_cells(results, index, ui_cpu_of, 0);
        const SiteCells tree = site_cells(results, index, tree_cpu_of, 0);
        std::printf("| %s | %s | %s | %s | %s |\n", variants[index].label.c_str(),
                    ui.values.c_str(), ui.tessaryn_minus_this.c_str(), tree.values.c_str(),
                    tree.tessaryn_minus_this.c_str());
    }
    std::printf("\nEach cell: median [25th, 75th percentile] (min-max).\n");
    std::fflush(stdout);
}

// The site's side of the timeline: when the probe and the site's page were read by the site.
// Returns whether the page came on the probe's connection.
bool add_site_marks(const std::vector<e2e::SiteRequest>& requests, Clock::time_point started,
                    std::vector<TimelineMark>& marks) {
    // Only the first request of each kind is kept, since a repeated probe or a reload would not
    // belong to the route to the first frame.
    const e2e::SiteRequest* probe = nullptr;
    const e2e::SiteRequest* page = nullptr;
    for (const auto& request : requests) {
        if (probe == nullptr && request.path == "/api/ping") {
            probe = &request;
        }
        if (page == nullptr && request.path == "/") {
            page = &request;
        }
    }
    if (probe != nullptr) {
        marks.push_back({"probe read by the site", milliseconds_between(started, probe->received)});
    }
    if (page != nullptr) {
        marks.push_back({"site page requested, read by the site",
                         milliseconds_between(started, page->received)});
    }
    // Two requests from the same client port came over the same connection. False if either of
    // them never arrived.
    return probe != nullptr && page != nullptr && probe->remote_port == page->remote_port;
}

struct TimelineRun {
    // Times in milliseconds since the start, from three sources: the screen probe, the hook and
    // the site's request log. They are gathered source by source and not sorted by time.
    std::vector<TimelineMark> marks;
    bool page_on_probe_connection = false;
    bool hook_marked = false;  // the hook wrote marks (it loaded and found what it wraps)
};

// One start with the hook preloaded. It takes no memory or CPU figures, and its frame times stay
// out of the site table, because the hook adds work of its own.
std::expected<TimelineRun, std::string> measure_timeline(Session& session, const Variant& variant,
                                                         const std::filesystem::path& hook) {
    const ColourRule game = near_colour(site_colour);
    // Both colours have to be gone, because either may be left from the previous program and both
    // are awaited below.
    for (const ColourRule& rule : {game, ColourRule(is_emblem_violet)}) {
        if (auto clear = clear_screen(session.screen(), rule); !clear) {
            return std::unexpected(clear.error());
        }
    }
    // Must happen before the start: add_site_marks() takes the first matching request, which would
    // otherwise be one from an earlier run.
    session.site().forget_requests();
    // A copy, so the variant itself stays without the hook.
    Launch launch = variant.launch;
    launch.preload = hook;
    auto running = Running::start(session, launch);
    if (!running) {
        return std::unexpected(running.error());
    }
    TimelineRun run;
    if (variant.through_start_page) {
        // The wait also ends once the game shows, because the start page is then over and its
        // colour will not come any more. In that case the mark is missing but the run goes on.
        const auto emblem = session.screen().wait_for(is_emblem_violet, frame_timeout, [&] {
            return running->alive() && !session.screen().shows(game);
        });
        if (emblem) {
            run.marks.push_back({"start page's first frame (screen probe)",
                                 milliseconds_between(running->started(), *emblem)});
        }
    }
    const auto seen =
        session.screen().wait_for(game, frame_timeout, [&] { return running->alive(); });
    if (!seen) {
        return std::unexpected("no game frame; standard error: " + running->failure_text());
    }
    run.marks.push_back(
        {"game's first frame (screen probe)", milliseconds_between(running->started(), *seen)});
    // The hook reports through the program's standard error; the start time turns its entries into
    // the same scale as the other marks.
    const auto hooked = parse_timeline_marks(running->error_output(), running->started());
    run.marks.insert(run.marks.end(), hooked.begin(), hooked.end());
    // Judged by the hook's marks alone. The screen and the site give marks even when the library
    // was not loaded.
    run.hook_marked = !hooked.empty();
    run.page_on_probe_connection =
        add_site_marks(session.site().requests(), running->started(), run.marks);
    return run;
}

// False when some program never yielded the hook's marks: the timeline is then not worth reading.
bool run_timeline(Session& session, const std::vector<Variant>& variants,
                  const std::filesystem::path& hook, int runs) {
    // The web-engine programs only: the hook watches the toolkit and the engine's web view.
    const std::vector<std::size_t> watched{tessaryn_route, floor_route_sandboxed,
                                           tessaryn_route_unsandboxed, floor_route, floor_direct};
    // The names, the columns of the table and both counters all follow the order of `watched`, not
    // that of the variants.
    std::vector<std::string> names;
    for (const std::size_t index : watched) {
        names.push_back(variants[index].label);
    }
    TimelineTable table(names);
    std::vector<int> reused(watched.size(), 0);
    std::vector<int> hooked(watched.size(), 0);
    for (int run = 0; run < runs; ++run) {
        for (std::size_t turn = 0; turn < watched.size(); ++turn) {
            // The rotation of run_site_rounds(), applied to columns: in run 6, turn 0 takes column
            // 1 of the five.
            const std::size_t column = (static_cast<std::size_t>(run) + turn) % watched.size();
            const Variant& variant = variants[watched[column]];
            auto measured = measure_timeline(session, variant, hook);
            if (!measured) {
                std::fprintf(stderr, "timeline run %d %s: FAILED: %s\n", run, variant.label.c_str(),
                             measured.error().c_str());
                continue;
            }
            std::fprintf(stderr, "timeline run %d %s: %zu marks\n", run, variant.label.c_str(),
                         measured->marks.size());
            table.add(column, measured->marks);
            // Only a successful run is counted, so failed ones do not enter the table's number of
            // runs.
            table.count_run(column);
            reused[column] += measured->page_on_probe_connection ? 1 : 0;
            hooked[column] += measured->hook_marked ? 1 : 0;
            std::this_thread::sleep_for(500ms);
        }
    }
    table.print(
        "Timeline of the site scenario: the same programs, started again with the timeline "
        "hook preloaded (marks from the hook, the site's request log and the screen probe)");
    for (std::size_t column = 0; column < watched.size(); ++column) {
        // The variant that loads the site directly does not take the route with the probe, so it
        // gets no such line.
        if (variants[watched[column]].through_start_page) {
            std::printf("%s: the site's page came on the probe's connection in %d of its runs\n",
                        names[column].c_str(), reused[column]);
        }
    }
    std::fflush(stdout);
    // One run with marks is enough for a program; a column still at 0 makes the result false. That
    // includes a program whose every timeline run failed.
    return std::ranges::find(hooked, 0) == hooked.end();
}

// The order must match VariantIndex. Each Launch points into `programs`, so the result must not
// outlive it. An empty argument list sends the program along its own start page; the direct floor
// gets the site's address as its only argument.
std::vector<Variant> site_variants(const Options& options, const SitePrograms& programs,
                                   const std::string& site_address) {
    std::vector<Variant> variants{
        {"tessaryn (start page -> probe -> 150 ms -> site)", Launch{&programs.tessaryn, {}, {}},
         true},
        {"tessaryn, its web process without the sandbox",
         Launch{&programs.tessaryn_unsandboxed, {}, {}}, true},
        {"floor on the same route, sandboxed", Launch{&programs.floor_route_sandboxed, {}, {}},
         true},
        {"floor on the same route", Launch{&programs.floor_route, {}, {}}, true},
        {"floor loading the site directly", Launch{&programs.floor, {site_address}, {}}, false}};
    // The browser is optional, and its absence changes neither the other rows nor the exit status.
    if (std::filesystem::exists(options.chromium)) {
        variants.push_back(
            {"chromium --app, the site directly",
             Launch{&programs.chromium, chromium_arguments(programs.chromium, site_address), {}},
             false});
    } else {
        std::printf(
            "\nThe browser's row is skipped: %s is missing (install it with "
            "TESSARYN_SETUP_BENCH_BROWSER=1 bash scripts/setup.sh).\n",
            options.chromium.c_str());
    }
    return variants;
}

// ---------------------------------------------------------------------------------------------

std::expected<std::filesystem::path, std::string> work_directory(const Options& options) {
    // A directory named by the user is created if needed and used as it is, including profiles
    // from an earlier run. Without one, each harness run gets a new directory and so starts with
    // empty profiles.
    if (!options.work.empty()) {
        std::error_code error;
        std::filesystem::create_directories(options.work, error);
        if (error) {
            return std::unexpected("cannot make " + options.work.string() + ": " + error.message());
        }
        return options.work;
    }
    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char made[] = "/tmp/tessaryn-startup-XXXXXX";
    if (mkdtemp(made) == nullptr) {
        return std::unexpected(std::string("cannot make a work directory under /tmp"));
    }
    return std::filesystem::path(made);
}

// Sets everything up, then runs the chosen scenarios in a fixed order: start, site, idle. A set-up
// failure returns 1 at once. A measurement that yields nothing in the site scenario only sets the
// status, so the scenarios after it still run.
int run_harness(const Options& options) {
    auto work = work_directory(options);
    if (!work) {
        std::fprintf(stderr, "%s\n", work.error().c_str());
        return 1;
    }
    auto session = Session::open(options, *work);
    if (!session) {
        std::fprintf(stderr, "cannot set up the session: %s\n", session.error().c_str());
        return 1;
    }
    // Variants of one binary differ in profile and sandbox setting. Separate profiles keep one
    // variant from profiting from files that another has cached. These objects must live to the
    // end of the function, as the launches point to them.
    const SitePrograms programs{
        {"tessaryn", options.tessaryn, *work / "profile-tessaryn"},
        {"tessaryn-unsandboxed",
         options.tessaryn,
         *work / "profile-tessaryn-unsandboxed",
         {{"TESSARYN_WEB_SANDBOX", "0"}}},
        {"floor", options.floor, *work / "profile-floor", {{"TESSARYN_WEB_SANDBOX", "0"}}},
        {"floor-route",
         options.floor,
         *work / "profile-floor-route",
         {{"TESSARYN_WEB_SANDBOX", "0"}}},
        {"floor-route-sandboxed",
         options.floor,
         *work / "profile-floor-route-sandboxed",
         {{"TESSARYN_WEB_SANDBOX", "1"}}},
        {"chromium", options.chromium, *work / "profile-chromium"}};
    const Program& tessaryn = programs.tessaryn;
    // The start and idle scenarios' floor takes the sandbox setting of the harness's environment,
    // as tessaryn does.
    const Program floor{"floor-start", options.floor, *work / "profile-floor-start"};
    // The same binary as the floor but launched without an address, so it opens the start page and
    // goes on from there, with a profile of its own.
    const Program floor_route{"floor-start-route", options.floor,
                              *work / "profile-floor-start-route"};
    // Made before the first measurement, so that a directory that cannot be created ends the
    // harness early and not halfway through.
    for (const Program* program :
         {&programs.tessaryn, &programs.tessaryn_unsandboxed, &programs.floor,
          &programs.floor_route, &programs.floor_route_sandboxed, &programs.chromium, &floor,
          &floor_route}) {
        if (auto made = make_profile(*program); !made) {
            std::fprintf(stderr, "%s\n", made.error().c_str());
            return 1;
        }
    }
    // To standard error, so that the report stays clean; the logs and outputs of failed programs
    // are found there.
    std::fprintf(stderr, "work directory: %s\n", work->c_str());
    std::printf("tessaryn: %s\nfloor: %s\nprocessors: %u, load average at start: %s\n",
                tessaryn.binary.c_str(), floor.binary.c_str(), std::thread::hardware_concurrency(),
                e2e::read_file("/proc/loadavg").c_str());

    CsvLog csv(options.csv);
    int status = 0;  // 1 when a measurement that was asked for could not be made
    // Without a path. chromium_arguments() adds the slash itself.
    const std::string site_address = "https://" + std::string(config::site_app_host);
    if (options.start_scenario) {
        // The service is unreachable: the start page's first frame, before any probe answers.
        auto paired = run_series(*session, "start", Launch{&tessaryn, {}, {}},
                                 Launch{&floor, {}, {}}, is_emblem_violet, options.runs, csv);
        print_series("Start page, first frame (service unreachable)", paired);
    }
    // Only now, after the start scenario, does the site begin to answer. Moving this up would let
    // the probe succeed and the start page give way to the site.
    if (options.site_scenario || options.idle_scenario) {
        if (auto started = session->site().start(); !started) {
            std::fprintf(stderr, "cannot start the test site: %s\n", started.error().c_str());
            return 1;
        }
    }
    if (options.site_scenario) {
        // The root has to show the game before the first round and through the timeline runs;
        // measure_idle() later replaces it.
        session->site().serve("/", game_page());
        const auto variants = site_variants(options, programs, site_address);
        const auto results = run_site_rounds(*session, variants, options.runs, csv);
        print_site_table(variants, results, options.runs);
        // Single failures are only listed in the table. The status turns to 1 when a program has
        // no success at all.
        if (!every_program_measured(results)) {
            std::fprintf(stderr, "site: a program failed every run\n");
            status = 1;
        }
        // With --timeline-runs 0 the left side already decides, so run_timeline() is not called
        // and the status is left alone.
        if (options.timeline_runs > 0 &&
            !run_timeline(*session, variants, options.timeline_hook, options.timeline_runs)) {
            std::fprintf(stderr, "site: a program gave no timeline marks (is %s preloadable?)\n",
                         options.timeline_hook.c_str());
            status = 1;
        }
    }
    if (options.idle_scenario && options.idle_runs > 0) {
        IdleSeries tessaryn_idle;
        IdleSeries floor_idle;
        IdleSeries floor_route_idle;
        for (int run = 0; run < options.idle_runs; ++run) {
            // Each run measures the three programs in the same order, one after the other. The
            // list pairs a launch with the series that receives its values; the series are reached
            // by pointer because the pairs are temporary.
            for (const auto& [launch, series] :
                 {std::pair{Launch{&tessaryn, {}, {}}, &tessaryn_idle},
                  std::pair{Launch{&floor, {site_address}, {}}, &floor_idle},
                  std::pair{Launch{&floor_route, {}, {}}, &floor_route_idle}}) {
                // A failure must skip the line below, whose back() calls need values that this run
                // has added.
                if (auto measured = measure_idle(*session, launch, *series); !measured) {
                    ++series->failures;
                    std::fprintf(stderr, "idle run %d %s: FAILED: %s\n", run,
                                 launch.program->name.c_str(), measured.error().c_str());
                    continue;
                }
                std::fprintf(stderr, "idle run %d %s: CPU %.2f %%, RSS after chain %.1f MiB\n", run,
                             launch.program->name.c_str(), series->cpu_percent.back(),
                             series->ui_rss_after_chain_mib.back());
            }
        }
        print_idle(tessaryn_idle, floor_idle, floor_route_idle);
    }
    // Printed at both ends, so that a reader can tell whether other work on the machine grew
    // during the measurements.
    std::printf("\nload average at the end: %s", e2e::read_file("/proc/loadavg").c_str());
    return status;
}

}  // namespace
}  // namespace tessaryn::bench

// The exit status is 2 for a bad command line, 77 when the private world cannot be entered, 1 for
// a failed set-up or a site measurement without result, and otherwise 0.
int main(int argc, char** argv) {
    using namespace tessaryn;
    // Parsed before anything is set up, so a mistyped flag is reported even where the world could
    // not be entered.
    auto options = bench::parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "%s\n%s", options.error().c_str(), bench::usage.data());
        return 2;
    }
    // Before any thread exists: a multi-threaded process cannot enter a new mount namespace.
    const auto& world = e2e::enter_private_world();
    if (!world) {
        std::fprintf(stderr, "skipped: %s\n", world.error().c_str());
        return bench::skip_status;
    }
    // Orphaned web-engine helpers come to us to be reaped.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The test site writes to connections that the web engine may close at any moment.
    std::signal(SIGPIPE, SIG_IGN);
    // The Session lives inside this call, so the site, the bus and the display have been taken
    // down before the world's files are removed.
    const int status = bench::run_harness(*options);
    e2e::remove_world_files();
    return status;
}
