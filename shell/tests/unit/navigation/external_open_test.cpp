/*
 * Checks that an address is handed to the right desktop launcher, that the launcher starts
 * detached with clean signals and descriptors, and that WSL is told apart from plain Linux. The
 * hand-off cases put shell scripts on a private PATH; each script writes down what it received,
 * and the test reads those records afterwards. Since the launchers are not children of the test, a
 * LauncherTracker must exist before the start and be waited on before any record is read. Host
 * detection runs against a temporary directory that stands in for the file system root.
 */
#include "navigation/external_open.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/print_to.h"
#include "support/scoped_environment.h"
#include "support/temporary_directory.h"

namespace tessaryn {
namespace {

namespace fs = std::filesystem;

// The hand-off cases look for a record of each name listed here, so a launcher left out of the
// list could run unnoticed.
const std::vector<std::string> all_launchers = {"powershell.exe", "xdg-open", "gio", "gnome-open",
                                                "kde-open"};

using TempDir = test::TemporaryDirectory;

// Creates the parent directories as well, which callers rely on for nested paths such as
// proc/sys/kernel/osrelease and for a bin directory they have not made themselves.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Gives nullopt for a file that cannot be opened and an empty list for an empty one. The
// difference matters: a missing record means that the launcher did not run.
std::optional<std::vector<std::string>> read_lines(const fs::path& path) {
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// NotExecutable puts a file on PATH that is found but cannot be run, which gives a different error
// from Absent.
enum class Presence { Absent, Executable, NotExecutable };

// A launcher stand-in on PATH: records its arguments (one per line), the two WSL variables, and
// its /proc stat line in <records>/<name>.*, then fails as a launcher that finds no browser would.
void install_stand_in(const fs::path& bin, const fs::path& records, const std::string& name,
                      Presence presence) {
    if (presence == Presence::Absent) {
        return;
    }
    const char* body = R"(
printf '%s\n' "$@" > "$r.args"
printf '%s\n' "${TESSARYN_OPEN_TARGET-(unset)}" "${WSLENV-(unset)}" > "$r.env"
read -r stat < /proc/$$/stat
printf '%s\n' "$stat" > "$r.stat"
exit 3
)";
    // The path is placed between single quotes in the script, so it must not contain one.
    std::string script = "#!/bin/sh\nr='" + (records / name).string() + "'" + body;
    fs::path file = bin / name;
    write_file(file, script);
    // Without any execute bit the start fails with permission denied instead of no such file.
    fs::permissions(file, presence == Presence::Executable
                              ? fs::perms::owner_all
                              : fs::perms::owner_read | fs::perms::owner_write);
}

// Detached launchers are not our children, so we cannot wait for them. Instead each one inherits
// the write end of this pipe and holds it until it exits: end of file means all have finished.
class LauncherTracker {
  public:
    LauncherTracker() {
        // Both ends are created close-on-exec and the write end then loses the flag, so a started
        // launcher inherits the write end alone.
        std::array<int, 2> fds{};
        if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        m_read = fds[0];
        m_write = fds[1];
        ::fcntl(m_write, F_SETFD, 0);
    }
    // A copy would close the same descriptors a second time.
    LauncherTracker(const LauncherTracker&) = delete;
    LauncherTracker& operator=(const LauncherTracker&) = delete;
    ~LauncherTracker() {
        close_write_end();
        ::close(m_read);
    }

