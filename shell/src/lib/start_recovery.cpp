#include "lib/start_recovery.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "config/config.h"
#include "lib/engine_temporary_directory.h"
#include "logging/log.h"
#include "logging/outside_text.h"
#include "logging/page_cause.h"
#include "navigation/external_open.h"
#include "runtime/xdg.h"

namespace tessaryn {

namespace {

constexpr std::string_view record_name = "sandbox-start-failed";

struct FatalWatch {
    std::shared_ptr<StartState> state;
    StartFailureRecord record;
    // The program's own file, found while it can still be (before a restart replaces it).
    std::string program_path;
};

// The program's file by its real path. A restart through /proc/self/exe would work as well, but
// the kernel names a process after the file it was started from, so the new start would be
// called "exe" in every process list.
std::string own_program_path() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string_view field_text(const GLogField& field) {
    if (field.value == nullptr) {
        return {};
    }
    const auto* text = static_cast<const char*>(field.value);
    return field.length < 0 ? std::string_view(text)
                            : std::string_view(text, static_cast<std::size_t>(field.length));
}

// Replaces the program by a fresh start of itself, with the same process id. Returns only when
// that fails.
void restart_in_place(const std::string& program_path) {
    std::vector<std::string> entries = received_environment();
    std::vector<char*> environment;
    for (std::string& entry : entries) {
        environment.push_back(entry.data());
    }
    environment.push_back(nullptr);
    char* const arguments[] = {program_invocation_name, nullptr};
    // Records still waiting for another process's lock on the log file get their last chance,
    // or are reported lost, before the new start takes the process; the engine's temporary files
    // go, as at any end (the new start makes a directory of its own).
    logging::finish();
    remove_engine_temporary_directory();
    if (!program_path.empty()) {
        ::execve(program_path.c_str(), arguments, environment.data());
    }
    // No file at that path any more (the package was removed), or none was found: the running
    // program's own.
    ::execve("/proc/self/exe", arguments, environment.data());
    logging::write(logging::Level::Error, logging::program_target,
                   std::string("yeniden başlatılamadı: ") + std::strerror(errno));
}

// Records the fatal message; answers whether the program is to start itself afresh.
bool record_fatal_message(const FatalWatch& watch, const GLogField* fields, gsize count) {
    std::string_view domain;
    std::string_view message;
    for (gsize i = 0; i < count; ++i) {
        const std::string_view key = fields[i].key;
        if (key == "GLIB_DOMAIN") {
            domain = field_text(fields[i]);
        } else if (key == "MESSAGE") {
            message = field_text(fields[i]);
        }
    }
    const bool evidence_written = !watch.state->first_page_shown.load() &&
                                  watch.state->sandboxed.load() &&
                                  watch.record.write(fatal_message_evidence(domain, message));
    // Without the evidence written, the new start would try the sandbox again and end the same
    // way, for ever.
    const bool restart = evidence_written && watch.state->sandbox_by_choice.load();
    logging::write(logging::Level::Error, logging::program_target,
                   fatal_message_record(domain, message, restart));
    return restart;
}

GLogWriterOutput write_message(GLogLevelFlags level, const GLogField* fields, gsize count,
                               gpointer data) {
    // The program's own record, even when the message comes while a page's request is handled.
    const logging::PageCause not_a_page("");
    const bool fatal = (level & (G_LOG_FLAG_FATAL | G_LOG_LEVEL_ERROR)) != 0;
    const auto& watch = *static_cast<const FatalWatch*>(data);
    const bool restart = fatal && record_fatal_message(watch, fields, count);
    const GLogWriterOutput written = g_log_writer_default(level, fields, count, nullptr);
    if (restart) {
        restart_in_place(watch.program_path);
    }
    return written;
}

}  // namespace

std::optional<std::filesystem::path> start_failure_path() {
    auto directory = runtime::resolve_directory(runtime::DirectoryKind::AppLocalData,
                                                std::string(config::identifier));
    if (!directory) {
        return std::nullopt;
    }
    return *directory / record_name;
}

EarlierStartFailure StartFailureRecord::take() const {
    if (!m_path) {
        return {};
    }
    // Not through a link, and without waiting on a FIFO: only our own plain file is evidence.
    const UniqueFd file(::open(m_path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat status {};
    const bool regular = file && ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode);
    std::string evidence;
    if (regular) {
        evidence.resize(max_evidence_bytes);
        const ssize_t got = ::read(file.get(), evidence.data(), evidence.size());
        evidence.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    if (!file && errno == ENOENT) {
        return {};
    }
    if (::unlink(m_path->c_str()) != 0 && errno != ENOENT) {
        return {std::nullopt, m_path->string() + ": " + std::strerror(errno)};
    }
    if (!regular) {
        return {};
    }
    return {std::move(evidence), std::nullopt};
}

bool StartFailureRecord::write(std::string_view evidence) const {
    if (!m_path) {
        return false;
    }
    const UniqueFd file(
        ::open(m_path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    return file && ::write(file.get(), evidence.data(), evidence.size()) ==
                       static_cast<ssize_t>(evidence.size());
}

std::string fatal_message_evidence(std::string_view domain, std::string_view message) {
    std::string what = "ölümcül hata: ";
    if (!domain.empty()) {
        what.append(domain).append(": ");
    }
    what.append(message);
    return logging::outside_text(what, max_evidence_bytes - 16);
}

std::string fatal_message_record(std::string_view domain, std::string_view message,
                                 bool restarting) {
    std::string text = restarting ? "ölümcül hata, program korumalı alan olmadan yeniden başlıyor: "
                                  : "ölümcül hata, program sona eriyor: ";
    std::string what;
    if (!domain.empty()) {
        what.append(domain).append(": ");
    }
    what.append(message);
    text += logging::outside_text(what);
    return text;
}

void watch_fatal_messages(std::shared_ptr<StartState> state, StartFailureRecord record) {
    // The writer lives as long as the process: GLib keeps it and never lets it go.
    auto* watch = new FatalWatch{std::move(state), std::move(record), own_program_path()};
    g_log_set_writer_func(write_message, watch, nullptr);
}

// ---- Fatal signals before the first page ----------------------------------------------------

namespace {

struct FatalSignal {
    int number;
    std::string_view name;
};
constexpr std::array<FatalSignal, 6> fatal_signals = {{{SIGSEGV, "SIGSEGV"},
                                                       {SIGBUS, "SIGBUS"},
                                                       {SIGILL, "SIGILL"},
                                                       {SIGFPE, "SIGFPE"},
                                                       {SIGABRT, "SIGABRT"},
                                                       {SIGTRAP, "SIGTRAP"}}};

constexpr std::string_view signal_evidence_prefix = "program sinyalle sona erdi: ";

// What the handler reads: written once, before the handlers are installed, and never again, so
// the handler needs no lock (nor could it take one).
struct SignalWatch {
    char record_path[PATH_MAX] = {};
    std::array<struct sigaction, fatal_signals.size()> previous{};
};
SignalWatch signal_watch;

void write_signal_evidence(int number) {
    for (const FatalSignal& known : fatal_signals) {
        if (known.number != number) {
            continue;
        }
        // Only async-signal-safe calls: the program may have crashed anywhere, inside malloc too.
        const int file = ::open(signal_watch.record_path,
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (file < 0) {
            return;
        }
        [[maybe_unused]] ssize_t written =
            ::write(file, signal_evidence_prefix.data(), signal_evidence_prefix.size());
        written = ::write(file, known.name.data(), known.name.size());
        ::close(file);
        return;
    }
}

// Installed with SA_RESETHAND: the signal's action is the default again once the handler runs,
// so raising it once more ends the program as the signal would have.
void on_fatal_signal(int number, siginfo_t* info, void* /*context*/) {
    const int saved_errno = errno;
    if (info != nullptr && is_own_fault(info->si_code, info->si_pid, ::getpid())) {
        write_signal_evidence(number);
    }
    errno = saved_errno;
    ::raise(number);
}

}  // namespace

bool is_own_fault(int code, pid_t sender, pid_t own) {
    // A positive code is the kernel's own (SEGV_MAPERR, BUS_ADRERR, TRAP_BRKPT, SI_KERNEL, ...);
    // the sender is only filled in for the others, which a process sent (kill, tgkill, sigqueue,
    // and raise and abort among them).
    if (code > 0) {
        return true;
    }
    return (code == SI_USER || code == SI_TKILL || code == SI_QUEUE) && sender == own;
}

std::string fatal_signal_evidence(int signal) {
    for (const FatalSignal& known : fatal_signals) {
        if (known.number == signal) {
            return std::string(signal_evidence_prefix) + std::string(known.name);
        }
    }
    return std::string(signal_evidence_prefix) + std::to_string(signal);
}

void watch_fatal_signals(const StartFailureRecord& record) {
    if (!record.path() || record.path()->native().size() >= sizeof signal_watch.record_path) {
        return;
    }
    std::memcpy(signal_watch.record_path, record.path()->c_str(),
                record.path()->native().size() + 1);
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_RESETHAND | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
        ::sigaction(fatal_signals[i].number, &action, &signal_watch.previous[i]);
    }
}

void stop_watching_fatal_signals() {
    if (signal_watch.record_path[0] == '\0') {
        return;
    }
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
        ::sigaction(fatal_signals[i].number, &signal_watch.previous[i], nullptr);
    }
}

}  // namespace tessaryn
