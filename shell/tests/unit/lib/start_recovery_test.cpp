/*
 * Checks how a start that failed leaves evidence for the next one. StartFailureRecord keeps a
 * single piece of evidence in a file, and take() hands it out and removes the file. The signal
 * tests fork a child that watches for fatal signals and dies, then the parent reads the record, so
 * the file is what carries the evidence from one process to the other. The is_own_fault table
 * checks separately how a program's own fault is told from a signal sent by others. The last test
 * fixes the wording of the messages.
 */
#include "lib/start_recovery.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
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

    // The process id keeps test processes that run at the same time apart. A forked child inherits
    // the finished path, so it writes where the parent reads.
    const std::filesystem::path m_directory = std::filesystem::temp_directory_path() /
                                              ("start_recovery_test." + std::to_string(::getpid()));
    // Members are initialised in the order of declaration: the path needs m_directory, and the
    // record needs the path.
    const std::filesystem::path m_path = m_directory / "sandbox-start-failed";
    const StartFailureRecord m_record{m_path};
};

TEST_F(StartFailureRecordTest, EvidenceIsTakenOnceAndTheFirstIsKept) {
    EXPECT_FALSE(m_record.take().evidence) << "no record: no evidence";

    EXPECT_TRUE(m_record.write("ölümcül hata: readPIDFromPeer"));
    EXPECT_FALSE(m_record.write("program sinyalle sona erdi: SIGTRAP")) << "the first stays";
    // Taken through a second object: the evidence lives in the file alone, as it must when one
    // process writes it and a later one reads it.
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
    EXPECT_FALSE(m_record.write("x")) << "never written through a link";
    EXPECT_FALSE(m_record.take().evidence);
    // is_symlink looks at the link itself, while exists would follow it to the target, which has
    // to stay.
    EXPECT_FALSE(std::filesystem::is_symlink(m_path));
    EXPECT_EQ(read_text(target), "not ours");

    // Opening a FIFO for reading normally blocks until a writer comes. There is none here, so a
    // take() that waited would hang the test.
    ASSERT_EQ(::mkfifo(m_path.c_str(), 0600), 0);
    EXPECT_FALSE(m_record.take().evidence) << "a FIFO is no evidence, and is not waited on";
    EXPECT_FALSE(std::filesystem::exists(m_path));

    // Bounded, whatever the file holds.
    std::ofstream(m_path) << std::string(3 * max_evidence_bytes, 'e');
    // Three times the limit was written; the first max_evidence_bytes come back and the rest is
    // dropped.
    EXPECT_EQ(m_record.take().evidence, std::string(max_evidence_bytes, 'e'));
}

TEST_F(StartFailureRecordTest, EvidenceThatCannotBeRemovedIsSetAside) {
    // A directory stands at the path: unlink fails, as it would in a read-only directory.
    std::filesystem::create_directories(m_path / "inside");
    const EarlierStartFailure taken = m_record.take();
    EXPECT_FALSE(taken.evidence);
    ASSERT_TRUE(taken.set_aside);
    // The text is the path and the system's reason for the failed unlink, which on Linux is EISDIR
    // for a directory.
    EXPECT_EQ(*taken.set_aside, m_path.string() + ": Is a directory");
}

// How a fatal signal reaches the program.
enum class Delivery { Raised, Aborted, KernelFault, FromAnotherProcess };

struct SignalCase {
    const char* name;
    Delivery delivery;
    int signal;
    bool evidence;
};

// GoogleTest finds this by the argument's namespace. Without it a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const SignalCase& row, std::ostream* out) {
    *out << row.name;
}

class FatalSignalEvidence : public StartFailureRecordTest,
                            public ::testing::WithParamInterface<SignalCase> {};

