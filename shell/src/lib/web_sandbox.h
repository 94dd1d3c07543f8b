// Whether the web engine runs its web process inside bubblewrap. Remote pages sit one bridge away
// from native commands; in the sandbox they cannot reach the user's files even if the web process
// falls. Where bubblewrap cannot run (no user namespaces: some containers, some distributions'
// policies), the engine could not start a web process and would end the program at once, so the
// program finds out first, by running bubblewrap once while the toolkit and the window are being
// built, and starts without the sandbox there.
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

// Bubblewrap around `true`, with the namespaces and mounts the web engine asks for its web
// process.
std::vector<std::string> bubblewrap_probe_command();

// One run of a program whose success says that bubblewrap works. It starts at once and is
// awaited later, so the run overlaps the toolkit's start-up instead of adding to it.
class SandboxProbe {
  public:
    // `command[0]` is an absolute path. The run is killed when it outlasts `timeout`.
    static SandboxProbe start(const std::vector<std::string>& command,
                              std::chrono::milliseconds timeout);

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

// The operator's setting and, when it asks to find out, the probe that runs meanwhile.
class WebSandboxCheck {
  public:
    // Reads the setting from `variable_value` and starts the probe when it is needed.
    static WebSandboxCheck begin(const char* variable_value);

    bool setting_recognised() const { return m_setting.recognised; }
    // Awaits the probe when one runs.
    SandboxDecision decide();

  private:
    explicit WebSandboxCheck(SandboxSetting setting) : m_setting(setting) {}

    SandboxSetting m_setting;
    std::optional<SandboxProbe> m_probe;
};

}  // namespace tessaryn
