// Windows and web views of the window shell, as the rest of the program sees them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/command.h"
#include "runtime/engine_features.h"

namespace tessaryn::url {
class Url;
}

namespace tessaryn::runtime {

// One request to a custom URI scheme, as delivered by the web engine.
struct SchemeRequest {
    std::string uri;
    std::string method;  // "GET" when the engine gives none
    std::vector<Header> headers;
    std::string body;  // raw bytes
};

struct SchemeResponse {
    int status = 200;
    std::vector<Header> headers;
    std::string body;  // raw bytes
};

struct Size {
    int width = 0;
    int height = 0;
};
struct Position {
    int x = 0;
    int y = 0;
};

struct Monitor {
    std::string name;
    Size size;  // physical pixels
    Position position;
    double scale_factor = 1;
    Size work_area_size;
    Position work_area_position;
};

// A live web view and the window around it. Every method runs on the main thread.
class WebView {
  public:
    virtual ~WebView() = default;
    virtual const std::string& label() const = 0;
    virtual const std::string& window_label() const = 0;
    // Access-Control-Allow-Origin value fixed when the view was built from its start URL.
    virtual const std::string& origin() const = 0;
    // The URI of the page that the view has committed, or nullopt while a load is under way:
    // then the page that sent a message cannot be told (the engine may already name the next
    // page while the old one still runs).
    virtual std::optional<std::string> committed_page_uri() const = 0;
    // Starts loading `uri` in the view's top frame.
    virtual void load_uri(const std::string& uri) = 0;
    // Runs `script` in the view's top frame; fire and forget.
    virtual void evaluate_script(const std::string& script) = 0;

    // The native window holding the view.
    virtual std::string window_title() const = 0;
    virtual Size inner_size() const = 0;  // physical pixels
    virtual Size outer_size() const = 0;
    virtual Position inner_position() const = 0;
    virtual Position outer_position() const = 0;
    virtual double scale_factor() const = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_fullscreen() const = 0;
    virtual bool is_focused() const = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_decorated() const = 0;
    virtual bool is_resizable() const = 0;
    virtual std::string theme() const = 0;  // "light" or "dark"
    virtual void toggle_maximize() = 0;