    // A generous limit only so that a broken start cannot hang the suite.
    void wait_until_launchers_exit() {
        // Our own write end has to go first: while it is open the pipe never reaches end of file.
        // A launcher started after this call is no longer tracked.
        close_write_end();
        pollfd watched{m_read, POLLIN, 0};
        while (true) {
            // The limit is 30 seconds for each poll, so a wait interrupted by a signal starts
            // again with the full time.
            int ready = ::poll(&watched, 1, 30'000);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            // A hang-up counts as ready even though only POLLIN is asked for. A failure here
            // leaves this function, not the test that called it.
            ASSERT_EQ(ready, 1) << "a started launcher did not exit";
            char byte = 0;
            // Zero is the end of file that is waited for; a byte written by a launcher would only
            // send the loop round again.
            if (::read(m_read, &byte, 1) <= 0) {
                return;
            }
        }
    }

  private:
    // May be called twice, by the wait and then by the destructor: the -1 keeps a descriptor
    // number that has since been reused from being closed.
    void close_write_end() {
        if (m_write >= 0) {
            ::close(m_write);
            m_write = -1;
        }
    }
    int m_read = -1;
    int m_write = -1;
};

// The names become part of the test names, so within a suite they must be unique and made of
// letters, digits and underscores.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& row) {
    return row.param.name;
}

void expect_no_child_left() {
    // Cleared so that an ECHILD from an earlier call cannot satisfy the check below.
    errno = 0;
    // With WNOHANG a child still running gives 0 and one that has exited but was not reaped gives
    // its process id; -1 with ECHILD means that there is none.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "a child of the test process is left behind";
}

// The launcher must lead its own session and process group and must not be our child.
void expect_detached(const fs::path& stat_file) {
    auto lines = read_lines(stat_file);
    ASSERT_TRUE(lines && !lines->empty()) << stat_file;
    const std::string& stat = lines->front();
    // The second field is the command name in brackets, which may itself hold spaces or brackets.
    // Cutting from the first space to the last closing bracket removes it: "42 (gio) S 1 42 42"
    // becomes "42 S 1 42 42", which reads as pid, state, parent, group and session.
    std::istringstream fields(stat.substr(0, stat.find(' ')) + stat.substr(stat.rfind(')') + 1));
    long pid = 0, parent = 0, group = 0, session = 0;
    char state = 0;
    fields >> pid >> state >> parent >> group >> session;
    EXPECT_NE(parent, ::getpid()) << stat;
    EXPECT_EQ(group, pid) << stat;
    EXPECT_EQ(session, pid) << stat;
}

// ---- The hand-off through stand-in launchers -------------------------------------------------

struct HandOffCase {
    const char* name;
    HostKind host;
    // A launcher that is not named here is absent.
    std::map<std::string, Presence> installed;
    std::string url;
    std::optional<std::errc> error;  // nullopt: success
    // The launcher that ran and the arguments it received; none when nothing ran.
    std::optional<std::pair<std::string, std::vector<std::string>>> run;
};

using test::PrintTo;

class HandOffTest : public ::testing::TestWithParam<HandOffCase> {};

// The order of trial is xdg-open, gio, gnome-open, kde-open, and the last error is the one
// reported. In LastFailureWinsOverEarlierOnes the first two are refused for lack of permission,
// but kde-open is missing, so the result is no such file. A target with a leading dash gets "./"
// in front so that it is not read as an option; kde-open has "--" for that. The NUL case passes
// the length 27 because a plain literal would end at the NUL and leave a valid address.
const HandOffCase hand_off_cases[] = {
    {"OnlyXdgOpenRunsWhenAllArePresent",
     HostKind::Linux,
     {{"xdg-open", Presence::Executable},
      {"gio", Presence::Executable},
      {"gnome-open", Presence::Executable},
      {"kde-open", Presence::Executable}},
     "https://example.org/a b?c=d&e;f",
     std::nullopt,
     {{"xdg-open", {"https://example.org/a b?c=d&e;f"}}}},
    {"GioOpenWithoutXdgOpen",
     HostKind::Linux,
     {{"gio", Presence::Executable},
      {"gnome-open", Presence::Executable},
      {"kde-open", Presence::Executable}},
     "https://example.org/",
     std::nullopt,
     {{"gio", {"open", "https://example.org/"}}}},
    {"GnomeOpenThird",
     HostKind::Linux,
     {{"gnome-open", Presence::Executable}, {"kde-open", Presence::Executable}},
     "https://example.org/",
     std::nullopt,
     {{"gnome-open", {"https://example.org/"}}}},
    {"KdeOpenLastAfterDoubleDash",
     HostKind::Linux,
     {{"kde-open", Presence::Executable}},
     "https://example.org/",
     std::nullopt,
     {{"kde-open", {"--", "https://example.org/"}}}},
    {"NoneInstalledGivesTheKdeOpenError",
     HostKind::Linux,
     {},
     "https://example.org/",
     std::errc::no_such_file_or_directory,
     std::nullopt},
    {"LastFailureWinsOverEarlierOnes",
     HostKind::Linux,
     {{"xdg-open", Presence::NotExecutable}, {"gio", Presence::NotExecutable}},
     "https://example.org/",
     std::errc::no_such_file_or_directory,
     std::nullopt},
    {"NotExecutableKdeOpenGivesPermissionDenied",
     HostKind::Linux,
     {{"kde-open", Presence::NotExecutable}},
     "https://example.org/",
     std::errc::permission_denied,
     std::nullopt},
    {"LeadingDashForXdgOpen",
     HostKind::Linux,
     {{"xdg-open", Presence::Executable}},
     "-h",
     std::nullopt,
     {{"xdg-open", {"./-h"}}}},
    {"LeadingDashForGio",
     HostKind::Linux,
     {{"gio", Presence::Executable}},
     "-h",
     std::nullopt,
     {{"gio", {"open", "./-h"}}}},
    {"LeadingDashForGnomeOpen",
     HostKind::Linux,
     {{"gnome-open", Presence::Executable}},
     "-h",
     std::nullopt,
     {{"gnome-open", {"./-h"}}}},
    {"LeadingDashUnchangedForKdeOpen",
     HostKind::Linux,
     {{"kde-open", Presence::Executable}},
     "-h",
     std::nullopt,
     {{"kde-open", {"--", "-h"}}}},
    {"PowerShellIgnoredOutsideWsl",
     HostKind::Linux,
     {{"powershell.exe", Presence::Executable}, {"xdg-open", Presence::Executable}},
     "https://example.org/",
     std::nullopt,
     {{"xdg-open", {"https://example.org/"}}}},
    {"WslFallsBackToXdgOpenWithoutPowerShell",
     HostKind::Wsl,
     {{"xdg-open", Presence::Executable}},
     "https://example.org/",
     std::nullopt,
     {{"xdg-open", {"https://example.org/"}}}},
    {"NulByteStartsNothing",
     HostKind::Linux,
     {{"xdg-open", Presence::Executable}, {"kde-open", Presence::Executable}},
     std::string("https://example.org/\0--evil", 27),
     std::errc::invalid_argument,
     std::nullopt},
};

TEST_P(HandOffTest, StartsTheRightLauncher) {
    const HandOffCase& row = GetParam();
    TempDir temp;
    fs::path bin = temp.path() / "bin";
    fs::path records = temp.path() / "records";
    fs::create_directories(bin);
    fs::create_directories(records);
    for (const auto& [name, presence] : row.installed) {
        install_stand_in(bin, records, name, presence);
    }
    test::ScopedEnvironment environment;
    // Replaces PATH entirely, so launchers installed on the machine cannot be found.
    environment.set("PATH", bin.string());
    environment.unset(std::string(wsl_target_variable));
    environment.unset("WSLENV");

    LauncherTracker tracker;
    auto result = tarayiciya_ver(row.url, row.host);
    tracker.wait_until_launchers_exit();

    if (row.error) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), *row.error) << result.error().message();
    } else {
        // The streamed part is evaluated only when the check fails, so error() is not called on a
        // result that holds a value.
        EXPECT_TRUE(result.has_value()) << result.error().message();
    }
    // Looks at the others too, since a fallback that ran after a successful start would open the
    // address twice.
    for (const std::string& launcher : all_launchers) {
        auto arguments = read_lines(records / (launcher + ".args"));
        if (row.run && row.run->first == launcher) {
            EXPECT_EQ(arguments, row.run->second) << launcher;
            // The WSL variables belong to the PowerShell launch only.
            EXPECT_EQ(read_lines(records / (launcher + ".env")),
                      (std::vector<std::string>{"(unset)", "(unset)"}));
            expect_detached(records / (launcher + ".stat"));
        } else {
            EXPECT_FALSE(arguments.has_value()) << launcher << " ran but should not have";
        }
    }
    expect_no_child_left();
}

