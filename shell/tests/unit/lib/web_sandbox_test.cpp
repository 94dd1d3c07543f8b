/*
 * Covers the choice whether the web process runs in its sandbox, and the trial run of bubblewrap
 * that can inform it. A setting of 1 or 0 decides at once; with no setting, evidence of an earlier
 * failed start turns the sandbox off and is quoted in the reason. The probe is tested apart from
 * that choice, with shell scripts in place of bubblewrap: it runs a command under a time limit,
 * optionally with prepared descriptors, and yields success or a one-line reason.
 */
#include "lib/web_sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tessaryn {
namespace {

using namespace std::chrono_literals;

// Only the exact texts 1 and 0 decide. Nothing is trimmed or read as a number, so " 1" and "01"
// are unrecognised and leave the answer to be found out, while an empty value counts as unset.
TEST(SandboxSetting, OneAndZeroChooseAnythingElseFindsOut) {
    struct Case {
        const char* value;  // null: unset
        SandboxChoice choice;
        bool recognised;
    };
    const Case cases[] = {
        {nullptr, SandboxChoice::FindOut, true}, {"", SandboxChoice::FindOut, true},
        {"1", SandboxChoice::Always, true},      {"0", SandboxChoice::Never, true},
        {"yes", SandboxChoice::FindOut, false},  {" 1", SandboxChoice::FindOut, false},
        {"01", SandboxChoice::FindOut, false},   {"\xff", SandboxChoice::FindOut, false},
    };
    for (const auto& row : cases) {
        // Building a std::string from a null pointer is undefined, so the unset row needs a label.
        const std::string name = row.value != nullptr ? row.value : "(unset)";
        const SandboxSetting setting = read_sandbox_setting(row.value);
        EXPECT_EQ(setting.choice, row.choice) << name;
        EXPECT_EQ(setting.recognised, row.recognised) << name;
    }
}

TEST(WebSandboxCheck, TheOperatorsChoiceNeedsNoProbe) {
    EXPECT_TRUE(WebSandboxCheck::begin("1").decide().enabled);
    EXPECT_FALSE(WebSandboxCheck::begin("1").found_out());

    const SandboxDecision off = WebSandboxCheck::begin("0").decide();
    EXPECT_FALSE(off.enabled);
    EXPECT_EQ(off.reason_off, "TESSARYN_WEB_SANDBOX=0");
}

TEST(WebSandboxCheck, AStartAfterOneThatFailedInTheSandboxGoesWithoutItAndNamesTheEvidence) {
    // With the setting unset, the second argument, which tells how the earlier start ended,
    // becomes the tail of reason_off.
    WebSandboxCheck check = WebSandboxCheck::begin(nullptr, "program sinyalle sona erdi: SIGSEGV");
    EXPECT_TRUE(check.found_out());
    const SandboxDecision decision = check.decide();
    EXPECT_FALSE(decision.enabled);
    EXPECT_EQ(decision.reason_off,
              "önceki başlatma ilk sayfa gösterilmeden sona erdi: program sinyalle sona erdi: "
              "SIGSEGV");
    // The evidence comes from a file that anyone with the user's rights may have written.
    EXPECT_EQ(WebSandboxCheck::begin(nullptr, "a\n[forged]").decide().reason_off,
              "önceki başlatma ilk sayfa gösterilmeden sona erdi: a\\n[forged]");
    // The operator's choice stands.
    EXPECT_TRUE(WebSandboxCheck::begin("1", "x").decide().enabled);
    EXPECT_EQ(WebSandboxCheck::begin("0", "x").decide().reason_off, "TESSARYN_WEB_SANDBOX=0");
}

// NUL-terminated texts, as bubblewrap reads the file named by --args.
std::vector<std::string> split_at_nul(const std::string& text) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        // Without a further NUL, end is npos and the count exceeds what is left, which substr cuts
        // to size. A closing NUL adds no empty last part.
        parts.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return parts;
}

