// The log facility under faults it meets on players' machines: a full file system, its file
// deleted from outside while open, and many threads writing across many rotations. Each test
// drives the facility directly, with standard output and standard error going to files so that
// both can be read back whole.
//
// Rotation deletes the full file, so every earlier file would be gone by the time a test looks.
// This program therefore replaces unlink(): while a test has asked for it, the log file is
// hard-linked into an archive directory before it is deleted, which keeps every file the
// facility ever wrote for inspection without changing what the facility sees. It also replaces
// flock(), so that a test can have another instance rotate the file at the worst moment: between
// a writer's open and its lock.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "config/config.h"
#include "logging/log_facility.h"
#include "logging/outside_text.h"
#include "test_files.h"

namespace {

// The file whose deletions are archived, and where; empty while nothing is archived.
std::mutex g_archive_mutex;
std::string g_archived_path;
std::string g_archive_directory;
int g_archived_count = 0;

// Another instance of the program at its busiest, in a process of its own: each time it is
// asked, it writes one record, and as its file already holds one (its limit is a single byte),
// it first deletes the file and starts a new one at the path.
class RotatingInstance {
  public:
    explicit RotatingInstance(const std::filesystem::path& path) {
        int ask[2];
        int done[2];
        if (::pipe2(ask, O_CLOEXEC) != 0) {
            return;
        }
        tessaryn::UniqueFd ask_read(ask[0]);
        m_ask.reset(ask[1]);
        if (::pipe2(done, O_CLOEXEC) != 0) {
            return;
        }
        tessaryn::UniqueFd done_write(done[1]);
        m_done.reset(done[0]);
        m_pid = ::fork();
        if (m_pid == 0) {
            m_ask.reset();  // else its own end would keep the questions from ever ending
            m_done.reset();
            answer(path, ask_read.get(), done_write.get());
        }
    }
    RotatingInstance(const RotatingInstance&) = delete;
    RotatingInstance& operator=(const RotatingInstance&) = delete;
    ~RotatingInstance() {
        rotate_before_each_lock(false);
        m_ask.reset();  // the instance ends when nothing is left to ask
        if (m_pid > 0) {
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // A new file at the path, with the instance's record in it; false when that failed.
    bool rotate() {
        const std::lock_guard lock(m_asking);
        char byte = 'r';
        return m_pid > 0 && ::write(m_ask.get(), &byte, 1) == 1 &&
               ::read(m_done.get(), &byte, 1) == 1 && byte == 'w';
    }

    // While on, this process's every try of an exclusive lock comes right after a rotation.
    void rotate_before_each_lock(bool on);

    int rotations_failed() const { return m_rotations_failed; }
    void count_failed_rotation() { ++m_rotations_failed; }

  private:
    // The instance's process: one record for each question, until the questions end.
    [[noreturn]] static void answer(const std::filesystem::path& path, int ask, int done) {
        auto file = tessaryn::logging::LogFile::open(path, 1);
        char byte = 0;
        while (file && ::read(ask, &byte, 1) == 1) {
            auto written = (*file)->write("[instance] rotated\n");
            byte = written && *written == tessaryn::logging::FileWrite::Written ? 'w' : 'f';
            if (::write(done, &byte, 1) != 1) {
                break;
            }
        }
        ::_exit(0);
    }

    pid_t m_pid = -1;
    tessaryn::UniqueFd m_ask;
    tessaryn::UniqueFd m_done;
    std::mutex m_asking;  // one question at a time, whichever thread takes a lock
    std::atomic<int> m_rotations_failed = 0;
};

// The instance that rotates the file before every try of an exclusive lock; none while unset.
std::atomic<RotatingInstance*> g_rotating_before_each_lock{nullptr};

void RotatingInstance::rotate_before_each_lock(bool on) {
    g_rotating_before_each_lock = on ? this : nullptr;
}

}  // namespace

extern "C" int flock(int fd, int operation) noexcept {
    if ((operation & LOCK_EX) != 0) {
        if (RotatingInstance* const instance = g_rotating_before_each_lock.load()) {
            if (!instance->rotate()) {
                instance->count_failed_rotation();
            }
        }
    }
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

extern "C" int unlink(const char* path) noexcept {
    {
        const std::lock_guard lock(g_archive_mutex);
        if (!g_archived_path.empty() && g_archived_path == path) {
            char name[32];
            std::snprintf(name, sizeof name, "/%06d", g_archived_count++);
            const std::string copy = g_archive_directory + name;
            if (::link(path, copy.c_str()) != 0) {
                std::fprintf(stderr, "archiving %s failed: %s\n", path, std::strerror(errno));
            }
        }
    }
    return static_cast<int>(::syscall(SYS_unlink, path));
}

namespace tessaryn::logging {
namespace {

using testing::read_file;
using testing::read_stream;
using testing::TempDir;
using testing::UniqueFile;

constexpr std::size_t limit = config::log_file_limit;
constexpr std::string_view target = "fault";
constexpr std::string_view record_marker = "[fault][INFO] ";

// Everything a descriptor's file holds, read from its start.
std::string read_descriptor(int fd) {
    std::string content;
    char buffer[65536];
    off_t offset = 0;
    for (ssize_t n; (n = ::pread(fd, buffer, sizeof buffer, offset)) > 0; offset += n) {
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

// The lines of `text` with their line feeds; a last line without one is kept as it is, so that
// a torn record shows.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        lines.emplace_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

// The message of a formatted record line, or "" when the line is not one of this test's records.
std::string_view message_of(std::string_view line) {
    const auto marker = line.find(record_marker);
    if (marker == std::string_view::npos || !line.ends_with('\n')) {
        return {};
    }
    line.remove_suffix(1);
    return line.substr(marker + record_marker.size());
}

// Archives every file the facility deletes while it lives (see the top of this file).
class RotationArchive {
  public:
    explicit RotationArchive(const std::filesystem::path& log_path) {
        std::filesystem::create_directory(m_dir.path() / "archive");
        const std::lock_guard lock(g_archive_mutex);
        g_archived_path = log_path.string();
        g_archive_directory = (m_dir.path() / "archive").string();
        g_archived_count = 0;
    }
    RotationArchive(const RotationArchive&) = delete;
    RotationArchive& operator=(const RotationArchive&) = delete;
    ~RotationArchive() {
        const std::lock_guard lock(g_archive_mutex);
        g_archived_path.clear();
        g_archive_directory.clear();
    }

    // The deleted files' contents, oldest first.
    std::vector<std::string> files() const {
        std::vector<std::string> contents;
        int count = 0;
        {
            const std::lock_guard lock(g_archive_mutex);
            count = g_archived_count;
        }
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%06d", i);
            contents.push_back(read_file(m_dir.path() / "archive" / name));
        }
        return contents;
    }

  private:
    TempDir m_dir;
};

// The messages of `content`, which must hold whole records of this test only.
std::vector<std::string> whole_records(std::string_view content, std::string_view name) {
    std::vector<std::string> messages;
    for (const std::string& line : lines_of(content)) {
        const std::string_view message = message_of(line);
        if (message.empty()) {
            ADD_FAILURE() << name << " holds a line that is not a whole record: \""
                          << line.substr(0, 200) << "\"";
            continue;
        }
        messages.emplace_back(message);
    }
    return messages;
}

// A log file as it was at rotation or at the end: no more than the limit, as the facility cuts
// every record far below it.
void expect_within_limit(std::string_view content, std::string_view name) {
    EXPECT_LE(content.size(), limit) << name << " holds " << content.size() << " bytes in "
                                     << lines_of(content).size() << " lines";
}

// Records of one writer thread: numbered, of varied length, and now and then one longer than
// the file limit by itself, which the facility cuts.
std::string thread_message(int thread, int index) {
    std::string text = "t" + std::to_string(thread) + " r" + std::to_string(index) + " ";
    const std::size_t length = index % 5000 == 4999 ? limit + 5000 : 20 + (index * 37 % 180);
    text.resize(length, static_cast<char>('a' + thread));
    return text;
}

// Writes the records thread_message(t, i) for i from `first` (thread 0 only; the others from
// 0) below `per_thread`, from `threads` threads at once.
void write_concurrently(LogFacility& facility, int threads, int per_thread, int first = 0) {
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&facility, t, per_thread, first] {
            for (int i = t == 0 ? first : 0; i < per_thread; ++i) {
                facility.write(Level::Info, target, thread_message(t, i));
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
}

// Whether `message` is exactly the record (thread, index) of thread_message as the facility
// writes it, and which it is.
bool identify(std::string_view message, int& thread, int& index) {
    if (std::sscanf(std::string(message.substr(0, 32)).c_str(), "t%d r%d ", &thread, &index) != 2) {
        return false;
    }
    return message == outside_text(thread_message(thread, index), max_message_bytes);
}

// Counts how often each record of `threads` x `per_thread` occurs among `messages`.
class RecordTally {
  public:
    RecordTally(int threads, int per_thread)
        : m_per_thread(per_thread), m_counts(static_cast<std::size_t>(threads * per_thread)) {}

    void add(const std::vector<std::string>& messages, std::string_view where) {
        for (const std::string& message : messages) {
            int thread = -1;
            int index = -1;
            if (!identify(message, thread, index) || thread < 0 ||
                thread * m_per_thread >= static_cast<int>(m_counts.size()) || index < 0 ||
                index >= m_per_thread) {
                ADD_FAILURE() << where << ": not a record of this test: \""
                              << message.substr(0, 200) << "\"";
                continue;
            }
            ++m_counts[static_cast<std::size_t>(thread * m_per_thread + index)];
        }
    }

    // Every record exactly once.
    void expect_each_once(std::string_view where) const {
        std::size_t missing = 0;
        std::size_t repeated = 0;
        for (const int count : m_counts) {
            missing += count == 0 ? 1 : 0;
            repeated += count > 1 ? 1 : 0;
        }
        EXPECT_EQ(missing, 0u) << where << ": records missing";
        EXPECT_EQ(repeated, 0u) << where << ": records written more than once";
    }

  private:
    int m_per_thread;
    std::vector<int> m_counts;
};

class LogFault : public ::testing::Test {
  protected:
    // A facility on `path` writing to this test's standard output and error files; `file`
    // stays usable for its size counter while the facility lives.
    std::unique_ptr<LogFacility> open_facility(const std::filesystem::path& path, LogFile*& file) {
        auto opened = LogFile::open(path, limit);
        EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error());
        if (!opened) {
            return nullptr;
        }
        file = opened->get();
        return std::make_unique<LogFacility>(std::move(*opened), m_out.get(), m_err.get());
    }

    TempDir m_dir;
    std::filesystem::path m_path = m_dir.path() / "Tessaryn.log";
    UniqueFile m_out{std::tmpfile()};
    UniqueFile m_err{std::tmpfile()};
};

TEST_F(LogFault, EightThreadsAcrossRotationsWriteOnlyWholeLinesWithinTheLimit) {
    constexpr int threads = 8;
    constexpr int per_thread = 20000;
    const RotationArchive archive(m_path);
    LogFile* file = nullptr;
    auto facility = open_facility(m_path, file);
    ASSERT_TRUE(facility);

    write_concurrently(*facility, threads, per_thread);

    EXPECT_EQ(read_stream(m_err.get()), "") << "no write may fail";
    const std::string last = read_file(m_path);
    EXPECT_EQ(file->size(), last.size()) << "the size counter drifted from the file";

    RecordTally in_files(threads, per_thread);
    std::vector<std::string> files = archive.files();
    files.push_back(last);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name =
            "log file " + std::to_string(i + 1) + " of " + std::to_string(files.size());
        expect_within_limit(files[i], name);
        in_files.add(whole_records(files[i], name), name);
    }
    in_files.expect_each_once("log files");
    // About 25 MB of records: hundreds of rotations took place while the threads contended.
    EXPECT_GT(files.size(), 300u);

    RecordTally on_stdout(threads, per_thread);
    on_stdout.add(whole_records(read_stream(m_out.get()), "standard output"), "standard output");
    on_stdout.expect_each_once("standard output");
}

TEST_F(LogFault, FileDeletedFromOutsideIsLeftForANewOneAtThePathBeforeTheNextRecord) {
    constexpr int threads = 8;
    constexpr int per_thread = 2000;
    constexpr int before_deletion = 50;
    const RotationArchive archive(m_path);
    LogFile* file = nullptr;
    auto facility = open_facility(m_path, file);
    ASSERT_TRUE(facility);
    for (int i = 0; i < before_deletion; ++i) {
        facility->write(Level::Info, target, thread_message(0, i));
    }
    ASSERT_LT(file->size(), limit / 2) << "the deletion must come before the first rotation";

    // The test keeps the deleted file open to read what reaches it afterwards.
    const UniqueFd deleted(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(deleted);
    const std::size_t size_at_deletion = file->size();
    ASSERT_EQ(::syscall(SYS_unlink, m_path.c_str()), 0);

    write_concurrently(*facility, threads, per_thread, before_deletion);

    EXPECT_EQ(read_stream(m_err.get()), "") << "no write may fail";
    const std::string deleted_content = read_descriptor(deleted.get());
    EXPECT_EQ(deleted_content.size(), size_at_deletion) << "records went into the deleted file";
    ASSERT_TRUE(std::filesystem::exists(m_path)) << "no new file at the path";

    RecordTally in_files(threads, per_thread);
    std::vector<std::string> files = archive.files();
    files.insert(files.begin(), deleted_content);
    files.push_back(read_file(m_path));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name =
            i == 0 ? std::string("the deleted file")
                   : "log file " + std::to_string(i + 1) + " of " + std::to_string(files.size());
        expect_within_limit(files[i], name);
        in_files.add(whole_records(files[i], name), name);
    }
    in_files.expect_each_once("log files");
}

// Another process holding the log file's lock: one that lets go after a while (another instance
// of the program, a backup tool), and one stopped for good while holding it (a second instance
// stopped with Ctrl+Z in its terminal). The writers never wait for it: every record reaches
// standard output at once; the file gets the records in their order once the lock is free, and
// loses those that would have waited past the limit, each reported in full.
enum class Holder { LetsGo, StoppedForGood };

class LockHeldByAnotherProcess : public LogFault, public ::testing::WithParamInterface<Holder> {
  protected:
    // Forks the holder: it takes the lock, says so, and keeps it until told to let go.
    void start_holder() {
        int locked[2];
        int let_go[2];
        ASSERT_EQ(::pipe(locked), 0);
        ASSERT_EQ(::pipe(let_go), 0);
        m_holder = ::fork();
        ASSERT_GE(m_holder, 0);
        if (m_holder == 0) {
            ::close(locked[0]);
            ::close(let_go[1]);
            const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
            char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'l' : 'f';
            [[maybe_unused]] ssize_t io = ::write(locked[1], &byte, 1);
            io = ::read(let_go[0], &byte, 1);
            ::_exit(0);
        }
        ::close(locked[1]);
        ::close(let_go[0]);
        m_let_go.reset(let_go[1]);
        char byte = 0;
        ASSERT_EQ(::read(locked[0], &byte, 1), 1);
        ::close(locked[0]);
        ASSERT_EQ(byte, 'l') << "the holder could not take the lock";
    }

    void let_go() { m_let_go.reset(); }

    void TearDown() override {
        if (m_holder > 0) {
            ::kill(m_holder, SIGKILL);
            ::waitpid(m_holder, nullptr, 0);
        }
    }

    pid_t m_holder = -1;
    UniqueFd m_let_go;
};

TEST_P(LockHeldByAnotherProcess, NeverHoldsTheWriters) {
    // Some 28 KB of records: all of them fit in one file.
    constexpr int threads = 4;
    constexpr int per_thread = 50;
    testing::write_file(m_path, "");
    ASSERT_NO_FATAL_FAILURE(start_holder());
    const bool stopped = GetParam() == Holder::StoppedForGood;
    if (stopped) {
        ASSERT_EQ(::kill(m_holder, SIGSTOP), 0);
    }
    auto opened = LogFile::open(m_path, limit);
    ASSERT_TRUE(opened) << opened.error();
    const LateRecordTimes times{
        .limit = stopped ? std::chrono::milliseconds(50) : std::chrono::milliseconds(60000),
        .at_end = std::chrono::milliseconds(60000)};
    LogFacility facility(std::move(*opened), m_out.get(), m_err.get(), times);

    write_concurrently(facility, threads, per_thread);
    RecordTally on_stdout(threads, per_thread);
    on_stdout.add(whole_records(read_stream(m_out.get()), "standard output"), "standard output");
    on_stdout.expect_each_once("standard output, right after the writes");
    if (!stopped) {
        let_go();
    }
    facility.finish();

    const std::string out = read_stream(m_out.get());
    const std::string errors = read_stream(m_err.get());
    if (stopped) {
        EXPECT_EQ(read_file(m_path), "") << "the file took a record under another's lock";
        // One report per record, in the facility's layout; the threads' records may have reached
        // standard output and the queue in different orders.
        std::size_t reports = 0;
        for (auto at = errors.find("Error performing logging."); at != std::string::npos;
             at = errors.find("Error performing logging.", at + 1)) {
            ++reports;
        }
        EXPECT_EQ(reports, static_cast<std::size_t>(threads * per_thread));
        for (const std::string& line : lines_of(out)) {
            const std::string report =
                "Error performing logging.\n\tattempted to log: " +
                line.substr(0, line.size() - 1) +
                "\n\trecord: Record { level: INFO, target: \"fault\", message: \"" +
                std::string(message_of(line)) + "\" }\n\tlogging error: failed to lock log file " +
                m_path.string() + ": held by another process";
            EXPECT_NE(errors.find(report), std::string::npos) << "not reported: " << line;
        }
    } else {
        EXPECT_EQ(errors, "") << "a record was lost";
        // Every record in the one file, those of each thread in the order they were made.
        const std::vector<std::string> written = whole_records(read_file(m_path), "the log file");
        RecordTally in_file(threads, per_thread);
        in_file.add(written, "the log file");
        in_file.expect_each_once("the log file");
        std::vector<int> next(threads, 0);
        for (const std::string& message : written) {
            int thread = -1;
            int index = -1;
            ASSERT_TRUE(identify(message, thread, index)) << message.substr(0, 200);
            EXPECT_EQ(index, next[static_cast<std::size_t>(thread)]) << "out of order";
            next[static_cast<std::size_t>(thread)] = index + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LockHeldByAnotherProcess,
                         ::testing::Values(Holder::LetsGo, Holder::StoppedForGood),
                         [](const auto& row) {
                             return row.param == Holder::LetsGo ? "LetsGo" : "StoppedForGood";
                         });

// Another instance replacing the file between each open and each try of its lock (it rotates it
// just then, again and again, as a second instance may when the system keeps stopping this one
// at that moment): the lock is free every time, but never on the file at the path. The writers
// neither wait nor lose anything: the records reach standard output at once and the file as soon
// as the other instance lets it be, in their order; and a start meanwhile opens the file all the
// same.
TEST_F(LogFault, FileReplacedUnderEveryTryOfItsLockLosesNoRecordAndStopsNoStart) {
    constexpr int records = 5;
    // First, so that it holds none of this process's descriptors, and last to go.
    RotatingInstance instance(m_path);
    ASSERT_TRUE(instance.rotate()) << "the other instance could not write";
    auto opened = LogFile::open(m_path, limit);
    ASSERT_TRUE(opened) << opened.error();
    LogFacility facility(
        std::move(*opened), m_out.get(), m_err.get(),
        LateRecordTimes{.limit = std::chrono::minutes(1), .at_end = std::chrono::minutes(1)});

    instance.rotate_before_each_lock(true);
    auto started = LogFile::open(m_path, limit);
    std::string made;
    for (int i = 0; i < records; ++i) {
        const std::string message = "replaced r" + std::to_string(i);
        facility.write(Level::Info, target, message);
        made += message + '\n';
    }
    const std::string in_file_meanwhile = read_file(m_path);
    instance.rotate_before_each_lock(false);
    EXPECT_EQ(instance.rotations_failed(), 0);
    EXPECT_TRUE(started) << "the start failed: " << started.error();

    std::string on_stdout;
    for (const std::string& line : lines_of(read_stream(m_out.get()))) {
        on_stdout += std::string(message_of(line)) + '\n';
    }
    EXPECT_EQ(on_stdout, made) << "standard output waited for the file";
    // The other instance may be between its delete and its write just then: an empty file, or
    // none, is as good. None of this writer's records may be there.
    EXPECT_EQ(in_file_meanwhile.find("replaced"), std::string::npos) << in_file_meanwhile;

    facility.finish();
    EXPECT_EQ(read_stream(m_err.get()), "") << "a record was lost";
    const std::vector<std::string> in_file = lines_of(read_file(m_path));
    ASSERT_EQ(in_file.size(), static_cast<std::size_t>(records + 1));
    EXPECT_EQ(in_file[0], "[instance] rotated\n");
    std::string written;
    for (std::size_t i = 1; i < in_file.size(); ++i) {
        written += std::string(message_of(in_file[i])) + '\n';
    }
    EXPECT_EQ(written, made) << "the file lost or reordered records";
}

// The log directory on a tiny tmpfs of its own, mounted in a private mount namespace of this
// test process (each test runs in a process of its own under CTest). Needs root.
class FullFileSystem : public LogFault {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "mounting a tmpfs needs root (CI runs as root)";
        }
        // A mount namespace of its own; this works while the process has a single thread.
        if (::unshare(CLONE_NEWNS) != 0) {
            GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
        }
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0)
            << std::strerror(errno);
        ASSERT_EQ(::mount("tessaryn-fault", m_dir.path().c_str(), "tmpfs", 0, "size=32k,mode=0700"),
                  0)
            << std::strerror(errno);
        m_mounted = true;
    }

    void TearDown() override {
        if (m_mounted) {
            ::umount2(m_dir.path().c_str(), MNT_DETACH);
        }
    }

    // The record's message as the debug rendering quotes it: with the quote escaped.
    static std::string full_message(int index) {
        std::string text = "full r" + std::to_string(index) + " \"quoted\" ";
        text.resize(100 + static_cast<std::size_t>(index) * 53 % 300, '.');
        return text;
    }
    static std::string rendered_message(int index) {
        std::string text = full_message(index);
        return "full r" + std::to_string(index) + R"( \"quoted\" )" +
               text.substr(text.find("\" ") + 2);
    }

  private:
    bool m_mounted = false;
};

TEST_F(FullFileSystem, RecordsReachStandardOutputAndEachLostOneIsReportedInFull) {
    constexpr int records = 600;
    LogFile* file = nullptr;
    auto facility = open_facility(m_path, file);
    ASSERT_TRUE(facility);
    // Half of the space, to be given back at the end; the rest stays well below the file limit,
    // so no rotation frees anything.
    const auto filler = m_dir.path() / "filler";
    testing::write_file(filler, std::string(16384, 'f'));
    ASSERT_EQ(std::filesystem::file_size(filler), 16384u);

    for (int i = 0; i < records; ++i) {
        facility->write(Level::Info, target, full_message(i));
    }

    const std::vector<std::string> on_stdout = lines_of(read_stream(m_out.get()));
    ASSERT_EQ(on_stdout.size(), static_cast<std::size_t>(records));
    for (int i = 0; i < records; ++i) {
        EXPECT_EQ(message_of(on_stdout[i]), full_message(i)) << "standard output, record " << i;
    }

    // The file holds whole records in their order; every other record is reported once, in
    // the order made, each report in the facility's exact layout.
    const std::vector<std::string> in_file = lines_of(read_file(m_path));
    std::string expected_reports;
    std::size_t next_in_file = 0;
    for (int i = 0; i < records; ++i) {
        if (next_in_file < in_file.size() && in_file[next_in_file] == on_stdout[i]) {
            ++next_in_file;
            continue;
        }
        const std::string& line = on_stdout[i];
        expected_reports +=
            "Error performing logging.\n\tattempted to log: " + line.substr(0, line.size() - 1) +
            "\n\trecord: Record { level: INFO, target: \"fault\", message: \"" +
            rendered_message(i) + "\" }\n\tlogging error: failed to write log file " +
            m_path.string() + ": No space left on device";
    }
    ASSERT_EQ(next_in_file, in_file.size())
        << "the file holds something that is not a whole record in order: \""
        << in_file[next_in_file].substr(0, 300) << "\"";
    EXPECT_GT(in_file.size(), 20u);
    EXPECT_LT(in_file.size(), static_cast<std::size_t>(records) / 2)
        << "the file system never filled";
    const std::string reports = read_stream(m_err.get());
    EXPECT_EQ(reports, expected_reports);
    EXPECT_EQ(file->size(), std::filesystem::file_size(m_path)) << "the size counter drifted";

    // Space comes back: the next record goes in whole right after the last whole one.
    ASSERT_TRUE(std::filesystem::remove(filler));
    facility->write(Level::Info, target, "full after the space came back");
    EXPECT_EQ(read_stream(m_err.get()), reports) << "a write failed after the space came back";
    const std::vector<std::string> after = lines_of(read_file(m_path));
    ASSERT_EQ(after.size(), in_file.size() + 1);
    EXPECT_EQ(message_of(after.back()), "full after the space came back");
}

}  // namespace
}  // namespace tessaryn::logging
