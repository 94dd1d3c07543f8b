// A start that fails before its first page was shown, with the web process in the sandbox. The web
// engine ends the whole program (a GLib error, then SIGTRAP) when its first web process dies at
// once, which bubblewrap brings about where it accepts the sandbox's trial run but refuses the
// engine's own call. So the program never ends that way silently: a fatal message gets an ERROR
// record first. Such a start leaves its evidence in a file, the start failure record: the fatal
// message, or the fatal signal that ended the program before its first page (written by a
// signal handler). The next start takes the record, runs without the sandbox and says why. Where
// the sandbox was the program's own choice, the start that failed does not wait for the player:
// it starts itself afresh, in place, and the new start runs without the sandbox.
//
// Nothing else is evidence: a start that was closed, signalled to end, killed, or that simply
// still runs (another instance) leaves no record, and a record that cannot be written or removed
// never rules the sandbox out.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessaryn {

// The record's place: beside the web view's data, in the program's own private directory;
// nullopt when there is no home directory to find it.
std::optional<std::filesystem::path> start_failure_path();

// What a start finds of the one before it.
struct EarlierStartFailure {
    // The evidence the failed start wrote (as it was written: outside text), when there was one.
    std::optional<std::string> evidence;
    // Why a record that stands at the path was set aside, when it was: it could not be removed,
    // so it would rule out the sandbox at every start from here on.
    std::optional<std::string> set_aside;
};

class StartFailureRecord {
  public:
    explicit StartFailureRecord(std::optional<std::filesystem::path> path)
        : m_path(std::move(path)) {}

    // Reads and removes the record an earlier start left. Only a regular file counts.
    EarlierStartFailure take() const;
    // Writes `evidence`, unless a record stands already (the first evidence is kept); false when
    // nothing was written.
    bool write(std::string_view evidence) const;

    const std::optional<std::filesystem::path>& path() const { return m_path; }

  private:
    std::optional<std::filesystem::path> m_path;
};

// The longest evidence a start reads back; the rest is dropped.
inline constexpr std::size_t max_evidence_bytes = 1024;

// What the program knows of its start when a fatal message arrives, from any thread.
struct StartState {
    std::atomic<bool> first_page_shown{false};
    // The web process runs in the sandbox.
    std::atomic<bool> sandboxed{false};
    // ... by the program's own choice, which a restart may take back; false when the operator
    // forced the choice.
    std::atomic<bool> sandbox_by_choice{false};
};

// The record a fatal message gets: `restarting` when the program starts itself afresh.
std::string fatal_message_record(std::string_view domain, std::string_view message,
                                 bool restarting);
// The evidence a fatal message leaves in the start failure record.
std::string fatal_message_evidence(std::string_view domain, std::string_view message);
// The evidence a fatal signal leaves: "program sinyalle sona erdi: SIGSEGV".
std::string fatal_signal_evidence(int signal);

// From here on every message of GLib, the toolkit and the engine goes through GLib's default
// writer as before, and a fatal one (after which GLib ends the program) is first written to the
// log; before the first page, with the web process in the sandbox, its evidence goes into the
// record, and with the sandbox on by choice and the evidence written the program then starts
// itself afresh. Installed once, after the log.
void watch_fatal_messages(std::shared_ptr<StartState> state, StartFailureRecord record);

// Whether a fatal signal tells of a fault of the program's own: the kernel raised it for the
// program (`code` is the signal's si_code), or the program raised it itself (an abort), `sender`
// being the si_pid of a signal a process sent and `own` the program's process id. A signal that
// another process sent (kill -ABRT from a terminal, a task manager) says nothing of the sandbox.
bool is_own_fault(int code, pid_t sender, pid_t own);

// Until stop_watching_fatal_signals: SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGTRAP of the
// program's own faults (is_own_fault) write their evidence into the record (open, write and close
// only, as a signal handler may); every one of them then ends the program as it would have.
// Installed once, before the first web process starts.
void watch_fatal_signals(const StartFailureRecord& record);
void stop_watching_fatal_signals();

}  // namespace tessaryn
