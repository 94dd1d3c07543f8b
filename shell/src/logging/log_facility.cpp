#include "logging/log_facility.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "base/directories.h"
#include "logging/outside_text.h"

namespace tessaryn::logging {

namespace {

// Gives up the file lock of the log file held when it ends (a closed file has given it up).
class FileLockRelease {
  public:
    explicit FileLockRelease(const UniqueFd& fd) : m_fd(fd) {}
    ~FileLockRelease() {
        if (m_fd) {
            ::flock(m_fd.get(), LOCK_UN);
        }
    }
    FileLockRelease(const FileLockRelease&) = delete;
    FileLockRelease& operator=(const FileLockRelease&) = delete;

  private:
    const UniqueFd& m_fd;
};

// Quotes and backslashes escaped first, so that the control escapes after them stay unambiguous.
void append_quoted(std::string& out, std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size());
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    out += '"';
    out += outside_text(quoted, std::string::npos);
    out += '"';
}

}  // namespace

std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message) {
    // Calendar arithmetic on the clock's own UTC count: the process's time zone never enters.
    using namespace std::chrono;
    const sys_days day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{floor<seconds>(when - day)};

    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02u-%02u][%02d:%02d:%02d]",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));

    const std::string_view word = level_word(level);
    const std::string written_target = outside_text(target, max_target_bytes);
    const std::string written_message = outside_text(message, max_message_bytes);
    std::string line;
    line.reserve(std::strlen(stamp) + written_target.size() + word.size() + written_message.size() +
                 6);
    line += stamp;
    line += '[';
    line += written_target;
    line += "][";
    line += word;
    line += "] ";
    line += written_message;
    line += '\n';
    return line;
}

std::string debug_rendering(Level level, std::string_view target, std::string_view message) {
    std::string out = "Record { level: ";
    out += level_word(level);
    out += ", target: ";
    append_quoted(out, target);
    out += ", message: ";
    append_quoted(out, message);
    out += " }";
    return out;
}

std::string failure_report(std::string_view line, std::string_view record_rendering,
                           std::string_view error) {
    std::string report = "Error performing logging.\n\tattempted to log: ";
    report += line;
    report += "\n\trecord: ";
    report += record_rendering;
    report += "\n\tlogging error: ";
    report += error;
    return report;
}

std::expected<std::string, std::string> log_file_name(std::string_view product_name) {
    const std::filesystem::path name(product_name);
    if (product_name.empty() || product_name.find('/') != std::string_view::npos || name == "." ||
        name == "..") {
        std::string error = "unusable product name for the log file: \"";
        error += product_name;
        error += '"';
        return std::unexpected(std::move(error));
    }
    return std::filesystem::path(name).replace_extension("log").string();
}

std::expected<std::unique_ptr<LogFile>, std::string> LogFile::open(std::filesystem::path path,
                                                                   std::size_t limit) {
    std::unique_ptr<LogFile> file(new LogFile(std::move(path), limit));
    const std::lock_guard lock(file->m_mutex);
    const FileLockRelease release(file->m_fd);
    if (auto opened = file->open_locked(); !opened) {
        return std::unexpected(std::move(opened.error()));
    }
    // Opened a moment ago: should another file stand at the path already (its directory moved
    // away meanwhile, another instance's rotation), the first record follows the path, and only
    // the file at the path is ever rotated.
    if (file->held_length_at_path_locked()) {
        // Room for one more byte: a file at or over the limit is replaced before the first record.
        auto held = file->hold_file_for_locked(1);
        if (!held) {
            return std::unexpected(std::move(held.error()));
        }
        if (*held == FileWrite::Written) {
            return file;
        }
    }
    struct stat status {};
    file->m_size =
        ::fstat(file->m_fd.get(), &status) == 0 ? static_cast<std::size_t>(status.st_size) : 0;
    return file;
}

std::size_t LogFile::size() const {
    const std::lock_guard lock(m_mutex);
    return m_size;
}

std::expected<FileWrite, std::string> LogFile::write(std::string_view bytes) {
    const std::lock_guard lock(m_mutex);
    const FileLockRelease release(m_fd);
    auto held = hold_file_for_locked(bytes.size());
    if (!held || *held == FileWrite::LockedElsewhere) {
        return held;
    }
    if (auto written = write_all_locked(bytes); !written) {
        return std::unexpected(std::move(written.error()));
    }
    return FileWrite::Written;
}

std::expected<void, std::string> LogFile::open_locked() {
    UniqueFd fd(
        ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd) {
        return std::unexpected(failure_text("failed to open log file", m_path, errno));
    }
    m_fd = std::move(fd);
    return {};
}

