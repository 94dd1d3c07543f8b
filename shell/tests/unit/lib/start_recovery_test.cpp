/*
 * Tests the note a failed start leaves for a later one: a small file that is written once and then
 * taken, which means read and removed. The tests of the record work on a real path in a directory
 * of their own and put files, links, a FIFO or a directory there. The crash test forks, so that
 * the child dies and the parent reads what it left. The last test checks the wording of fatal
 * messages.
 */
#include "lib/start_recovery.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tessaryn {
namespace {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StartFailureRecordTest : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directories(m_directory); }
    void TearDown() override { std::filesystem::remove_all(m_directory); }

    // The process id keeps test processes that run side by side apart. The path and the record
    // below are built from this member in turn, so the order of declaration must stay.
    const std::filesystem::path m_directory = std::filesystem::temp_directory_path() /
                                              ("start_recovery_test." + std::to_string(::getpid()));
    const std::filesystem::path m_path = m_directory / "sandbox-start-failed";
    const StartFailureRecord m_record{m_path};
};

TEST_F(StartFailureRecordTest, EvidenceIsTakenOnceAndTheFirstIsKept) {
    EXPECT_FALSE(m_record.take().evidence) << "no record: no evidence";

    EXPECT_TRUE(m_record.write("ölümcül hata: readPIDFromPeer"));
    EXPECT_FALSE(m_record.write("program sinyalle sona erdi: SIGTRAP")) << "the first stays";
    // A second object on the same path finds the evidence, so it lives in the file and not in the
    // object.
    const EarlierStartFailure taken = StartFailureRecord(m_path).take();
    EXPECT_EQ(taken.evidence, "ölümcül hata: readPIDFromPeer");
    EXPECT_FALSE(taken.set_aside);
    EXPECT_FALSE(std::filesystem::exists(m_path));
    EXPECT_FALSE(m_record.take().evidence) << "taken by the start after the failed one only";

    // Without a place for it there is no record.
    const StartFailureRecord nowhere(std::nullopt);
    EXPECT_FALSE(nowhere.write("x"));
    EXPECT_FALSE(nowhere.take().evidence);
}

TEST_F(StartFailureRecordTest, OnlyARegularFileIsEvidenceAndWhatElseStandsThereIsRemoved) {
    const auto target = m_directory / "elsewhere";
    std::ofstream(target) << "not ours";
    std::filesystem::create_symlink(target, m_path);
    // The link already occupies the path, so the write is refused; taking then removes the link
    // itself and leaves its target as it was.
    EXPECT_FALSE(m_record.write("x")) << "never written through a link";
    EXPECT_FALSE(m_record.take().evidence);
    EXPECT_FALSE(std::filesystem::is_symlink(m_path));
    EXPECT_EQ(read_text(target), "not ours");

    // Opening a FIFO for reading normally blocks until a writer appears, and a start that did so
    // would hang.
    ASSERT_EQ(::mkfifo(m_path.c_str(), 0600), 0);
    EXPECT_FALSE(m_record.take().evidence) << "a FIFO is no evidence, and is not waited on";
    EXPECT_FALSE(std::filesystem::exists(m_path));

    // Bounded, whatever the file holds.
    std::ofstream(m_path) << std::string(3 * max_evidence_bytes, 'e');
    EXPECT_EQ(m_record.take().evidence, std::string(max_evidence_bytes, 'e'));
}

TEST_F(StartFailureRecordTest, EvidenceThatCannotBeRemovedIsSetAside) {
    // A directory stands at the path: unlink fails, as it would in a read-only directory.
    std::filesystem::create_directories(m_path / "inside");
    const EarlierStartFailure taken = m_record.take();
    EXPECT_FALSE(taken.evidence);
    ASSERT_TRUE(taken.set_aside);
    // Linux reports EISDIR when unlink meets a directory, and the text of that error is joined to
    // the path.
    EXPECT_EQ(*taken.set_aside, m_path.string() + ": Is a directory");
}

// A crash before the first page: the handler writes the signal's name, and the program still
// ends by that signal.
TEST_F(StartFailureRecordTest, AFatalSignalIsRecordedAndStillEndsTheProgram) {
    for (const int signal : {SIGSEGV, SIGABRT, SIGTRAP}) {
        SCOPED_TRACE(signal);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child must not return into gtest. Its exit with 0 is reached only if the signal
            // failed to end it, which the parent then sees as a normal exit.
            watch_fatal_signals(m_record);
            ::raise(signal);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
        // Taking also clears the path for the next signal, since a write keeps what is already
        // there.
        EXPECT_EQ(m_record.take().evidence, fatal_signal_evidence(signal));
    }
    EXPECT_EQ(fatal_signal_evidence(SIGSEGV), "program sinyalle sona erdi: SIGSEGV");

    // Once the first page is shown the signals are no evidence any more: they are handled as
    // before (by default, or by a sanitizer's handler, which ends the program its own way).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        watch_fatal_signals(m_record);
        stop_watching_fatal_signals();
        ::raise(SIGSEGV);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only an exit with status 0 fails: death by the signal passes, and so does an exit with
    // another status, as a sanitizer may give.
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the signal did not end it";
    EXPECT_FALSE(m_record.take().evidence);
}

TEST(FatalMessageRecord, SaysWhatFollowsAndQuotesTheMessageAsOutsideText) {
    // An empty first argument leaves out its prefix, the flag chooses between restart and end, and
    // a line break becomes the two characters \n, so the record stays on one line.
    EXPECT_EQ(
        fatal_message_record("", "readPIDFromPeer: Unexpected short read from PID socket.", true),
        "ölümcül hata, program korumalı alan olmadan yeniden başlıyor: readPIDFromPeer: "
        "Unexpected short read from PID socket.");
    EXPECT_EQ(fatal_message_record("Gtk", "cannot open display\n[forged]", false),
              "ölümcül hata, program sona eriyor: Gtk: cannot open display\\n[forged]");
    EXPECT_EQ(fatal_message_evidence("Gtk", "cannot open display\n[forged]"),
              "ölümcül hata: Gtk: cannot open display\\n[forged]");
}

}  // namespace
}  // namespace tessaryn