    // The display's monitors and pointer, in physical pixels.
    virtual std::vector<Monitor> monitors() const { return {}; }
    virtual std::optional<Monitor> current_monitor() const { return std::nullopt; }
    virtual std::optional<Monitor> primary_monitor() const { return std::nullopt; }
    virtual std::optional<Monitor> monitor_from_point(double /*x*/, double /*y*/) const {
        return std::nullopt;
    }
    virtual std::optional<Position> cursor_position() const { return std::nullopt; }
};

// nullopt: the request is kept unanswered (the page's fetch stays pending).
using SchemeHandler =
    std::function<std::optional<SchemeResponse>(const SchemeRequest&, WebView* view)>;

// The target of a navigation action; `parsed` is null when the URL parser rejected `uri`.
struct NavigationTarget {
    std::string_view uri;
    const url::Url* parsed = nullptr;
    bool user_gesture = false;  // the engine saw a click or a key start the navigation
    // The number of the player's latest press in the window (PlayerInput) when it came.
    std::uint64_t player_input = 0;
};
using NavigationHandler = std::function<bool(const NavigationTarget&)>;

using ScriptMessageHandler = std::function<void(std::string_view text, WebView& view)>;

// Files dragged onto a window: the paths and the pointer position (logical pixels).
enum class DragEventKind { Enter, Over, Drop, Leave };
struct DragEvent {
    DragEventKind kind = DragEventKind::Enter;
    std::vector<std::string> paths;
    Position position;
};
using DragHandler = std::function<void(const DragEvent&, WebView& view)>;

// Why the view's web process ended.
enum class WebProcessEnd { Crashed, ExceededMemoryLimit, EndedByShell };
using WebProcessEndHandler = std::function<void(WebProcessEnd reason, WebView& view)>;

// What became of a download: saved where the player chose, cancelled by the player, refused
// because a save dialog was already open, or failed on the way (network, disk).
enum class DownloadResult { Saved, Cancelled, Refused, Failed };
struct DownloadOutcome {
    DownloadResult result = DownloadResult::Failed;
    std::string uri;    // what was downloaded
    std::string path;   // Saved: where to
    std::string error;  // Failed: why
};
using DownloadHandler = std::function<void(const DownloadOutcome&)>;

// The save dialog's own texts; GTK's mnemonics ("_Kaydet") work in the labels.
struct SaveDialogTexts {
    std::string title;
    std::string accept_label;
    std::string cancel_label;
    std::string fallback_file_name;  // when the download suggests none that can be used
};

// The page's process stopped answering, answers again, or is about to be ended for not
// answering for too long.
enum class ResponsivenessReport { StoppedAnswering, AnswersAgain, EndingWebProcess };
using ResponsivenessHandler =
    std::function<void(ResponsivenessReport report, std::string_view page_uri)>;

// What a page's media and Web Audio may start before the player has given the page any input:
// sound and all (Allowed), only without sound (WithoutSound, the engine's own default), or
// nothing (Denied). After an input every policy lets them start.
enum class Autoplay { Allowed, WithoutSound, Denied };

struct UriScheme {
    std::string name;
    SchemeHandler handler;
};

// A window's close request is offered to its page first (close_guard.h); closing the last
// window ends the event loop.
struct WindowOptions {
    std::string label;
    std::string title;
    int width = 800;  // logical pixels, inner size
    int height = 600;
    std::string start_url;
    std::optional<std::filesystem::path> data_directory;  // none: the engine's defaults
    std::vector<UriScheme> schemes;                       // registered secure, in order
    std::vector<std::string> user_scripts;                // top frame, document start, in order
    // Every frame, document start, in order, in a script world of the shell's own: the page's
    // scripts can neither reach nor change what these define, and their listeners come first.
    std::vector<std::string> guard_scripts;
    std::string message_handler_name;  // script message channel, empty for none
    ScriptMessageHandler on_message;
    NavigationHandler on_navigation;
    // Local files dragged onto the window from another program; the page never receives them.
    // Every other drag (inside the page, addresses or text from another program) is the page's
    // own.
    DragHandler on_drag;
    // The view's web process ended (a crash, the memory limit, a kill); the view shows nothing
    // until something is loaded again.
    WebProcessEndHandler on_web_process_ended;
    // A download of the view (a link's `download` attribute, an attachment, an answer the engine
    // cannot show) asks the player where to save it, in a save dialog beside the window; nothing
    // is written unless the player chooses a place. One dialog at a time: a download started
    // while one is open is refused. Called once per download with its outcome.
    DownloadHandler on_download;
    SaveDialogTexts save_dialog;
    // A page asked to print: refused, since the print dialog would hold the window open (its
    // close requests are ignored while it is up). Called with the page's URI.
    std::function<void(std::string_view page_uri)> on_print_refused;
    // Whether the page's process answers (a page waiting on one of its own dialogs does).
    ResponsivenessHandler on_responsiveness;
    // After this long without an answer the web process is ended, and on_web_process_ended
    // reports WebProcessEnd::EndedByShell; zero: never.
    std::chrono::seconds end_unanswering_web_process_after{0};
    // F11 toggles the window's full screen and Escape leaves one that F11 entered, when the page
    // lets the key pass (see full_screen_keys.h).
    bool full_screen_keys = false;
    // Called once, on the main thread, when the load of the start URL has ended (finished or
    // failed), or when the web process ended before that. Work that must not compete with the
    // window's first frame waits for it.
    std::function<void()> on_start_loaded;
    // Called once, on the main thread, when the view has committed its first page: the engine's
    // web process has started and runs.
    std::function<void()> on_first_page_committed;
    // The view's web process runs inside bubblewrap, with none of the user's paths added.
    bool sandbox_web_process = false;
    // Web features of the engine turned on in the view's settings, by identifier (see
    // engine_features.h); each one that stays off is reported to on_engine_feature_skipped.
    std::vector<std::string> engine_features;
    EngineFeatureSkipHandler on_engine_feature_skipped;
    // The share (0 to 1) of the data directory's volume that the website data of one origin may
    // fill; past it a page's write fails with a QuotaExceededError. nullopt, or no data
    // directory: the engine's default.
    std::optional<double> origin_storage_share;
    Autoplay autoplay = Autoplay::WithoutSound;
};

}  // namespace tessaryn::runtime