INSTANTIATE_TEST_SUITE_P(Launchers, HandOffTest, ::testing::ValuesIn(hand_off_cases),
                         case_name<HandOffCase>);

// ---- The WSL launch ----------------------------------------------------------------------

TEST(WslLaunch, CarriesTheTargetInAVariableListedFirstInWslenv) {
    struct Row {
        const char* name;
        std::optional<std::string> inherited;
        std::string expected;
    };
    // WSLENV is a list separated by colons that names the variables passed between WSL and
    // Windows. The target goes in front of what was inherited, and an unset or empty value must
    // not leave a stray colon behind.
    const Row rows[] = {
        {"unset", std::nullopt, "TESSARYN_OPEN_TARGET"},
        {"empty", "", "TESSARYN_OPEN_TARGET"},
        {"inherited", "USERPROFILE/p:GOPATH/l", "TESSARYN_OPEN_TARGET:USERPROFILE/p:GOPATH/l"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir temp;
        fs::path bin = temp.path() / "bin";
        fs::path records = temp.path() / "records";
        fs::create_directories(records);
        install_stand_in(bin, records, "powershell.exe", Presence::Executable);
        install_stand_in(bin, records, "xdg-open", Presence::Executable);
        test::ScopedEnvironment environment;
        environment.set("PATH", bin.string());
        environment.unset(std::string(wsl_target_variable));
        environment.set_or_unset("WSLENV", row.inherited);

        LauncherTracker tracker;
        auto result = tarayiciya_ver("https://example.org/x?y=1", HostKind::Wsl);
        tracker.wait_until_launchers_exit();

        EXPECT_TRUE(result.has_value());
        auto arguments = read_lines(records / "powershell.exe.args");
        ASSERT_TRUE(arguments.has_value());
        // The record has one line per argument, so the count of four also requires a script
        // without line feeds. It must hold before the elements are indexed.
        ASSERT_EQ(arguments->size(), 4u);
        EXPECT_EQ((*arguments)[0], "-NoProfile");
        EXPECT_EQ((*arguments)[1], "-NonInteractive");
        EXPECT_EQ((*arguments)[2], "-Command");
        // The URL never appears in the script, only the variable that carries it.
        EXPECT_NE((*arguments)[3].find("$env:TESSARYN_OPEN_TARGET"), std::string::npos);
        EXPECT_EQ((*arguments)[3].find("example.org"), std::string::npos);
        EXPECT_EQ(read_lines(records / "powershell.exe.env"),
                  (std::vector<std::string>{"https://example.org/x?y=1", row.expected}));
        EXPECT_FALSE(read_lines(records / "xdg-open.args").has_value());
        expect_detached(records / "powershell.exe.stat");
        expect_no_child_left();
    }
}

// ---- What the launcher process starts with -----------------------------------------------

// Ignores SIGPIPE (as the program does) and blocks SIGUSR1 on this thread until destroyed.
class ScopedSignalState {
  public:
    // The launcher would inherit both settings through fork and exec unless the start resets them,
    // which is what the test using this class looks for.
    ScopedSignalState() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &m_old_pipe);
        sigset_t blocked;
        ::sigemptyset(&blocked);
        ::sigaddset(&blocked, SIGUSR1);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &m_old_mask);
    }
    // A copy would restore the old state a second time, perhaps after something else had changed
    // it.
    ScopedSignalState(const ScopedSignalState&) = delete;
    ScopedSignalState& operator=(const ScopedSignalState&) = delete;
    ~ScopedSignalState() {
        ::pthread_sigmask(SIG_SETMASK, &m_old_mask, nullptr);
        ::sigaction(SIGPIPE, &m_old_pipe, nullptr);
    }

  private:
    struct sigaction m_old_pipe {};
    sigset_t m_old_mask{};
};