// The numbers tie the pieces together: --args 3 points to the first descriptor, whose options in
// turn name 5 for --info-fd and 4 for --seccomp. A number changed in one place must change in the
// other.
TEST(BubblewrapTrial, AsksWhatTheEngineAsksOfBubblewrap) {
    const BubblewrapTrial trial = bubblewrap_trial();
    EXPECT_EQ(trial.command,
              (std::vector<std::string>{"/usr/bin/bwrap", "--args", "3", "--", "true"}));
    ASSERT_EQ(trial.descriptors.size(), 3u);
    EXPECT_EQ(trial.descriptors[0].number, 3);
    EXPECT_EQ(split_at_nul(trial.descriptors[0].bytes),
              (std::vector<std::string>{"--unshare-uts", "--unshare-pid", "--unshare-net",
                                        "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc",
                                        "--tmpfs", "/tmp", "--info-fd", "5", "--seccomp", "4"}));
    // One classic BPF instruction (8 bytes) for the seccomp filter; an empty information file.
    EXPECT_EQ(trial.descriptors[1].number, 4);
    EXPECT_EQ(trial.descriptors[1].bytes.size(), 8u);
    EXPECT_EQ(trial.descriptors[2].number, 5);
    EXPECT_EQ(trial.descriptors[2].bytes, "");
}

// Stand-ins for bubblewrap: shell scripts in a directory of their own.
class SandboxProbeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's
        // directory.
        m_directory = std::filesystem::temp_directory_path() /
                      ("web_sandbox_test." + std::to_string(::getpid()));
        std::filesystem::create_directories(m_directory);
    }
    void TearDown() override { std::filesystem::remove_all(m_directory); }

    std::string script(const std::string& name, const std::string& body) {
        const auto path = m_directory / name;
        // The temporary stream closes at the end of this statement. That must happen before the
        // script is started, since Linux refuses to execute a file still open for writing.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    std::filesystem::path m_directory;
};

TEST_F(SandboxProbeTest, SuccessIsStatusZeroWhateverTheProgramSays) {
    const std::string program = script("chatty", "echo 'bwrap: a notice' >&2; exit 0");
    auto probe = SandboxProbe::start({program}, 5s);
    EXPECT_TRUE(probe.result());
}

TEST_F(SandboxProbeTest, FailuresNameTheProgramAndWhy) {
    struct Case {
        const char* name;
        std::string body;
        std::string reason_after_program;  // the reason is "<program>" + this
    };
    // Only the first line of standard error that is not blank enters the reason: first-line skips
    // an empty line and one of two spaces. Tab and carriage return become spaces and the byte 0xFF
    // becomes U+FFFD, which keeps the reason a single line of valid UTF-8. The flood writes 3000
    // lines of 38 bytes, 114,000 in total, against the 65,536 a Linux pipe holds by default.
    const Case cases[] = {
        {"refused", "echo 'bwrap: setting up uid map: Permission denied' >&2; exit 1",
         " çıkış durumu 1: bwrap: setting up uid map: Permission denied"},
        {"silent", "exit 3", " çıkış durumu 3"},
        {"first-line", "printf '\\n  \\nbwrap: first\\nsecond\\n' >&2; exit 1",
         " çıkış durumu 1: bwrap: first"},
        {"control-and-bad-bytes", "printf 'bwrap: a\\tb\\377c\\r\\n' >&2; exit 1",
         " çıkış durumu 1: bwrap: a b\xef\xbf\xbd"
         "c "},
        // More than a pipe holds: the probe must drain it or both sides wait for ever.
        {"flood",
         "i=0; while [ $i -lt 3000 ]; do echo 'bwrap: line of forty characters......' >&2;"
         " i=$((i+1)); done; exit 1",
         " çıkış durumu 1: bwrap: line of forty characters......"},
        {"killed", "kill -9 $$", " sinyalle sona erdi: 9"},
    };
    for (const auto& row : cases) {
        const std::string program = script(row.name, row.body);
        auto probe = SandboxProbe::start({program}, 30s);
        const auto& outcome = probe.result();
        ASSERT_FALSE(outcome) << row.name;
        EXPECT_EQ(outcome.error(), program + row.reason_after_program) << row.name;
    }
}

