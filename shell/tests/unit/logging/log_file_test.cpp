#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "logging/log_facility.h"
#include "test_files.h"

namespace tessaryn::logging {
namespace {

using test::PrintTo;

using testing::line_of;
using testing::read_file;
using testing::read_stream;
using testing::TempDir;
using testing::UniqueFile;
using testing::write_file;

// Small, so that the cases stay quick; the program's own limit is no different to the file.
constexpr std::size_t limit = 1300;

class LogFileTest : public ::testing::Test {
  protected:
    std::unique_ptr<LogFile> open_log() {
        auto file = LogFile::open(m_path, limit);
        EXPECT_TRUE(file.has_value()) << (file ? "" : file.error());
        return file ? std::move(*file) : nullptr;
    }

    void write_ok(LogFile& file, const std::string& bytes) {
        auto written = file.write(bytes);
        ASSERT_TRUE(written.has_value()) << written.error();
        ASSERT_EQ(*written, FileWrite::Written);
    }

    TempDir m_dir;
    std::filesystem::path m_path = m_dir.path() / "Tessaryn.log";
};

struct ExistingFileCase {
    const char* name;
    std::optional<std::size_t> existing_size;
    std::size_t size_after_open;
    // The file after one two-byte record.
    std::size_t size_after_first_record;
};

class LogFileAtOpen : public LogFileTest, public ::testing::WithParamInterface<ExistingFileCase> {};

TEST_P(LogFileAtOpen, KeepsSmallerFilesAndReplacesFullOnes) {
    const ExistingFileCase& c = GetParam();
    if (c.existing_size) {
        write_file(m_path, std::string(*c.existing_size, 'o'));
    }
    auto file = open_log();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), c.size_after_open);
    EXPECT_EQ(std::filesystem::file_size(m_path), c.size_after_open);
    EXPECT_EQ(read_file(m_path), std::string(c.size_after_open, 'o')) << "never truncated";

