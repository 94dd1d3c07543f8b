/*
 * Starts child programs with posix_spawn, follows each one to its end, and reads facts about
 * running processes from /proc. Process::spawn finds the program on the child's own PATH, puts the
 * child at the head of a new process group and points its output at files. The end of a child is
 * learned in reap alone, which stores the status once; waiting, signalling and killing all consult
 * that stored status, so a pid is not used again after it has been reaped. The /proc readers work
 * on any pid and report a vanished process as an empty or negative result. wait_until is the
 * polling loop behind the timed waits.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <utility>

namespace tessaryn::e2e {

namespace {

using namespace std::chrono_literals;

std::string errno_text(int error) {
    return std::strerror(error);
}

// stat follows symbolic links, so a link to a program counts. The regular-file test is needed
// because a directory that may be searched also passes access with X_OK.
bool is_executable_file(const std::filesystem::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The child's own PATH decides which program runs, as it would for a shell started with that
// environment; posix_spawnp would search the test program's PATH instead.
std::expected<std::string, std::string> resolve_program(const std::string& program,
                                                        const Environment& environment) {
    // A name with a slash is taken as a path and skips the search. It is not checked here, so a
    // missing file shows up later as the error of posix_spawn.
    if (program.find('/') != std::string::npos) {
        return program;
    }
    // The fallback applies only when PATH is unset. A PATH set to the empty text yields no
    // entries, and the lookup then fails.
    const std::string search = environment.get("PATH").value_or("/usr/bin:/bin");
    std::istringstream entries(search);
    for (std::string directory; std::getline(entries, directory, ':');) {
        // An empty entry stands for the current directory: "/a::/b" tries /a/program, ./program
        // and /b/program in that order, and the first executable file wins.
        const std::filesystem::path candidate =
            std::filesystem::path(directory.empty() ? "." : directory) / program;
        if (is_executable_file(candidate)) {
            return candidate.string();
        }
    }
    return std::unexpected("program not found on PATH " + search + ": " + program);
}

// Owns the posix_spawn attribute and file-action objects.
class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawnattr_init(&m_attributes);
        posix_spawn_file_actions_init(&m_actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    // A copy would make two destructors destroy the same attribute and action objects.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t* attributes() { return &m_attributes; }
    posix_spawn_file_actions_t* actions() { return &m_actions; }

  private:
    posix_spawnattr_t m_attributes{};
    posix_spawn_file_actions_t m_actions{};
};

// Only records the open; it takes place in the child during the spawn. The path text is copied by
// addopen, so the local string may end with this function. O_TRUNC empties a file left by an
// earlier run at the same path.
void redirect(SpawnSetup& setup, int fd, const std::filesystem::path& path) {
    const std::string target = path.empty() ? "/dev/null" : path.string();
    posix_spawn_file_actions_addopen(setup.actions(), fd, target.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

// Builds the null-terminated pointer array that posix_spawn expects. The pointers lead into the
// given strings, so the vector must outlive the result and must not be changed while the result is
// in use.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Expects the status of a child that has ended. reap does not ask waitpid for stopped children, so
// whatever was not signalled has exited.
ExitStatus decode(int wait_status) {
    if (WIFSIGNALED(wait_status)) {
        return {EndKind::Signalled, WTERMSIG(wait_status)};
    }
    return {EndKind::Exited, WEXITSTATUS(wait_status)};
}

// The fields of /proc/<pid>/stat after the command name, from the state on; nothing once the
// process is gone. The command name may hold spaces and parentheses; the fields after its last
// ')' do not.
std::optional<std::string> stat_fields_after_name(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // Searching from the end copes with a name that holds a parenthesis: "12 (a) b) S 1" gives " S
    // 1". The result keeps the leading space, and process_state counts on it.
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) {
        return std::nullopt;
    }
    return stat.substr(name_end + 1);
}

}  // namespace

void Environment::set(std::string name, std::string value) {
    m_values.insert_or_assign(std::move(name), std::move(value));
}

void Environment::unset(std::string_view name) {
    if (const auto found = m_values.find(name); found != m_values.end()) {
        m_values.erase(found);
    }
}

std::optional<std::string> Environment::get(std::string_view name) const {
    if (const auto found = m_values.find(name); found != m_values.end()) {
        return found->second;
    }
    return std::nullopt;
}

std::vector<std::string> Environment::entries() const {
    std::vector<std::string> entries;
    // The map is sorted by name and holds a name once, so the child gets its entries in a fixed
    // order without duplicates.
    for (const auto& [name, value] : m_values) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

std::string describe(const ExitStatus& status) {
    // Signal 0 in this text means that the child is gone but its real status could not be
    // collected; see reap.
    if (status.kind == EndKind::Signalled) {
        return "killed by signal " + std::to_string(status.value) + " (" + strsignal(status.value) +
               ")";
    }
    return "exit status " + std::to_string(status.value);
}

// Failures of the lookup and of the start come back as text, and no Process exists then. On
// success the returned object owns the child and kills it when destroyed.
std::expected<Process, std::string> Process::spawn(const SpawnOptions& options) {
    if (options.argv.empty()) {
        return std::unexpected("nothing to spawn: empty argument list");
    }
    auto program = resolve_program(options.argv.front(), options.environment);
    if (!program) {
        return std::unexpected(program.error());
    }

    SpawnSetup setup;
    // A group of its own, so that the child's helpers (web processes) can be ended together.
    posix_spawnattr_setpgroup(setup.attributes(), 0);
    // A spawned child inherits the signal mask and ignored signals of its parent. Clearing the
    // mask and resetting SIGPIPE gives it a plain start whatever the test program has set.
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    posix_spawnattr_setsigmask(setup.attributes(), &no_signals);
    posix_spawnattr_setsigdefault(setup.attributes(), &default_signals);
    // posix_spawn ignores an attribute whose flag is not named here, so a new attribute above
    // needs its flag as well.
    posix_spawnattr_setflags(
        setup.attributes(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Reading standard input gives the child end of file at once, so it cannot wait for or consume
    // the test program's input.
    posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
    redirect(setup, 1, options.stdout_path);
    redirect(setup, 2, options.stderr_path);

    // posix_spawn wants pointers to non-const characters while the options are const, hence the
    // copies. Both vectors must live until the call returns, since argv and envp point into them.
    std::vector<std::string> arguments = options.argv;
    std::vector<std::string> environment = options.environment.entries();
    auto argv = c_strings(arguments);
    auto envp = c_strings(environment);
    pid_t pid = -1;
    // The error number is the return value, not errno. The resolved path selects the file to run,
    // while argv[0] stays as the caller wrote it.
    const int error = posix_spawn(&pid, program->c_str(), setup.actions(), setup.attributes(),
                                  argv.data(), envp.data());
    if (error != 0) {
        return std::unexpected("cannot start " + *program + ": " + errno_text(error));
    }
    return Process(pid, options.stdout_path, options.stderr_path);
}

Process::Process(pid_t pid, std::filesystem::path stdout_path, std::filesystem::path stderr_path)
    : m_pid(pid), m_stdout_path(std::move(stdout_path)), m_stderr_path(std::move(stderr_path)) {}

// The source gives up its pid, so its destructor finds nothing to kill and the child has one
// owner.
Process::Process(Process&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_status(other.m_status),
      m_stdout_path(std::move(other.m_stdout_path)),
      m_stderr_path(std::move(other.m_stderr_path)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The child held so far must be ended before its pid is overwritten; afterwards nothing
        // could reach it.
        kill_group();
        m_pid = std::exchange(other.m_pid, -1);
        m_status = other.m_status;
        m_stdout_path = std::move(other.m_stdout_path);
        m_stderr_path = std::move(other.m_stderr_path);
    }
    return *this;
}

Process::~Process() {
    kill_group();
}

std::string Process::read_stdout() const {
    return read_file(m_stdout_path);
}

std::string Process::read_stderr() const {
    return read_file(m_stderr_path);
}

// Returns true when there is nothing left to wait for, which includes an object without a process.
// The status is kept because waitpid hands it out only once.
bool Process::reap(int wait_flags) {
    if (m_pid <= 0 || m_status) {
        return true;
    }
    int wait_status = 0;
    // With WNOHANG waitpid returns 0 while the child still runs, which ends in the false at the
    // bottom.
    const pid_t ended = waitpid(m_pid, &wait_status, wait_flags);
    if (ended == m_pid) {
        m_status = decode(wait_status);
        return true;
    }
    // ECHILD: someone else reaped it; count it as gone so nothing waits forever.
    if (ended == -1 && errno == ECHILD) {
        // Signal 0 marks an unknown end. Because the kind is Signalled, exited_with is false for
        // any code, so a lost status cannot pass as success.
        m_status = ExitStatus{EndKind::Signalled, 0};
        return true;
    }
    return false;
}

bool Process::running() {
    return !reap(WNOHANG);
}

std::expected<ExitStatus, std::string> Process::wait_for_exit(std::chrono::milliseconds timeout) {
    // running() is also false for an object without a process, which would leave no status to
    // return below.
    if (m_pid <= 0) {
        return std::unexpected("no process");
    }
    // With a valid pid, running() turns false only after reap has stored a status, so the
    // dereference at the end finds one. A timeout of zero still checks once.
    if (!wait_until([this] { return !running(); }, timeout)) {
        return std::unexpected("process " + std::to_string(m_pid) + " still runs after " +
                               std::to_string(timeout.count()) + " ms");
    }
    return *m_status;
}

void Process::send_signal(int signal) const {
    // A reaped pid may already belong to another process, so nothing is sent then. The signal goes
    // to the child alone, not to its group.
    if (m_pid > 0 && !m_status) {
        kill(m_pid, signal);
    }
}

void Process::kill_group() {
    if (m_pid <= 0 || m_status) {
        return;
    }
    // Only while the leader is unreaped is the group id certainly still ours.
    killpg(m_pid, SIGKILL);
    // Blocks until the leader is gone. The wait is expected to be short, since SIGKILL cannot be
    // caught or ignored.
    reap(0);
}

// The Process is local, so on a timeout its destructor kills the helper and its group before the
// caller sees the error.
std::expected<ExitStatus, std::string> run_to_end(const SpawnOptions& options,
                                                  std::chrono::milliseconds timeout) {
    auto process = Process::spawn(options);
    if (!process) {
        return std::unexpected(process.error());
    }
    auto status = process->wait_for_exit(timeout);
    if (!status) {
        return std::unexpected(options.argv.front() + ": " + status.error());
    }
    return *status;
}

// Takes one pass over /proc to map parents to children, then walks down from the ancestor with a
// stack. With 20 and 30 below 10, and 40 below 20, the result for 10 is 20, 30, 40. The ancestor
// itself is not included, and a process whose parent has ended hangs elsewhere in the tree and is
// not found.
std::vector<pid_t> descendants(pid_t ancestor) {
    std::multimap<pid_t, pid_t> children_of;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Process directories are the entries of /proc whose names are digits only; the others
        // would make stoi throw.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = std::stoi(name);
        // A process may end between the listing and this read; it is then left out.
        if (const auto parent = parent_of(pid)) {
            children_of.emplace(*parent, pid);
        }
    }
    std::vector<pid_t> found;
    std::vector<pid_t> pending{ancestor};
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        const auto [first, last] = children_of.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            found.push_back(it->second);
            pending.push_back(it->second);
        }
    }
    return found;
}

std::optional<pid_t> parent_of(pid_t pid) {
    const auto after_name = stat_fields_after_name(pid);
    if (!after_name) {
        return std::nullopt;
    }
    std::istringstream fields(*after_name);
    std::string state;
    pid_t parent = 0;
    // The text starts with the state letter and the parent's pid, as in " S 1 ...".
    if (!(fields >> state >> parent)) {
        return std::nullopt;
    }
    return parent;
}

char process_state(pid_t pid) {
    const auto after_name = stat_fields_after_name(pid);
    // Index 0 is the space after the name's closing parenthesis, and index 1 is the state letter.
    return after_name && after_name->size() > 1 ? (*after_name)[1] : 0;
}

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            // stol skips the blanks before the number and stops at the unit after it. A process
            // without this line, such as a zombie, ends in the -1 below.
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

bool below_bubblewrap(pid_t pid, pid_t top) {
    // Starts at the parent, so the process itself is not tested, and neither is `top`. The walk
    // also ends at pid 1 or when a parent has vanished.
    for (auto parent = parent_of(pid); parent && *parent > 1 && *parent != top;
         parent = parent_of(*parent)) {
        if (command_name(*parent) == "bwrap") {
            return true;
        }
    }
    return false;
}

std::string command_name(pid_t pid) {
    std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

std::expected<std::map<std::string, std::string>, std::string> start_environment(pid_t pid) {
    const std::filesystem::path path = "/proc/" + std::to_string(pid) + "/environ";
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::unexpected("cannot read " + path.string());
    }
    std::map<std::string, std::string> variables;
    // Entries are separated by NUL bytes and split at the first '=', so "A=b=c" gives A the value
    // "b=c". Entries without '=' are dropped, and the first of two equal names is kept.
    for (std::string entry; std::getline(file, entry, '\0');) {
        const auto equals = entry.find('=');
        if (equals != std::string::npos) {
            variables.emplace(entry.substr(0, equals), entry.substr(equals + 1));
        }
    }
    return variables;
}

// The condition is checked before the clock, so it runs at least once and a success found late
// still counts. A slow condition can carry the call past the timeout.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            std::string_view content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so a write error such as a full disk shows in the stream state
    // only after this.
    file.close();
    if (!file) {
        return std::unexpected("cannot write " + path.string());
    }
    return {};
}

}  // namespace tessaryn::e2e