std::optional<std::size_t> LogFile::held_length_at_path_locked() const {
    struct stat held {};
    struct stat at_path {};
    if (::fstat(m_fd.get(), &held) != 0 || ::lstat(m_path.c_str(), &at_path) != 0 ||
        held.st_dev != at_path.st_dev || held.st_ino != at_path.st_ino) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(held.st_size);
}

std::expected<FileWrite, std::string> LogFile::hold_file_for_locked(std::size_t incoming) {
    // Each round either ends here or follows a change at the path: another writer's rotation
    // in between, or our own. Past a few the path keeps changing under us: another writer has the
    // file just now, as if it held the lock, and the record waits for its turn as it would then.
    constexpr int rounds = 8;
    for (int round = 0; round < rounds; ++round) {
        if (!m_fd) {
            if (auto opened = open_locked(); !opened) {
                return std::unexpected(std::move(opened.error()));
            }
        }
        while (::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                return FileWrite::LockedElsewhere;
            }
            if (errno != EINTR) {
                const int error = errno;
                m_fd.reset();
                return std::unexpected(failure_text("failed to lock log file", m_path, error));
            }
        }
        const std::optional<std::size_t> length = held_length_at_path_locked();
        if (!length) {
            m_fd.reset();  // closing it gives up its lock
            continue;
        }
        m_size = *length;
        // A file may reach the limit exactly; a record that is longer than the limit by itself
        // still goes whole into an empty file.
        if (m_size == 0 || m_size + incoming <= m_limit) {
            return FileWrite::Written;
        }
        // Keep one: the full file is deleted, and the next round starts a new one in its place.
        if (auto deleted = delete_file_locked(); !deleted) {
            return std::unexpected(std::move(deleted.error()));
        }
    }
    return FileWrite::LockedElsewhere;
}

std::expected<void, std::string> LogFile::delete_file_locked() {
    const int deleted = ::unlink(m_path.c_str());
    const int error = errno;
    m_fd.reset();
    m_size = 0;
    // A file already deleted from outside leaves nothing to delete.
    if (deleted != 0 && error != ENOENT) {
        return std::unexpected(failure_text("failed to delete log file", m_path, error));
    }
    return {};
}

std::expected<void, std::string> LogFile::write_all_locked(std::string_view bytes) {
    const std::size_t size_before = m_size;
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_fd.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            take_back_locked(m_size - size_before);
            return std::unexpected(failure_text("failed to write log file", m_path, error));
        }
        m_size += static_cast<std::size_t>(written);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// A full file system takes the start of a record and then refuses the rest. Left in place, that
// start would be a torn line with the next record written onto its end, so it is cut off again.
// The file is opened for appending, so the offset is the end of what this record wrote. A writer
// that does not take the file lock (another program) may have appended meanwhile: when anything
// follows our part, the part stays, as cutting it off would take that other record too.
void LogFile::take_back_locked(std::size_t bytes) {
    if (bytes == 0) {
        return;
    }
    const off_t end = ::lseek(m_fd.get(), 0, SEEK_CUR);
    struct stat status {};
    if (end < static_cast<off_t>(bytes) || ::fstat(m_fd.get(), &status) != 0 ||
        status.st_size != end) {
        return;
    }
    if (::ftruncate(m_fd.get(), end - static_cast<off_t>(bytes)) == 0) {
        m_size -= bytes;
    }
}

LogFacility::LogFacility(std::unique_ptr<LogFile> file, std::FILE* out, std::FILE* err,
                         LateRecordTimes late)
    : m_file(std::move(file)), m_out(out), m_err(err), m_late_times(late) {}

LogFacility::~LogFacility() {
    finish();
}

void LogFacility::write(Level level, std::string_view target, std::string_view message) {
    // One time stamp per record, so both outputs receive the same bytes.
    const std::string line = format_line(std::chrono::system_clock::now(), level, target, message);
    if (auto written = write_standard_output(line); !written) {
        report_failure(line, level, target, message, written.error());
    }
    write_file(line, level, target, message);
}

void LogFacility::write_file(std::string_view line, Level level, std::string_view target,
                             std::string_view message) {
    {
        const std::lock_guard lock(m_late_mutex);
        if (!m_late.empty()) {
            queue_late_locked(line, level, target, message);
            return;
        }
    }
    auto written = m_file->write(line);
    if (!written) {
        report_failure(line, level, target, message, written.error());
        return;
    }
    if (*written == FileWrite::LockedElsewhere) {
        const std::lock_guard lock(m_late_mutex);
        queue_late_locked(line, level, target, message);
    }
}

