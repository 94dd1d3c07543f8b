// A start that ends before its first page was shown. The web engine ends the whole program (a
// GLib error, then SIGTRAP) when its first web process dies at once, which bubblewrap brings about
// where it accepts the sandbox's trial run but refuses the engine's own call. So the program never
// ends that way silently: a fatal message gets an ERROR record first. It keeps a marker file from
// before its first web process starts until its first page has committed (or it ends normally); a
// start that finds the marker runs without the sandbox and says why. Where the sandbox was the
// program's own choice, the start that failed does not wait for the player: it starts itself
// afresh, in place, and the new start runs without the sandbox.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessaryn {

// The marker's place: beside the web view's data, in the program's own private directory;
// nullopt when there is no home directory to find it.
std::optional<std::filesystem::path> start_marker_path();

class StartMarker {
  public:
    explicit StartMarker(std::optional<std::filesystem::path> path) : m_path(std::move(path)) {}

    // Left by an earlier start that ended before its first page was shown.
    bool present() const;
    // Before the first web process starts. A marker that cannot be written is no reason to stop.
    void set() const;
    // Once the first page has committed, or when the program ends normally.
    void clear() const;

  private:
    std::optional<std::filesystem::path> m_path;
};

// What the program knows of its start when a fatal message arrives, from any thread.
struct StartState {
    std::atomic<bool> first_page_shown{false};
    // The web process runs in the sandbox by the program's own choice, which a restart may take
    // back; false when the operator forced the choice or the sandbox is off already.
    std::atomic<bool> sandbox_by_choice{false};
};

// The record a fatal message gets: `restarting` when the program starts itself afresh.
std::string fatal_message_record(std::string_view domain, std::string_view message,
                                 bool restarting);

// From here on every message of GLib, the toolkit and the engine goes through GLib's default
// writer as before, and a fatal one (after which GLib ends the program) is first written to the
// log; before the first page, with the sandbox on by choice and the marker in place, the program
// then starts itself afresh. Installed once, after the log.
void watch_fatal_messages(std::shared_ptr<StartState> state, StartMarker marker);

}  // namespace tessaryn