TEST_F(SandboxProbeTest, MissingProgramCannotStart) {
    const std::string program = (m_directory / "absent").string();
    auto probe = SandboxProbe::start({program, "--ro-bind", "/", "/", "true"}, 5s);
    ASSERT_FALSE(probe.result());
    EXPECT_EQ(probe.result().error(), program + " başlatılamadı: No such file or directory");
}

TEST_F(SandboxProbeTest, HangingProgramIsKilledAtTheDeadline) {
    // exec turns the shell itself into sleep, so the kill at the deadline hits the sleeping
    // process and leaves no child behind.
    const std::string program = script("hangs", "exec sleep 60");
    auto probe = SandboxProbe::start({program}, 300ms);
    ASSERT_FALSE(probe.result());
    EXPECT_EQ(probe.result().error(), program + " zamanında bitmedi: 300 ms");
}

TEST_F(SandboxProbeTest, ArgumentsReachTheProgram) {
    const std::string record = (m_directory / "arguments").string();
    // printf repeats its format for each argument, so the bars show that "two words" arrives as
    // one.
    const std::string program = script("records", "printf '%s|' \"$@\" > " + record);
    auto probe = SandboxProbe::start({program, "--ro-bind", "/", "/", "two words"}, 5s);
    ASSERT_TRUE(probe.result());
    std::ifstream in(record);
    std::string seen;
    std::getline(in, seen);
    EXPECT_EQ(seen, "--ro-bind|/|/|two words|");
}

TEST_F(SandboxProbeTest, DescriptorsReachTheProgram) {
    const std::string record = (m_directory / "descriptors").string();
    // Descriptor 3 must arrive with its NULs intact, 4 with exactly four bytes and 5 open for
    // writing. The write to 5 is the last command, so its failure would become the script's exit
    // status. The bare echo ends the first recorded line, as the bytes from 3 hold no line feed.
    const std::string program =
        script("reads", "{ tr '\\0' '|' <&3; echo; wc -c <&4; echo written >&5; } > " + record);
    auto probe =
        SandboxProbe::start({program}, 5s, {{3, std::string("a\0b c\0", 6)}, {4, "1234"}, {5, ""}});
    ASSERT_TRUE(probe.result()) << probe.result().error();
    std::ifstream in(record);
    std::string options;
    std::string size;
    std::getline(in, options);
    std::getline(in, size);
    EXPECT_EQ(options, "a|b c|");
    EXPECT_EQ(size, "4");
}

// A bubblewrap on a kernel without seccomp filters accepts the namespaces but refuses the filter,
// wherever it is given: the trial finds out, as the engine's own call would.
TEST_F(SandboxProbeTest, TheTrialFailsWhereBubblewrapRefusesTheSeccompFilter) {
    const std::string program =
        script("no-seccomp",
               "if tr '\\0' '\\n' <&3 | grep -qx -- --seccomp; then"
               " echo 'bwrap: prctl(PR_SET_SECCOMP): Invalid argument' >&2; exit 1; fi; exit 0");
    BubblewrapTrial trial = bubblewrap_trial();
    // Only the program is swapped, so the script is given the trial's real options, which it reads
    // from descriptor 3 and not from its arguments.
    trial.command[0] = program;
    auto probe = SandboxProbe::start(trial.command, 5s, trial.descriptors);
    ASSERT_FALSE(probe.result());
    EXPECT_EQ(probe.result().error(),
              program + " çıkış durumu 1: bwrap: prctl(PR_SET_SECCOMP): Invalid argument");
}

}  // namespace
}  // namespace tessaryn
