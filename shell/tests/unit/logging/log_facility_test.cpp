#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "logging/file_logger.h"
#include "test_files.h"

namespace tessaryn::logging {
namespace {

using testing::permission_bits;
using testing::read_file;
using testing::read_stream;
using testing::TempDir;
using testing::UniqueFile;
using testing::write_file;

constexpr std::size_t test_limit = 40000;

// Sets the process umask for one test.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }

  private:
    mode_t m_old;
};

class LogFacilityTest : public ::testing::Test {
  protected:
    std::unique_ptr<LogFile> open_file(const std::filesystem::path& path) {
        auto file = LogFile::open(path, test_limit);
        EXPECT_TRUE(file.has_value()) << (file ? "" : file.error());
        return file ? std::move(*file) : nullptr;
    }

    TempDir m_dir;
    UniqueFile m_out{std::tmpfile()};
    UniqueFile m_err{std::tmpfile()};
};

TEST_F(LogFacilityTest, StandardOutputAndFileReceiveTheSameBytes) {
    const auto path = m_dir.path() / "Tessaryn.log";
    LogFacility facility(open_file(path), m_out.get(), m_err.get());
    facility.write(Level::Info, "tessaryn_lib", "güncelleme yok");
    facility.write(Level::Warn, "update", "two\nlines");

    const std::string out = read_stream(m_out.get());
    EXPECT_EQ(out, read_file(path));
    EXPECT_EQ(read_stream(m_err.get()), "");

    // "[YYYY-MM-DD][HH:MM:SS]" is 22 bytes; the rest is fixed.
    const std::size_t first_end = out.find('\n') + 1;
    ASSERT_GT(first_end, 22u);
    EXPECT_EQ(out.substr(22, first_end - 22), "[tessaryn_lib][INFO] güncelleme yok\n");
    EXPECT_EQ(out.substr(first_end + 22), "[update][WARN] two\nlines\n");
}

TEST_F(LogFacilityTest, FailedFileWriteIsReportedAndStandardOutputStillGetsTheRecord) {
    // The log path leads to a device that refuses every write; only the link is ever deleted.
    const auto path = m_dir.path() / "Tessaryn.log";
    ASSERT_EQ(::symlink("/dev/full", path.c_str()), 0);
    LogFacility facility(open_file(path), m_out.get(), m_err.get());
    facility.write(Level::Warn, "tessaryn_lib", "say \"hi\"\n\tthen\\");

    const std::string out = read_stream(m_out.get());
    ASSERT_TRUE(out.ends_with("[tessaryn_lib][WARN] say \"hi\"\n\tthen\\\n"));
    const std::string line = out.substr(0, out.size() - 1);
    EXPECT_EQ(read_stream(m_err.get()),
              "Error performing logging.\n"
              "\tattempted to log: " +
                  line +
                  "\n"
                  "\trecord: Record { level: WARN, target: \"tessaryn_lib\", message: "
                  "\"say \\\"hi\\\"\\n\\tthen\\\\\" }\n"
                  "\tlogging error: failed to write log file " +
                  path.string() + ": No space left on device");
}

TEST_F(LogFacilityTest, FailedStandardOutputIsReportedAndTheFileStillGetsTheRecord) {
    const auto path = m_dir.path() / "Tessaryn.log";
    UniqueFile read_only(std::fopen("/dev/null", "r"));
    ASSERT_TRUE(read_only);
    LogFacility facility(open_file(path), read_only.get(), m_err.get());
    facility.write(Level::Error, "t", "first");
    facility.write(Level::Error, "t", "second");

    const std::string file = read_file(path);
    const std::size_t first_end = file.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    const std::string first_line = file.substr(0, first_end);
    const std::string second_line = file.substr(first_end + 1, file.size() - first_end - 2);
    EXPECT_TRUE(second_line.ends_with("[t][ERROR] second"));
    auto report = [](const std::string& line, const char* message) {
        return "Error performing logging.\n\tattempted to log: " + line +
               "\n\trecord: Record { level: ERROR, target: \"t\", message: \"" + message +
               "\" }\n\tlogging error: failed to write standard output: Bad file descriptor";
    };
    // One report per record, nothing of the first record carried into the second.
    EXPECT_EQ(read_stream(m_err.get()),
              report(first_line, "first") + report(second_line, "second"));
}

TEST(OpenLogFacility, CreatesMissingDirectoriesWithThePrivateApplicationDirectory) {
    TempDir dir;
    ScopedUmask mask(022);
    const auto app = dir.path() / "share" / "com.corvane.tessaryn";
    // A trailing separator must not change which directory is the application's own.
    auto sink = open_log_facility(app / "logs/", "Tessaryn", test_limit);
    ASSERT_TRUE(sink.has_value()) << sink.error();

    EXPECT_EQ(permission_bits(dir.path() / "share"), 0755u);
    EXPECT_EQ(permission_bits(app), 0700u);
    EXPECT_EQ(permission_bits(app / "logs"), 0755u);
    const auto path = app / "logs" / "Tessaryn.log";
    EXPECT_EQ(permission_bits(path), 0644u);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(OpenLogFacility, UsesAnExistingDirectoryUnchangedAndAppendsToTheFile) {
    TempDir dir;
    const auto logs = dir.path() / "logs";
    ASSERT_EQ(::mkdir(logs.c_str(), 0750), 0);
    write_file(logs / "Tessaryn.log", "old\n");

    auto sink = open_log_facility(logs, "Tessaryn.app", test_limit);
    ASSERT_TRUE(sink.has_value()) << sink.error();
    // Whatever goes to standard output here is harmless; the file is what is checked.
    (*sink)->write(Level::Info, "t", "new");

    EXPECT_EQ(permission_bits(logs), 0750u);
    const std::string content = read_file(logs / "Tessaryn.log");
    EXPECT_TRUE(content.starts_with("old\n[")) << content;
    EXPECT_TRUE(content.ends_with("[t][INFO] new\n")) << content;
}

TEST(OpenLogFacility, ReportsTheFailingOperation) {
    TempDir dir;
    write_file(dir.path() / "file", "");
    const auto blocked = dir.path() / "file" / "app" / "logs";

    auto under_file = open_log_facility(blocked, "Tessaryn", test_limit);
    ASSERT_FALSE(under_file.has_value());
    EXPECT_EQ(under_file.error(),
              "failed to create directory " + (dir.path() / "file").string() + ": Not a directory");

    ASSERT_EQ(::mkdir((dir.path() / "logs").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir.path() / "logs" / "Tessaryn.log").c_str(), 0755), 0);
    auto file_is_directory = open_log_facility(dir.path() / "logs", "Tessaryn", test_limit);
    ASSERT_FALSE(file_is_directory.has_value());
    EXPECT_EQ(file_is_directory.error(), "failed to open log file " +
                                             (dir.path() / "logs" / "Tessaryn.log").string() +
                                             ": Is a directory");
}

struct NameCase {
    const char* name;
    std::string_view product;
    std::string_view expected;  // empty: refused
};

class LogFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(LogFileName, ReplacesOrAddsTheLogExtension) {
    const NameCase& c = GetParam();
    auto name = log_file_name(c.product);
    if (c.expected.empty()) {
        EXPECT_FALSE(name.has_value()) << *name;
    } else {
        ASSERT_TRUE(name.has_value()) << name.error();
        EXPECT_EQ(*name, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LogFileName,
                         ::testing::Values(NameCase{"Plain", "Tessaryn", "Tessaryn.log"},
                                           NameCase{"Extension", "Tessaryn.app", "Tessaryn.log"},
                                           NameCase{"LastExtensionOnly", "a.tar.gz", "a.tar.log"},
                                           NameCase{"TrailingDot", "Tessaryn.", "Tessaryn.log"},
                                           NameCase{"DotFile", ".hidden", ".hidden.log"},
                                           NameCase{"Empty", "", ""},
                                           NameCase{"Separator", "a/b", ""},
                                           NameCase{"Dot", ".", ""}, NameCase{"DotDot", "..", ""}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tessaryn::logging
