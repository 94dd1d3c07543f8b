// The window shell's application: builder, running application and its shareable handle.
// Implemented over GTK in gtk/app.cpp (target tessaryn_runtime); the header names no toolkit
// type, so headless code may hold an AppHandle or a Builder& without linking the toolkit.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "runtime/module.h"
#include "runtime/web_view.h"

namespace tessaryn::runtime {

// The exit status of a start that failed before the window was up (the reason is on standard
// error). It stands apart from the event loop's 0 and from the statuses a shell gives a program
// it cannot run (126, 127), so that launchers and tests tell a failed start from any other end.
inline constexpr int start_failed_status = 101;

class AppState;

// A cheap, copyable reference to the running application, usable on any thread. A headless
// component may hold and pass one (a module's hooks receive it); its members are defined with the
// toolkit in gtk/app.cpp, so only code linking tessaryn_runtime calls them.
class AppHandle {
  public:
    explicit AppHandle(std::shared_ptr<AppState> state) : m_state(std::move(state)) {}

    const std::vector<std::shared_ptr<Module>>& modules() const;

    // Runs `task` on the asynchronous task pool (created on first use), detached.
    void spawn(std::function<void()> task) const;

  private:
    std::shared_ptr<AppState> m_state;
};

class App;
using SetupStep = std::function<std::expected<void, std::string>(App&)>;

struct BuildError {
    enum class Kind { Toolkit, Application };
    Kind kind;
    std::string text;
};

class Builder {
  public:
    // Registers a module; a module of the same name registered earlier is replaced in place.
    Builder& module(std::shared_ptr<Module> module);
    Builder& setup(SetupStep step);
    // The icon of every window that sets none of its own: RGBA rows, top to bottom.
    Builder& default_window_icon(std::span<const std::uint8_t> rgba, int width, int height);
    // Called on the event loop with the signal's number when SIGTERM, SIGINT or SIGHUP asks the
    // program to end (see App::run).
    Builder& on_ending_signal(std::function<void(int signal)> handler);
    // Called once the modules' exit hooks have run, right before the process exits (see
    // App::run).
    Builder& at_exit(std::function<void()> last_step);
    // The name the desktop knows the program by: its desktop entry's file name without
    // ".desktop". Every window carries it as its Wayland app id and its X11 class (both parts of
    // WM_CLASS), so the desktop shows the entry's icon and name for it and can pin it. Without
    // one the toolkit takes the program's file name. Instances still neither detect nor defer to
    // one another: the toolkit application stays without an identifier. `name` is what the
    // desktop shows where no entry stands behind it (a sound mixer, the accessibility tree).
    Builder& desktop_id(std::string id, std::string name);

    // Initialises GTK on this (the main) thread, registers the toolkit application without an
    // identifier, and initialises the modules in registration order.
    std::expected<App, BuildError> build();

  private:
    std::vector<std::shared_ptr<Module>> m_modules;
    SetupStep m_setup;
    std::function<void(int signal)> m_on_ending_signal;
    std::function<void()> m_at_exit;
    std::string m_desktop_id;
    std::string m_desktop_name;
    std::vector<std::uint8_t> m_icon_rgba;
    int m_icon_width = 0;
    int m_icon_height = 0;
};

class App {
  public:
    explicit App(std::shared_ptr<AppState> state) : m_state(std::move(state)) {}

    AppHandle handle() const { return AppHandle(m_state); }

    // Builds a window filled by one web view. Main thread only.
    std::expected<void, std::string> create_window(WindowOptions options);

    // Runs the event loop: on its first turn the setup step runs (a failure ends the process
    // with start_failed_status); when the last window is gone the modules' exit hooks run, then
    // the builder's at_exit step, and the process exits with status 0. SIGTERM, SIGINT and SIGHUP
    // (logout, Ctrl+C, a closed terminal), from the build on, end it the same way, every window and
    // dialog closed without asking the page (nobody may be there to answer); a second one ends the
    // process at once.
    [[noreturn]] void run();

    // Runs the setup step the first time it is called; later calls do nothing.
    std::expected<void, std::string> run_setup_step();

  private:
    std::shared_ptr<AppState> m_state;
};

}  // namespace tessaryn::runtime