// A crash before the first page: the handler writes the signal's name when the fault is the
// program's own, and the program ends by the signal in every case.
TEST_P(FatalSignalEvidence, OnlyTheProgramsOwnFaultIsRecordedAndEveryOneEndsTheProgram) {
    const SignalCase& c = GetParam();
    // Only the FromAnotherProcess cases use the pipe: the child reports through it that it is
    // ready to be killed.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        watch_fatal_signals(m_record);
        switch (c.delivery) {
            case Delivery::Raised:
                ::raise(c.signal);
                break;
            case Delivery::Aborted:
                // abort does not return, so no break is needed before the next case.
                std::abort();
            case Delivery::KernelFault: {
                // A write to a page that may not be written: the kernel's SIGSEGV.
                void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                *static_cast<volatile char*>(page) = 1;
                break;
            }
            case Delivery::FromAnotherProcess: {
                // Sent only after watch_fatal_signals. A kill that came earlier would end the
                // child with no handler in place, and the case would pass without having tested
                // anything.
                [[maybe_unused]] const ssize_t told = ::write(ready[1], "r", 1);
                ::pause();
                break;
            }
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    if (c.delivery == Delivery::FromAnotherProcess) {
        char byte = 0;
        // The parent has closed its own write end, so a child that died early gives end of file
        // and a failed check instead of a read that never returns.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ASSERT_EQ(::kill(child, c.signal), 0);
    }
    ::close(ready[0]);
    int status = 0;
    // Waiting comes before take(): once the child has ended, its handler can no longer be writing.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child's _exit(0) is reached only if the signal did not kill it, and would show here as a
    // normal exit.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    const EarlierStartFailure taken = m_record.take();
    if (c.evidence) {
        EXPECT_EQ(taken.evidence, fatal_signal_evidence(c.signal));
    } else {
        EXPECT_FALSE(taken.evidence) << *taken.evidence;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FatalSignalEvidence,
    ::testing::Values(
        SignalCase{"RaisedSegv", Delivery::Raised, SIGSEGV, true},
        SignalCase{"RaisedTrap", Delivery::Raised, SIGTRAP, true},
        SignalCase{"Abort", Delivery::Aborted, SIGABRT, true},
        SignalCase{"NullWrite", Delivery::KernelFault, SIGSEGV, true},
        SignalCase{"AbrtFromAnotherProcess", Delivery::FromAnotherProcess, SIGABRT, false},
        SignalCase{"SegvFromAnotherProcess", Delivery::FromAnotherProcess, SIGSEGV, false},
        SignalCase{"TrapFromAnotherProcess", Delivery::FromAnotherProcess, SIGTRAP, false}),
    [](const auto& row) { return std::string(row.param.name); });

struct SenderCase {
    const char* name;
    int code;
    pid_t sender;
    bool own;
};

// Codes set by the kernel count as own whatever the sender field holds. For SI_USER and SI_TKILL
// the sender has to be the program itself: 4242 passes, 77 does not. The timer row shows that the
// own pid is not enough with another code.
TEST(IsOwnFault, TellsTheProgramsFaultsFromSignalsOfOthers) {
    constexpr pid_t own = 4242;
    const SenderCase cases[] = {
        {"kernel: segmentation fault", SEGV_MAPERR, 0, true},
        {"kernel: bus error", BUS_ADRERR, 0, true},
        {"kernel: breakpoint", TRAP_BRKPT, 0, true},
        {"kernel: its own code", SI_KERNEL, 0, true},
        // si_addr shares its place with si_pid: the kernel's faults never look at it.
        {"kernel: fault address like another pid", SEGV_ACCERR, 77, true},
        {"raise or abort (tgkill)", SI_TKILL, own, true},
        {"kill of its own", SI_USER, own, true},
        {"kill from another process", SI_USER, 77, false},
        {"tgkill from another process", SI_TKILL, 77, false},
        {"sigqueue from another process", SI_QUEUE, 77, false},
        {"a timer", SI_TIMER, own, false},
    };
    for (const SenderCase& c : cases) {
        EXPECT_EQ(is_own_fault(c.code, c.sender, own), c.own) << c.name;
    }
}

// Once the first page is shown the signals are no evidence any more: they are handled as before
// (by default, or by a sanitizer's handler, which ends the program its own way).
TEST_F(StartFailureRecordTest, AfterTheFirstPageASignalIsNoEvidence) {
    EXPECT_EQ(fatal_signal_evidence(SIGSEGV), "program sinyalle sona erdi: SIGSEGV");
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
    // Looser than WIFSIGNALED, because a sanitizer's handler may exit with a status of its own.
    // Only status 0 proves that the child ran on past raise.
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the signal did not end it";
    EXPECT_FALSE(m_record.take().evidence);
}

// An empty domain adds no prefix, while "Gtk" is put before the message. The line feed is written
// as a backslash and an n, so "[forged]" cannot begin a line of its own. The last argument chooses
// between the restart and the end of the program; the evidence text names neither.
TEST(FatalMessageRecord, SaysWhatFollowsAndQuotesTheMessageAsOutsideText) {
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
