// Whether the web engine runs its web process inside bubblewrap. Remote pages sit one bridge away
// from native commands; in the sandbox they cannot reach the user's files even if the web process
// falls. Where bubblewrap cannot run what the engine asks of it (no user namespaces: some
// containers, some distributions' policies; no seccomp filters in the kernel), the engine could
// not start a web process and would end the program at once, so the program finds out first, by
// running bubblewrap once, the way the engine does, while the toolkit and the window are being
// built, and starts without the sandbox there. Where that trial passes and the engine's start
// still fails, the start failure record (start_recovery.h) has the next start go without the
// sandbox.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace tessaryn {

// The operator's choice: "1" always sandboxes, "0" never does, unset or empty finds out.
inline constexpr std::string_view web_sandbox_variable = "TESSARYN_WEB_SANDBOX";

// The web engine starts bubblewrap from this path, fixed when the engine was built; it never
// looks on PATH, so neither does the probe.
inline constexpr std::string_view bubblewrap_path = "/usr/bin/bwrap";

// Long enough for a loaded machine; bubblewrap around `true` ends within milliseconds.
inline constexpr std::chrono::milliseconds bubblewrap_probe_timeout{5000};

enum class SandboxChoice { FindOut, Always, Never };

struct SandboxSetting {
    SandboxChoice choice = SandboxChoice::FindOut;
    bool recognised = true;  // false: the value was neither of the documented ones
};

// The setting from the variable's value (nullptr when unset). An unknown value finds out.
SandboxSetting read_sandbox_setting(const char* value);

// Bytes a program reads from a descriptor of its own, given to it as a memory file at `number`.
struct DescriptorData {
    int number = -1;
    std::string bytes;
};

// A run of bubblewrap around `true` that asks what the web engine asks for its web process: the
// namespaces and the kernel file systems, a seccomp filter, a descriptor for the sandbox's
// information, and the options passed the engine's way, in a file named by --args.
struct BubblewrapTrial {
    std::vector<std::string> command;
    std::vector<DescriptorData> descriptors;
};
BubblewrapTrial bubblewrap_trial();

// One run of a program whose success says that bubblewrap works. It starts at once and is
// awaited later, so the run overlaps the toolkit's start-up instead of adding to it.
class SandboxProbe {
  public:
    // `command[0]` is an absolute path. The run is killed when it outlasts `timeout`. Each of
    // `descriptors` is open in the program at its number; standard input and output are
    // /dev/null.
    static SandboxProbe start(const std::vector<std::string>& command,
                              std::chrono::milliseconds timeout,
                              const std::vector<DescriptorData>& descriptors = {});

    SandboxProbe(SandboxProbe&& other) noexcept;
    SandboxProbe& operator=(SandboxProbe&&) = delete;
    SandboxProbe(const SandboxProbe&) = delete;
    SandboxProbe& operator=(const SandboxProbe&) = delete;
    // Kills and reaps a run that was never awaited.
    ~SandboxProbe();

    // Waits for the run's end, once; later calls repeat the answer. Empty when the program ended
    // with status 0, otherwise why it did not.
    const std::expected<void, std::string>& result();

  private:
    SandboxProbe(std::string program, pid_t pid, UniqueFd errors,
                 std::chrono::milliseconds timeout);
    static SandboxProbe failed(std::string reason);
    // Reads the program's standard error until it closes or the deadline passes; false on the
    // deadline.
    bool read_errors_until_deadline();
    std::expected<void, std::string> wait_for_end();

    std::string m_program;
    pid_t m_pid = -1;
    UniqueFd m_errors;
    std::chrono::milliseconds m_timeout{};
    std::chrono::steady_clock::time_point m_deadline;
    std::string m_error_text;
    std::optional<std::expected<void, std::string>> m_result;
};

// What the web context is given: the sandbox, or none and why.
struct SandboxDecision {
    bool enabled = false;
    std::string reason_off;  // empty when enabled
};

// Why a start goes without the sandbox when the one before it failed before its first page; the
// failed start's evidence follows.
inline constexpr std::string_view previous_start_failed_reason =
    "önceki başlatma ilk sayfa gösterilmeden sona erdi: ";

// The operator's setting and, when it asks to find out, the probe that runs meanwhile.
class WebSandboxCheck {
  public:
    // Reads the setting from `variable_value` and starts the probe when it is needed: not when
    // the operator has chosen, nor when there is `earlier_failure` (the evidence that the start
    // before this one failed in the sandbox before its first page was shown), which rules the
    // sandbox out unless the operator forces it.
    static WebSandboxCheck begin(const char* variable_value,
                                 std::optional<std::string> earlier_failure = std::nullopt);

    bool setting_recognised() const { return m_setting.recognised; }
    // True when the sandbox is the program's own choice, which it may take back; false when the
    // operator forced the choice.
    bool found_out() const { return m_setting.choice == SandboxChoice::FindOut; }
    // Awaits the probe when one runs.
    SandboxDecision decide();

  private:
    WebSandboxCheck(SandboxSetting setting, std::optional<std::string> earlier_failure)
        : m_setting(setting), m_earlier_failure(std::move(earlier_failure)) {}

    SandboxSetting m_setting;
    std::optional<std::string> m_earlier_failure;
    std::optional<SandboxProbe> m_probe;
};

}  // namespace tessaryn
