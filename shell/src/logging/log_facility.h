// The log facility behind log.h: the one-line record format, the size-limited log file, and the
// sink that writes every record to standard output and then to the log file. The program installs
// the sink at its start (lib/program_log.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/unique_fd.h"
#include "logging/log.h"

namespace tessaryn::logging {

// The longest message a record carries, in bytes, before the cut's marker; the target's. Well
// below any log file's limit (40000 bytes for the program's), so that no record, whatever a
// component or a library hands the facility, can fill the file by itself and start it afresh,
// taking the records before it along.
inline constexpr std::size_t max_message_bytes = 8192;
inline constexpr std::size_t max_target_bytes = 256;

// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" and a line feed, the time stamp in UTC whatever
// the process's time zone. Every record is exactly one line: the target and the message are
// written as outside text (see outside_text.h), so a line break or another control character
// in them becomes a readable escape, and a message beyond max_message_bytes is cut. Text without
// such characters, as the program's own, is written unchanged.
std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message);

// The record as shown in error reports, with quotes and control characters escaped.
std::string debug_rendering(Level level, std::string_view target, std::string_view message);

// What standard error receives when an output failed to take `line` (the formatted record
// without its line feed). It ends without a line feed.
std::string failure_report(std::string_view line, std::string_view record_rendering,
                           std::string_view error);

// The log file's name: the product name with its extension, if any, replaced by "log".
std::expected<std::string, std::string> log_file_name(std::string_view product_name);

// What a write of the log file did.
enum class FileWrite {
    Written,
    // Another process has the file just now: it holds the file's lock, or keeps replacing the
    // file (its rotations) between this writer's open and its lock. Nothing was written, and
    // nothing waited for it.
    LockedElsewhere,
};

// An append-only log file that keeps at most `limit` bytes: the record that would carry it past
// the limit deletes it and starts a new one (no copy survives). Safe to write from any thread,
// and from several processes at once: two instances of the program share the file. Each write
// holds an advisory lock on the file (flock) that every writer takes, finds the file's length
// under it and rotates under it, and a writer whose file is no longer the one at the path (another
// writer rotated it, or it was deleted) opens the one there first, so no record goes into a
// deleted file. The lock is only ever tried, never waited for: another process may hold it for as
// long as it likes (a second instance stopped in its terminal, a backup tool, `flock` in a
// script), and the writer is often the thread that draws the window. The file is never opened
// through a symbolic link.
class LogFile {
  public:
    // Opens (creating if needed, never truncating) the file at `path`; a file already at or over
    // the limit is replaced by an empty one before anything is written (unless another process
    // has the file just then: the first write then sees to it).
    static std::expected<std::unique_ptr<LogFile>, std::string> open(std::filesystem::path path,
                                                                     std::size_t limit);

    // Writes `bytes` whole in one go, rotating first when they would not fit, or writes nothing
    // when another process has the file (FileWrite::LockedElsewhere). On failure the record is lost
    // for this file; a file left closed is reopened by the next call.
    std::expected<FileWrite, std::string> write(std::string_view bytes);

    const std::filesystem::path& path() const { return m_path; }

    // The file's length after this process's last write, other writers' records included.
    std::size_t size() const;

  private:
    LogFile(std::filesystem::path path, std::size_t limit)
        : m_path(std::move(path)), m_limit(limit) {}

    // These expect m_mutex to be held.
    std::expected<void, std::string> open_locked();
    // Leaves the file at the path open and locked against the other writers, its length in
    // m_size, and rotated first when `incoming` bytes would carry it past the limit; or finds
    // the file in another process's hands (see FileWrite::LockedElsewhere).
    std::expected<FileWrite, std::string> hold_file_for_locked(std::size_t incoming);
    // The held file's length when it is the file at the path; nothing when another file, or
    // none, stands there.
    std::optional<std::size_t> held_length_at_path_locked() const;
    std::expected<void, std::string> delete_file_locked();
    std::expected<void, std::string> write_all_locked(std::string_view bytes);
    // Removes the last `bytes` bytes written, the part of a record that could not be completed.
    void take_back_locked(std::size_t bytes);

    const std::filesystem::path m_path;
    const std::size_t m_limit;
    // One lock across the size check, any rotation and the write, so lines never interleave
    // and m_size stays exact; the file lock does the same between processes.
    mutable std::mutex m_mutex;
    UniqueFd m_fd;
    std::size_t m_size = 0;
};

// How long a record that found the log file locked by another process may wait for it.
struct LateRecordTimes {
    // Past this a record is given up: lost for the file and reported. Another instance of the
    // program holds the lock for some microseconds, or a few milliseconds when the system has
    // stopped it in the middle; two seconds lose none of its records on a loaded machine.
    std::chrono::milliseconds limit{2000};
    // How often the lock is tried again meanwhile.
    std::chrono::milliseconds retry{1};
    // At the program's end, how long the records still waiting get (see finish()).
    std::chrono::milliseconds at_end{100};
};

// The installed sink: formats each record once, writes it to standard output and then to the
// log file. A failing output loses the record, reports on standard error and leaves the other
// output unaffected.
//
// The writing thread never waits for another process: a record that finds the file locked by
// another writer (see LogFile) goes to a queue of late records, which a thread of the facility
// (started the first time it is needed) writes in their order as soon as the lock is free; every
// record made while records wait joins the queue behind them, so the file keeps the order in which
// records were made. A record that has waited past LateRecordTimes::limit is lost for the file and
// reported as any record the file could not take; it has reached standard output already.
class LogFacility final : public Sink {
  public:
    // `out` and `err` are the process's standard output and standard error except in tests.
    explicit LogFacility(std::unique_ptr<LogFile> file, std::FILE* out = stdout,
                         std::FILE* err = stderr, LateRecordTimes late = {});
    ~LogFacility() override;
    LogFacility(const LogFacility&) = delete;
    LogFacility& operator=(const LogFacility&) = delete;

    void write(Level level, std::string_view target, std::string_view message) override;
    // Gives the late records LateRecordTimes::at_end more, reports those still waiting then as
    // lost, and ends the facility's thread. Records written afterwards wait for nothing.
    void finish() override;

  private:
    struct LateRecord {
        std::string line;
        Level level;
        std::string target;
        std::string message;
        std::chrono::steady_clock::time_point made;
    };

    std::expected<void, std::string> write_standard_output(std::string_view line);
    void write_file(std::string_view line, Level level, std::string_view target,
                    std::string_view message);
    // Expects m_late_mutex held.
    void queue_late_locked(std::string_view line, Level level, std::string_view target,
                           std::string_view message);
    void write_late_records();
    void report_failure(std::string_view line, Level level, std::string_view target,
                        std::string_view message, std::string_view error);
    void report_lost(const LateRecord& record);

    std::unique_ptr<LogFile> m_file;
    std::FILE* m_out;
    std::FILE* m_err;
    const LateRecordTimes m_late_times;

    std::mutex m_late_mutex;
    std::condition_variable m_late_wake;
    std::deque<LateRecord> m_late;  // only the late writer takes records off
    bool m_finishing = false;
    std::chrono::steady_clock::time_point m_finish_deadline;
    std::thread m_late_writer;
};

// Creates `log_dir` if it is missing (its parent, the application's own directory, private to
// the user as by `create_app_directory`), opens the log file named after `product_name` in it,
// limited to `limit` bytes, and returns the sink to install.
std::expected<std::shared_ptr<Sink>, std::string> open_log_facility(
    const std::filesystem::path& log_dir, std::string_view product_name, std::size_t limit);

}  // namespace tessaryn::logging
