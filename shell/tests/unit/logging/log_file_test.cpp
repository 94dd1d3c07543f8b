#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logging/log_facility.h"
#include "test_files.h"

namespace tessaryn::logging {
namespace {

using test::PrintTo;

using testing::line_of;
using testing::read_file;
using testing::TempDir;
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

TEST_F(LogFileTest, FileDeletedFromOutsideIsStartedAgainAtTheNextRotation) {
    auto file = open_log();
    ASSERT_TRUE(file);
    write_ok(*file, line_of(100, 'a'));
    ASSERT_EQ(::unlink(m_path.c_str()), 0);

    // Still written into the deleted file, which nobody can see any more.
    write_ok(*file, line_of(100, 'b'));
    EXPECT_FALSE(std::filesystem::exists(m_path));

    write_ok(*file, line_of(limit - 150, 'c'));
    EXPECT_EQ(read_file(m_path), line_of(limit - 150, 'c'));
}

TEST_F(LogFileTest, FailedRotationLeavesTheFileClosedUntilTheNextRecordReopensIt) {
    auto file = open_log();
    ASSERT_TRUE(file);
    write_ok(*file, line_of(limit - 5, 'a'));
    // Something that cannot be deleted or opened as a file now sits at the path.
    ASSERT_EQ(::unlink(m_path.c_str()), 0);
    ASSERT_EQ(::mkdir(m_path.c_str(), 0700), 0);

    auto rotated = file->write(line_of(10, 'b'));
    ASSERT_FALSE(rotated.has_value());
    EXPECT_EQ(rotated.error(), "failed to delete log file " + m_path.string() + ": Is a directory");

    auto reopened = file->write(line_of(10, 'c'));
    ASSERT_FALSE(reopened.has_value());
    EXPECT_EQ(reopened.error(), "failed to open log file " + m_path.string() + ": Is a directory");

    ASSERT_EQ(::rmdir(m_path.c_str()), 0);
    write_ok(*file, line_of(10, 'd'));
    EXPECT_EQ(read_file(m_path), line_of(10, 'd'));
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