    write_ok(*file, "r\n");
    EXPECT_EQ(file->size(), c.size_after_first_record);
    const std::string content = read_file(m_path);
    EXPECT_EQ(content.size(), c.size_after_first_record);
    EXPECT_TRUE(content.ends_with("r\n"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LogFileAtOpen,
                         ::testing::Values(ExistingFileCase{"Missing", std::nullopt, 0, 2},
                                           ExistingFileCase{"Empty", 0, 0, 2},
                                           ExistingFileCase{"Small", 100, 100, 102},
                                           ExistingFileCase{"FullButOneRotatesOnTheFirstRecord",
                                                            limit - 1, limit - 1, 2},
                                           ExistingFileCase{"ExactlyFull", limit, 0, 2},
                                           ExistingFileCase{"OverFull", 2 * limit, 0, 2}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(LogFileTest, ExactlyTheLimitStaysAndTheNextRecordStartsANewFile) {
    auto file = open_log();
    ASSERT_TRUE(file);
    write_ok(*file, line_of(limit - 10, 'a'));
    write_ok(*file, line_of(10, 'b'));
    EXPECT_EQ(std::filesystem::file_size(m_path), limit);
    EXPECT_EQ(file->size(), limit);

    write_ok(*file, line_of(5, 'c'));
    EXPECT_EQ(read_file(m_path), line_of(5, 'c'));
    EXPECT_EQ(file->size(), 5u);
}

TEST_F(LogFileTest, OversizedRecordIsWrittenWholeIntoAnEmptyFile) {
    auto file = open_log();
    ASSERT_TRUE(file);
    write_ok(*file, line_of(10, 'a'));
    // Into a non-empty file: the file is rotated first, then the record goes in whole.
    write_ok(*file, line_of(limit + 5000, 'b'));
    EXPECT_EQ(read_file(m_path), line_of(limit + 5000, 'b'));

    write_ok(*file, line_of(10, 'c'));
    EXPECT_EQ(read_file(m_path), line_of(10, 'c'));
}

TEST_F(LogFileTest, FileDeletedFromOutsideIsStartedAgainByTheNextRecord) {
    auto file = open_log();
    ASSERT_TRUE(file);
    write_ok(*file, line_of(100, 'a'));
    ASSERT_EQ(::unlink(m_path.c_str()), 0);

    write_ok(*file, line_of(100, 'b'));
    EXPECT_EQ(read_file(m_path), line_of(100, 'b'));
    EXPECT_EQ(file->size(), 100u);
}

TEST_F(LogFileTest, SomethingAtThePathThatIsNoFileLosesTheRecordUntilItIsGone) {
    auto file = open_log();
    ASSERT_TRUE(file);
    write_ok(*file, line_of(limit - 5, 'a'));
    // Something that cannot be opened as a file now sits at the path.
    ASSERT_EQ(::unlink(m_path.c_str()), 0);
    ASSERT_EQ(::mkdir(m_path.c_str(), 0700), 0);

    auto refused = file->write(line_of(10, 'b'));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "failed to open log file " + m_path.string() + ": Is a directory");

    ASSERT_EQ(::rmdir(m_path.c_str()), 0);
    write_ok(*file, line_of(10, 'd'));
    EXPECT_EQ(read_file(m_path), line_of(10, 'd'));
}

// Another process holding the file lock (a second instance stopped in its terminal, `flock` in
// a script) is never waited for: the write says so and leaves the file as it is. Another open of
// the path holds a lock of its own, as another process's would.
TEST_F(LogFileTest, LockHeldElsewhereIsNeverWaitedFor) {
    write_file(m_path, std::string(limit, 'o'));
    const UniqueFd holder(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(holder);
    ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);

    // The full file waits for its rotation until the lock is free.
    auto file = open_log();
    ASSERT_TRUE(file);
    auto written = file->write(line_of(10, 'a'));
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(*written, FileWrite::LockedElsewhere);
    EXPECT_EQ(read_file(m_path), std::string(limit, 'o'));

    ASSERT_EQ(::flock(holder.get(), LOCK_UN), 0);
    write_ok(*file, line_of(10, 'b'));
    EXPECT_EQ(read_file(m_path), line_of(10, 'b'));
}

// A link planted at the path would have the records appended to a file of someone's choosing.
TEST_F(LogFileTest, SymbolicLinkAtThePathIsNeverFollowed) {
    const auto target = m_dir.path() / "elsewhere";
    write_file(target, "kept\n");
    std::filesystem::create_symlink(target, m_path);

    auto opened = LogFile::open(m_path, limit);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(),
              "failed to open log file " + m_path.string() + ": Too many levels of symbolic links");

    // Planted after the start: the record is lost, the link's target untouched.
    ASSERT_EQ(::unlink(m_path.c_str()), 0);
    auto file = open_log();
    ASSERT_TRUE(file);
    ASSERT_EQ(::unlink(m_path.c_str()), 0);
    std::filesystem::create_symlink(target, m_path);
    EXPECT_FALSE(file->write(line_of(10, 'a')).has_value());
    EXPECT_EQ(read_file(target), "kept\n");
}

// Two instances of the program write one file, each through a file of its own (two opens of the
// path stand for the two processes: the file lock is one per open file).
TEST_F(LogFileTest, TwoWritersOfOnePathRotateItOnceAndLoseNoRecord) {
    auto first = open_log();
    auto second = open_log();
    ASSERT_TRUE(first && second);

    write_ok(*first, line_of(500, 'a'));
    write_ok(*second, line_of(500, 'b'));
    EXPECT_EQ(read_file(m_path), line_of(500, 'a') + line_of(500, 'b'));
    EXPECT_EQ(second->size(), 1000u) << "the length counts the other writer's records";

    // The second's record does not fit beside both: it starts a new file, and the first writes
    // into that one, not into the file the second deleted.
    write_ok(*second, line_of(400, 'c'));
    EXPECT_EQ(read_file(m_path), line_of(400, 'c'));
    write_ok(*first, line_of(100, 'd'));
    EXPECT_EQ(read_file(m_path), line_of(400, 'c') + line_of(100, 'd'));

    // Many records of both, alternating: every record since the last rotation is in the file.
    std::string since_rotation = read_file(m_path);
    for (int i = 0; i < 40; ++i) {
        LogFile& writer = i % 2 == 0 ? *first : *second;
        const std::string record = line_of(90, i % 2 == 0 ? 'e' : 'f');
        if (since_rotation.size() + record.size() > limit) {
            since_rotation.clear();
        }
        since_rotation += record;
        write_ok(writer, record);
        ASSERT_EQ(read_file(m_path), since_rotation) << "record " << i;
    }
}

// Two processes at once, as two instances of the program: neither waits for the other's lock,
// yet every record reaches the file (a record that finds the lock held waits in its facility's
// queue), and every file they start takes exactly as many records as fit, so the last one holds
// what remains of the records of both.
TEST_F(LogFileTest, TwoProcessesWritingAtOnceFillEveryFileExactly) {
    constexpr int records_per_process = 400;
    // A message of 27 bytes makes a line of 60: the stamp (22), "[t][INFO] " (10) and a line feed.
    auto message = [](char who, int index) {
        std::string text = std::string(1, who) + " record " + std::to_string(index);
        text.resize(27, '.');
        return text;
    };
    const UniqueFile discarded(std::fopen("/dev/null", "w"));
    ASSERT_TRUE(discarded);
    auto write_records = [&](char who) {
        auto file = LogFile::open(m_path, limit);
        if (!file) {
            return false;
        }
        UniqueFile errors(std::tmpfile());
        {
            // Waiting as long as it takes, so that only a lost record could fail the test, never
            // a slow machine.
            constexpr std::chrono::minutes long_enough{1};
            LogFacility facility(std::move(*file), discarded.get(), errors.get(),
                                 LateRecordTimes{.limit = long_enough, .at_end = long_enough});
            for (int i = 0; i < records_per_process; ++i) {
                facility.write(Level::Info, "t", message(who, i));
            }
            facility.finish();
        }
        const std::string reports = read_stream(errors.get());
        EXPECT_EQ(reports, "") << who;
        return reports.empty();
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(write_records('c') ? 0 : 1);
    }
    write_records('p');
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    constexpr std::size_t records_per_file = limit / 60;
    const std::string content = read_file(m_path);
    EXPECT_EQ(content.size(), ((2 * records_per_process - 1) % records_per_file + 1) * 60);
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.size(), 59u) << "torn line: " << line;
    }
}