void LogFacility::queue_late_locked(std::string_view line, Level level, std::string_view target,
                                    std::string_view message) {
    m_late.push_back(LateRecord{std::string(line), level, std::string(target), std::string(message),
                                std::chrono::steady_clock::now()});
    if (m_finishing) {
        // Past the end nothing is left to wait for the lock: the record goes at once.
        const LateRecord lost = std::move(m_late.back());
        m_late.pop_back();
        report_lost(lost);
        return;
    }
    if (!m_late_writer.joinable()) {
        m_late_writer = std::thread([this] { write_late_records(); });
    }
    m_late_wake.notify_one();
}

// The late writer: the first record waiting goes to the file as soon as the lock is free, and
// the next after it; a record that has waited past the limit, or past the end's deadline, is lost.
void LogFacility::write_late_records() {
    std::unique_lock lock(m_late_mutex);
    while (true) {
        m_late_wake.wait(lock, [this] { return m_finishing || !m_late.empty(); });
        if (m_late.empty()) {
            return;
        }
        // A reference to the first stays valid while other threads add records behind it.
        const LateRecord& first = m_late.front();
        lock.unlock();
        auto written = m_file->write(first.line);
        lock.lock();
        if (!written || *written == FileWrite::Written) {
            LateRecord done = std::move(m_late.front());
            m_late.pop_front();
            if (!written) {
                lock.unlock();
                report_failure(done.line, done.level, done.target, done.message, written.error());
                lock.lock();
            }
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        std::vector<LateRecord> lost;
        while (!m_late.empty() && (now - m_late.front().made >= m_late_times.limit ||
                                   (m_finishing && now >= m_finish_deadline))) {
            lost.push_back(std::move(m_late.front()));
            m_late.pop_front();
        }
        if (!lost.empty()) {
            lock.unlock();
            for (const LateRecord& record : lost) {
                report_lost(record);
            }
            lock.lock();
            continue;
        }
        m_late_wake.wait_for(lock, m_late_times.retry);
    }
}

void LogFacility::finish() {
    {
        const std::lock_guard lock(m_late_mutex);
        if (!m_finishing) {
            m_finishing = true;
            m_finish_deadline = std::chrono::steady_clock::now() + m_late_times.at_end;
        }
    }
    m_late_wake.notify_all();
    if (m_late_writer.joinable() && m_late_writer.get_id() != std::this_thread::get_id()) {
        m_late_writer.join();
    }
}

void LogFacility::report_lost(const LateRecord& record) {
    report_failure(
        record.line, record.level, record.target, record.message,
        "failed to lock log file " + m_file->path().string() + ": held by another process");
}

std::expected<void, std::string> LogFacility::write_standard_output(std::string_view line) {
    // The stream's own lock is the process-wide standard-output lock that every stdio user
    // shares. Flushing here delivers each record at its line feed whatever buffering the stream
    // was given.
    flockfile(m_out);
    errno = 0;
    const bool written =
        std::fwrite(line.data(), 1, line.size(), m_out) == line.size() && std::fflush(m_out) == 0;
    const int error = errno;
    if (!written) {
        // Drop what is left of the lost record, so that it does not surface in front of a later
        // one, and let the next record try afresh.
        __fpurge(m_out);
        clearerr(m_out);
    }
    funlockfile(m_out);
    if (written) {
        return {};
    }
    std::string text = "failed to write standard output: ";
    text += error != 0 ? std::strerror(error) : "short write";
    return std::unexpected(std::move(text));
}

void LogFacility::report_failure(std::string_view line, Level level, std::string_view target,
                                 std::string_view message, std::string_view error) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    const std::string report = failure_report(line, debug_rendering(level, target, message), error);
    // Nowhere is left to tell about a report that cannot be written, so its result is dropped.
    flockfile(m_err);
    std::fwrite(report.data(), 1, report.size(), m_err);
    std::fflush(m_err);
    funlockfile(m_err);
}

std::expected<std::shared_ptr<Sink>, std::string> open_log_facility(
    const std::filesystem::path& log_dir, std::string_view product_name, std::size_t limit) {
    auto name = log_file_name(product_name);
    if (!name) {
        return std::unexpected(std::move(name.error()));
    }
    std::filesystem::path dir = log_dir;
    if (!dir.has_filename() && dir.has_parent_path() && dir != dir.root_path()) {
        dir = dir.parent_path();
    }
    struct stat status {};
    if (::stat(dir.c_str(), &status) != 0) {
        // The log directory's parent is the application's own directory: it is made private.
        if (dir.has_parent_path() && dir.parent_path() != dir.root_path()) {
            if (auto made = create_app_directory(dir.parent_path()); !made) {
                return std::unexpected(std::move(made.error()));
            }
        }
        if (auto made = create_directory_path(dir); !made) {
            return std::unexpected(std::move(made.error()));
        }
    }
    auto file = LogFile::open(dir / *name, limit);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    return std::make_shared<LogFacility>(std::move(*file));
}

}  // namespace tessaryn::logging