// The hexadecimal signal set of a /proc/<pid>/status line such as "SigBlk:\t0000000000001000".
std::optional<unsigned long long> signal_set(const std::vector<std::string>& status,
                                             std::string_view field) {
    for (const std::string& line : status) {
        // The colon must follow the name directly, so a field that merely begins with the same
        // letters does not match. The length is checked before the character is read.
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            // The conversion skips the tab before the digits. Signal n is bit n - 1, so
            // 0000000000001000 is the set that holds just signal 13, SIGPIPE on Linux.
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
        }
    }
    return std::nullopt;
}

// Launchers that are programs rather than shell scripts (a shell resets the signal mask itself):
// cp copies its own /proc status, find lists its own descriptors ("number target" per line).
TEST(DetachedStart, LauncherGetsNullStreamsDefaultSignalsAndOnlyInheritableDescriptors) {
    TempDir temp;
    const fs::path status = temp.path() / "status";
    const fs::path descriptors = temp.path() / "descriptors";
    // Canonical, as /proc gives the targets.
    const fs::path inherited_marker = fs::canonical(temp.path()) / "inherited";
    const fs::path private_marker = fs::canonical(temp.path()) / "private";
    write_file(inherited_marker, "");
    write_file(private_marker, "");
    // Opened without O_CLOEXEC, so it must reach the launcher under the same number; the next one
    // has the flag and must not.
    const int inherited = ::open(inherited_marker.c_str(), O_RDONLY);
    const int kept_private = ::open(private_marker.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(inherited, 0);
    ASSERT_GE(kept_private, 0);

    {
        // The signal state is changed before the starts and lasts until both launchers have
        // exited, as the tracker is waited on inside this block.
        ScopedSignalState signals;
        LauncherTracker tracker;
        // /proc/self is resolved by cp itself, so the copy describes the launched process and not
        // the test.
        auto copied = start_detached(Launcher{"cp", {"/proc/self/status", status.string()}, {}});
        // The list goes to a file through -fprintf because standard output is expected to be
        // /dev/null. The format writes the descriptor's number and the target of its link.
        auto listed = start_detached(Launcher{
            "find",
            {"/proc/self/fd/", "-mindepth", "1", "-fprintf", descriptors.string(), "%f %l\\n"},
            {}});
        tracker.wait_until_launchers_exit();
        EXPECT_TRUE(copied.has_value()) << copied.error().message();
        EXPECT_TRUE(listed.has_value()) << listed.error().message();
    }
    ::close(inherited);
    ::close(kept_private);

    auto status_lines = read_lines(status);
    ASSERT_TRUE(status_lines.has_value());
    // A missing SigBlk line fails here as well, since an empty optional is not equal to 0.
    EXPECT_EQ(signal_set(*status_lines, "SigBlk"), 0u) << "a signal stays blocked";
    auto ignored = signal_set(*status_lines, "SigIgn");
    ASSERT_TRUE(ignored.has_value());
    // Tests the bit of SIGPIPE alone, as the test process may itself have been started with other
    // signals ignored.
    EXPECT_EQ(*ignored & (1ull << (SIGPIPE - 1)), 0u) << "SIGPIPE stays ignored";

    auto fd_lines = read_lines(descriptors);
    ASSERT_TRUE(fd_lines.has_value());
    // Looks for single lines instead of comparing the whole list, which also holds the tracker's
    // pipe and whatever find opened for itself.
    auto has = [&](const std::string& line) {
        return std::find(fd_lines->begin(), fd_lines->end(), line) != fd_lines->end();
    };
    EXPECT_TRUE(has("0 /dev/null"));
    EXPECT_TRUE(has("1 /dev/null"));
    EXPECT_TRUE(has("2 /dev/null"));
    EXPECT_TRUE(has(std::to_string(inherited) + " " + inherited_marker.string()));
    // Searched by target and not by number, because find may have been given the same number for a
    // file of its own.
    for (const std::string& line : *fd_lines) {
        EXPECT_FALSE(line.ends_with(" " + private_marker.string())) << line;
    }
    expect_no_child_left();
}

// ---- Host detection ----------------------------------------------------------------------

struct HostCase {
    const char* name;
    std::map<std::string, std::string> files;  // relative to the probed root
    HostKind expected;
};

class HostDetectionTest : public ::testing::TestWithParam<HostCase> {};

const char* const wsl2_release = "5.15.153.1-microsoft-standard-WSL2\n";
const char* const debian_release = "6.1.0-18-amd64\n";

// The word microsoft counts in any case, in the kernel release or, if that is unreadable or says
// nothing, in proc/version. Signs of Docker then overrule it: a .dockerenv file or a docker path
// in the cgroup file is enough. WslInDockerByCgroup has a WSL2 release and the path
// /docker/0123abcd, so it is Linux; with /init.scope in its place the host stays Wsl.
const HostCase host_cases[] = {
    {"Wsl2Release", {{"proc/sys/kernel/osrelease", wsl2_release}}, HostKind::Wsl},
    {"Wsl1ReleaseInCapitals",
     {{"proc/sys/kernel/osrelease", "4.4.0-19041-Microsoft\n"}},
     HostKind::Wsl},
    {"VersionWhenReleaseUnreadable",
     {{"proc/version", "Linux version 4.4.0-19041-Microsoft (Microsoft@Microsoft.com)\n"}},
     HostKind::Wsl},
    {"VersionWhenReleaseSaysNothing",
     {{"proc/sys/kernel/osrelease", debian_release},
      {"proc/version", "Linux version 5.15 (oe-user@MICROSOFT.com)\n"}},
     HostKind::Wsl},
    {"PlainLinux",
     {{"proc/sys/kernel/osrelease", debian_release},
      {"proc/version", "Linux version 6.1.0-18-amd64 (debian-kernel@lists.debian.org)\n"}},
     HostKind::Linux},
    {"NothingReadable", {}, HostKind::Linux},
    {"WslInDockerByDockerenv",
     {{"proc/sys/kernel/osrelease", wsl2_release}, {".dockerenv", ""}},
     HostKind::Linux},
    {"WslInDockerByCgroup",
     {{"proc/sys/kernel/osrelease", wsl2_release},
      {"proc/self/cgroup", "12:cpuset:/docker/0123abcd\n"}},
     HostKind::Linux},
    {"WslWithOtherCgroup",
     {{"proc/sys/kernel/osrelease", wsl2_release}, {"proc/self/cgroup", "0::/init.scope\n"}},
     HostKind::Wsl},
};

TEST_P(HostDetectionTest, Detects) {
    const HostCase& row = GetParam();
    // Files that a row does not name are missing under this root, so the machine's own /proc has
    // no influence on the result.
    TempDir root;
    for (const auto& [relative, text] : row.files) {
        write_file(root.path() / relative, text);
    }
    EXPECT_EQ(detect_host(root.path()), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostDetectionTest, ::testing::ValuesIn(host_cases),
                         case_name<HostCase>);

}  // namespace
}  // namespace tessaryn