TEST_F(LogFileTest, ConcurrentWritersNeverInterleaveAndTheCounterStaysExact) {
    auto file = open_log();
    ASSERT_TRUE(file);
    constexpr int threads = 8;
    constexpr int records_per_thread = 300;
    // About 110 times the limit in all, so many rotations happen while threads contend.
    auto record = [](int thread, int index) {
        std::string text = "thread " + std::to_string(thread) + " record " + std::to_string(index);
        text.resize(59, '.');
        return text + '\n';
    };
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < records_per_thread; ++i) {
                EXPECT_TRUE(file->write(record(t, i)).has_value());
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }

    const std::string content = read_file(m_path);
    EXPECT_EQ(content.size(), file->size());
    // Every record is 60 bytes, so each file takes exactly limit / 60 of them before the next
    // rotation, and the last file holds what remains.
    constexpr std::size_t records_per_file = limit / 60;
    EXPECT_EQ(content.size(), (threads * records_per_thread) % records_per_file * 60);

    std::set<std::string> expected;
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < records_per_thread; ++i) {
            expected.insert(record(t, i));
        }
    }
    std::istringstream lines(content);
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        line += '\n';
        EXPECT_TRUE(expected.contains(line)) << "torn line: " << line;
        EXPECT_TRUE(seen.insert(line).second) << "duplicated line: " << line;
    }
}

}  // namespace
}  // namespace tessaryn::logging
