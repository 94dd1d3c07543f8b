/*
 * Checks that a log record reaches standard output and the log file as the same single line, and
 * what standard error says when one of the two fails. The fixture supplies a temporary directory
 * and temporary streams, so a test can read back what was written to each place. Several tests
 * hold the file's lock through a second open of the path, to see records wait, arrive late or be
 * reported as lost. The rest covers opening the facility: the directories and permissions it
 * creates, the errors it returns and the file name it derives from the product name.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "logging/log_facility.h"
#include "test_files.h"

namespace tessaryn::logging {
namespace {

using test::PrintTo;

using testing::permission_bits;
using testing::read_file;
using testing::read_stream;
using testing::TempDir;
using testing::UniqueFile;
using testing::write_file;

// Smaller than the 45000-byte name and the mebibyte message among the hostile cases, so neither
// would fit into the file uncut.
constexpr std::size_t test_limit = 40000;

// Sets the process umask for one test.
class ScopedUmask {
  public:
    // umask returns the mask it replaces, so one call sets the new one and remembers the old. The
    // mask belongs to the whole process and would otherwise reach later tests.
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }

  private:
    mode_t m_old;
};

class LogFacilityTest : public ::testing::Test {
  protected:
    // ASSERT macros need a function returning void, so a failed open is recorded with EXPECT and
    // null is returned.
    std::unique_ptr<LogFile> open_file(const std::filesystem::path& path) {
        auto file = LogFile::open(path, test_limit);
        EXPECT_TRUE(file.has_value()) << (file ? "" : file.error());
        return file ? std::move(*file) : nullptr;
    }

    TempDir m_dir;
    // The facility gets bare pointers to these streams. It is a local of each test and so is
    // destroyed before them.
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
    // Without a line feed find gives npos, and adding 1 makes that 0, so this catches a missing
    // line too. It also keeps first_end - 22 from wrapping around.
    ASSERT_GT(first_end, 22u);
    EXPECT_EQ(out.substr(22, first_end - 22), "[tessaryn_lib][INFO] güncelleme yok\n");
    EXPECT_EQ(out.substr(first_end + 22), "[update][WARN] two\\nlines\n");
}

// What a page, an update answer or a library may hand the facility, and how it is written.
struct HostileCase {
    const char* name;
    std::string target;
    std::string message;
    // The time stamp is left out because it differs from run to run; the test skips its 22 bytes.
    std::string written;  // "[target][LEVEL] message" as it stands in the line
};

std::vector<HostileCase> hostile_cases() {
    const std::string forged = "[2020-01-01][00:00:00][tessaryn_lib][WARN] x";
    // The size in the cut note is that of the whole message: 7 bytes of "Asset `", 45000 of the
    // name and 11 of "` not found" make 45018.
    const std::string long_name(45000, 'a');
    const std::string huge(1 << 20, 'z');
    return {
        {"ForgedRecordAfterALineFeed", "tessaryn_assets", "Asset `b\n" + forged + "` not found",
         "[tessaryn_assets][DEBUG] Asset `b\\n" + forged + "` not found"},
        {"CarriageReturnOverwritingTheLine", "t", "ok\r" + forged, "[t][DEBUG] ok\\r" + forged},
        {"TerminalEscapes", "t", "\x1b]0;title\x07\x1b[2J",
         "[t][DEBUG] \\x1b]0;title\\x07\\x1b[2J"},
        {"NulAndDel", "t", std::string("a\0b\x7f", 4), "[t][DEBUG] a\\x00b\\x7f"},
        {"C1ControlsAsCharacters", "t",
         "\xC2\x9B"
         "31m\xC2\x85"
         "x",
         "[t][DEBUG] \\u009b31m\\u0085x"},
        {"UnicodeLineAndParagraphSeparators", "t",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         "[t][DEBUG] a\\u2028b\\u2029c"},
        {"StrayC1ByteAndOverlongLineFeed", "t",
         "\x9B"
         "2J\xC0\x8A"
         "x",
         "[t][DEBUG] \\x9b2J\\xc0\\x8ax"},
        {"LineFeedInTheTarget", "a\n" + forged, "m", "[a\\n" + forged + "][DEBUG] m"},
        {"ProgramTextsUnchanged", "tessaryn_lib",
         "web süreci korumalı alan olmadan başlıyor: /usr/bin/bwrap çıkış durumu 1: bwrap: "
         "\"x\" [y] \\ 🎮",
         "[tessaryn_lib][DEBUG] web süreci korumalı alan olmadan başlıyor: /usr/bin/bwrap çıkış "
         "durumu 1: bwrap: \"x\" [y] \\ 🎮"},
        {"NameLongerThanTheFile", "tessaryn_assets", "Asset `" + long_name + "` not found",
         "[tessaryn_assets][DEBUG] " + ("Asset `" + long_name).substr(0, max_message_bytes) +
             "… (45018 bytes)"},
        {"MebibyteMessage", "t", huge,
         "[t][DEBUG] " + huge.substr(0, max_message_bytes) + "… (1048576 bytes)"},
    };
}

TEST_F(LogFacilityTest, EveryRecordIsOneLineAndNoneRestartsTheFile) {
    const auto path = m_dir.path() / "Tessaryn.log";
    LogFacility facility(open_file(path), m_out.get(), m_err.get());
    facility.write(Level::Info, "tessaryn_lib", "güncelleme yok");
    const auto cases = hostile_cases();
    for (const HostileCase& c : cases) {
        facility.write(Level::Debug, c.target, c.message);
    }

    const std::string file = read_file(path);
    EXPECT_EQ(read_stream(m_out.get()), file);
    EXPECT_EQ(read_stream(m_err.get()), "");
    std::vector<std::string> lines;
    // Splits the file at its line feeds. A last line without one fails the test, since a record
    // has to be written whole.
    for (std::size_t at = 0; at < file.size();) {
        const std::size_t end = file.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the file ends inside a line";
        lines.push_back(file.substr(at, end - at));
        at = end + 1;
    }
    // One line per hostile record plus the first one: a line feed that got through would raise the
    // count, and a file started afresh would lower it.
    ASSERT_EQ(lines.size(), cases.size() + 1) << file.substr(0, 2000);
    // The record written first is still there: no record started the file afresh.
    EXPECT_EQ(lines[0].substr(22), "[tessaryn_lib][INFO] güncelleme yok");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string& line = lines[i + 1];
        ASSERT_GT(line.size(), 22u);
        EXPECT_EQ(line[0], '[');
        EXPECT_EQ(line.substr(22), cases[i].written);
        // The 512 bytes leave room for what surrounds a cut message: time stamp, target, level and
        // the note with the size.
        EXPECT_LT(line.size(), max_message_bytes + 512);
    }
}

TEST_F(LogFacilityTest, FailedFileWriteIsReportedAndStandardOutputStillGetsTheRecord) {
    // The log path is a device that refuses every write, as /dev/full does (the same device;
    // a link to it would not be followed).
    const auto path = m_dir.path() / "Tessaryn.log";
    struct stat full {};
    ASSERT_EQ(::stat("/dev/full", &full), 0);
    // Making a device node usually needs privileges that a test run lacks, so a refusal skips the
    // test instead of failing it.
    if (::mknod(path.c_str(), S_IFCHR | 0600, full.st_rdev) != 0) {
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    }
    LogFacility facility(open_file(path), m_out.get(), m_err.get());
    facility.write(Level::Warn, "tessaryn_lib", "say \"hi\"\n\tthen\\");

    const std::string out = read_stream(m_out.get());
    ASSERT_TRUE(out.ends_with("[tessaryn_lib][WARN] say \"hi\"\\n\\tthen\\\n")) << out;
    // The report quotes the line without its line feed.
    const std::string line = out.substr(0, out.size() - 1);
    // The message appears twice and is escaped differently. The line leaves quotes and backslashes
    // as they are, while the record part is a quoted string and puts a backslash before both.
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
    // A stream opened for reading refuses writes with EBADF, which gives the "Bad file descriptor"
    // in the reports below.
    UniqueFile read_only(std::fopen("/dev/null", "r"));
    ASSERT_TRUE(read_only);
    LogFacility facility(open_file(path), read_only.get(), m_err.get());
    facility.write(Level::Error, "t", "first");
    facility.write(Level::Error, "t", "second");

    const std::string file = read_file(path);
    const std::size_t first_end = file.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    const std::string first_line = file.substr(0, first_end);
    // The 2 stands for the two line feeds. For "ab\ncd\n" the size is 6 and first_end is 2, which
    // leaves the 2 bytes of "cd".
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

// Another process holding the log file's lock, played by another open of the path in this test:
// a lock is one per open file.
class LockHolder {
  public:
    // The open does not create the file, so tests write an empty one first. Reading access is
    // enough, as flock does not ask for write access.
    explicit LockHolder(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_TRUE(m_fd && ::flock(m_fd.get(), LOCK_EX) == 0) << std::strerror(errno);
    }
    // Closing the only descriptor of this open file gives up its lock.
    void release() { m_fd.reset(); }

  private:
    UniqueFd m_fd;
};

// Polls `condition` until it holds; false after a minute, far beyond what any machine needs.
bool eventually(const std::function<bool()>& condition) {
    // The steady clock does not follow changes of the system time, so the wait can be neither cut
    // short nor drawn out by them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Expects the line with its line feed, as it was read from standard output, and drops that last
// byte.
std::string lost_report(const std::string& line, std::string_view message,
                        const std::filesystem::path& path) {
    return "Error performing logging.\n\tattempted to log: " + line.substr(0, line.size() - 1) +
           "\n\trecord: Record { level: INFO, target: \"t\", message: \"" + std::string(message) +
           "\" }\n\tlogging error: failed to lock log file " + path.string() +
           ": held by another process";
}

TEST_F(LogFacilityTest, RecordsThatFindTheLockHeldElsewhereReachTheFileInOrderOnceItIsFree) {
    const auto path = m_dir.path() / "Tessaryn.log";
    write_file(path, "");
    LockHolder holder(path);
    LogFacility facility(open_file(path), m_out.get(), m_err.get());
    for (const char* message : {"first", "second", "third"}) {
        facility.write(Level::Info, "t", message);
    }
    // These lines already carry their time stamps. The file must later hold the same bytes, so a
    // late record keeps the time at which it was made.
    const std::string made = read_stream(m_out.get());
    EXPECT_EQ(std::ranges::count(made, '\n'), 3) << "standard output waits for nothing";
    EXPECT_EQ(read_file(path), "");

    holder.release();
    // No further write is made here: the waiting records have to reach the file by themselves, at
    // a moment the test can only poll for.
    EXPECT_TRUE(eventually([&] { return read_file(path) == made; })) << read_file(path);
    facility.write(Level::Info, "t", "fourth");
    // Checked without polling: with the lock free and nothing waiting, the record is in the file
    // when write returns.
    EXPECT_EQ(read_file(path), read_stream(m_out.get()));
    EXPECT_EQ(read_stream(m_err.get()), "");
}

TEST_F(LogFacilityTest, RecordsHeldOutPastTheLimitAreReportedAsLost) {
    const auto path = m_dir.path() / "Tessaryn.log";
    write_file(path, "");
    LockHolder holder(path);
    LogFacility facility(open_file(path), m_out.get(), m_err.get(),
                         LateRecordTimes{.limit = std::chrono::milliseconds(20)});
    facility.write(Level::Info, "t", "first");
    facility.write(Level::Info, "t", "second");
    const std::string out = read_stream(m_out.get());
    // Both parts keep their line feed, which lost_report expects.
    const std::string first = out.substr(0, out.find('\n') + 1);
    const std::string second = out.substr(first.size());
    const std::string reports =
        lost_report(first, "first", path) + lost_report(second, "second", path);
    EXPECT_TRUE(eventually([&] { return read_stream(m_err.get()) == reports; }))
        << read_stream(m_err.get());

    holder.release();
    facility.write(Level::Info, "t", "third");
    // The file holds only what standard output gained after the first two records. A record once
    // reported as lost is not written later after all.
    EXPECT_EQ(read_file(path), read_stream(m_out.get()).substr(out.size()));
}

// At the program's end a holder that never lets go costs a moment, no more.
TEST_F(LogFacilityTest, FinishGivesUpTheRecordsStillWaiting) {
    const auto path = m_dir.path() / "Tessaryn.log";
    write_file(path, "");
    LockHolder holder(path);
    // With a limit of ten minutes the record cannot expire during the test, so the report can only
    // come from finish(), which waits 10 ms.
    LogFacility facility(open_file(path), m_out.get(), m_err.get(),
                         LateRecordTimes{.limit = std::chrono::minutes(10),
                                         .at_end = std::chrono::milliseconds(10)});
    facility.write(Level::Info, "t", "waiting");
    facility.finish();
    // No polling here: the report has to be complete when finish() returns, since the program may
    // end right after it.
    EXPECT_EQ(read_stream(m_err.get()), lost_report(read_stream(m_out.get()), "waiting", path));

    // After the end a record that finds the lock held is given up at once.
    facility.write(Level::Info, "t", "late");
    EXPECT_NE(read_stream(m_err.get()).find("message: \"late\""), std::string::npos);
    EXPECT_EQ(read_file(path), "");
}

TEST(OpenLogFacility, CreatesMissingDirectoriesWithThePrivateApplicationDirectory) {
    TempDir dir;
    // Fixes the modes checked below: with 022 an ordinary directory comes out as 0755 and a file
    // as 0644, whatever mask the tests were started with.
    ScopedUmask mask(022);
    const auto app = dir.path() / "share" / "com.corvane.tessaryn";
    // A trailing separator must not change which directory is the application's own.
    auto sink = open_log_facility(app / "logs/", "Tessaryn", test_limit);
    ASSERT_TRUE(sink.has_value()) << sink.error();

    EXPECT_EQ(permission_bits(dir.path() / "share"), 0755u);
    // Private, while the directories above and below it are not. For std::filesystem the parent of
    // "logs/" is "logs" itself, so with the separator left in, the 0700 would land one level too
    // deep.
    EXPECT_EQ(permission_bits(app), 0700u);
    EXPECT_EQ(permission_bits(app / "logs"), 0755u);
    const auto path = app / "logs" / "Tessaryn.log";
    EXPECT_EQ(permission_bits(path), 0644u);
    // Opening alone writes nothing.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(OpenLogFacility, UsesAnExistingDirectoryUnchangedAndAppendsToTheFile) {
    TempDir dir;
    const auto logs = dir.path() / "logs";
    // 0750 is neither the 0755 nor the 0700 given to new directories, so a change of mode would be
    // noticed.
    ASSERT_EQ(::mkdir(logs.c_str(), 0750), 0);
    write_file(logs / "Tessaryn.log", "old\n");

    auto sink = open_log_facility(logs, "Tessaryn.app", test_limit);
    ASSERT_TRUE(sink.has_value()) << sink.error();
    // Whatever goes to standard output here is harmless; the file is what is checked.
    (*sink)->write(Level::Info, "t", "new");

    EXPECT_EQ(permission_bits(logs), 0750u);
    const std::string content = read_file(logs / "Tessaryn.log");
    // The old line still comes first and the new record follows it: an existing file is continued,
    // not emptied.
    EXPECT_TRUE(content.starts_with("old\n[")) << content;
    EXPECT_TRUE(content.ends_with("[t][INFO] new\n")) << content;
}

TEST(OpenLogFacility, ReportsTheFailingOperation) {
    TempDir dir;
    write_file(dir.path() / "file", "");
    const auto blocked = dir.path() / "file" / "app" / "logs";

    auto under_file = open_log_facility(blocked, "Tessaryn", test_limit);
    ASSERT_FALSE(under_file.has_value());
    // The error names the entry that stands in the way, not the directory that was asked for two
    // levels below it.
    EXPECT_EQ(under_file.error(),
              "failed to create directory " + (dir.path() / "file").string() + ": Not a directory");

    // Here the directory is fine, but another directory has the log file's name, so the failure
    // comes from opening the file.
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

// Only what follows the last dot is replaced, so "a.tar.gz" becomes "a.tar.log", and a leading dot
// starts no extension: ".hidden" gains one. The empty name, ".", ".." and a name with a separator
// are refused, as none of them names a file directly inside the log directory.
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
