// A native GTK window filled by one WebKit web view. Main thread only.
//
// The class is implemented across this folder by job: web_view_window.cpp builds the window and
// follows its loads, navigations and place in the registry; closing.cpp its close and what could
// hold it (the page's dialogs, print requests, a page that stops answering); full_screen.cpp the
// full-screen keys; player_presses.cpp the player's presses; downloads.cpp the save dialog;
// window_queries.cpp answers the WebView getters from GtkWindow and GdkMonitor;
// scheme_marshalling.cpp, drag_and_drop.cpp and context_menu.cpp hold the handlers of their
// signals.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "runtime/close_guard.h"
#include "runtime/full_screen_keys.h"
#include "runtime/gtk/app_state.h"
#include "runtime/gtk/scheme_marshalling.h"
#include "runtime/player_input.h"
#include "runtime/responsiveness_watch.h"
#include "runtime/web_view.h"

namespace tessaryn::runtime {

class WebViewWindow final : public WebView, public std::enable_shared_from_this<WebViewWindow> {
  public:
    WebViewWindow(std::weak_ptr<AppState> app, WindowOptions options, std::string origin);
    ~WebViewWindow() override;
    WebViewWindow(const WebViewWindow&) = delete;
    WebViewWindow& operator=(const WebViewWindow&) = delete;

    std::expected<void, std::string> build();

    const std::string& label() const override { return m_options.label; }
    const std::string& window_label() const override { return m_options.label; }
    const std::string& origin() const override { return m_origin; }
    std::optional<std::string> committed_page_uri() const override;
    void load_uri(const std::string& uri) override;
    void evaluate_script(const std::string& script) override;

    std::string window_title() const override;
    Size inner_size() const override;
    Size outer_size() const override;
    Position inner_position() const override;
    Position outer_position() const override;
    double scale_factor() const override;
    bool is_maximized() const override;
    bool is_minimized() const override;
    bool is_fullscreen() const override;
    bool is_focused() const override;
    bool is_visible() const override;
    bool is_decorated() const override;
    bool is_resizable() const override;
    std::string theme() const override;
    void toggle_maximize() override;
    std::vector<Monitor> monitors() const override;
    std::optional<Monitor> current_monitor() const override;
    std::optional<Monitor> primary_monitor() const override;
    std::optional<Monitor> monitor_from_point(double x, double y) const override;
    std::optional<Position> cursor_position() const override;

    const WindowOptions& options() const { return m_options; }
    std::shared_ptr<AppState> app() const { return m_app.lock(); }
    GtkWindow* toplevel() const { return GTK_WINDOW(m_window); }
    // Keeps an unanswered scheme request alive while its page lives.
    void keep_pending(GObjectPtr<WebKitURISchemeRequest> request);

    // The engine's reports of the top frame's loads and of its web process.
    void report_load_started();
    void report_page_committed();
    void report_load_finished();
    void report_web_process_ended(WebProcessEnd reason);

    // Closing (closing.cpp). A close request from the player: true when the window stays open
    // for now, while the page is asked.
    bool keep_open_on_close_request();
    // The engine's "close": the page lets the window go.
    void report_page_close();
    // The page opened one of its dialogs (alert, confirm, prompt, or the leave-or-stay question),
    // and a child widget of the view went away (the dialog, once answered).
    void report_page_dialog(bool leave_question);
    void report_view_child_removed(GtkWidget* child);
    void report_web_process_responsive(bool responsive);
    // Ends the web process after the window's while of not answering.
    void end_unanswering_web_process();

    // Full screen (full_screen.cpp): true when the key was used.
    bool use_full_screen_key(FullScreenKey key);
    void report_window_full_screen(bool full_screen);
    void report_page_full_screen_entered();
    void report_page_full_screen_left();

    // The player's presses in the window (player_presses.cpp).
    PlayerInput& player_input() { return m_player_input; }

    // Downloads (downloads.cpp): one save dialog at a time.
    bool save_dialog_open() const { return m_save_dialog_open; }
    void set_save_dialog_open(bool open) { m_save_dialog_open = open; }

  private:
    GObjectPtr<WebKitWebContext> make_web_context() const;
    // The context with its website data in place, before the sandbox is set.
    GObjectPtr<WebKitWebContext> make_plain_web_context() const;
    GObjectPtr<WebKitSettings> make_settings() const;
    GObjectPtr<WebKitUserContentManager> make_user_content_manager(
        const std::shared_ptr<WebViewWindow>& self) const;
    // The toplevel, added to the application; its destruction takes the window off the registry.
    void make_toplevel(AppState& app, const std::shared_ptr<WebViewWindow>& self);
    // The web view, not yet in the toplevel; null when WebKit could not make one.
    WebKitWebView* make_web_view(WebKitWebContext* context,
                                 WebKitUserContentManager* content) const;
    void connect_web_view_signals(WebKitWebContext* context,
                                  const std::shared_ptr<WebViewWindow>& self);
    // The first end of a load (or of the web process): runs the window's on_start_loaded once.
    void report_start_loaded();
    void close_now();
    void forget_page_dialog();
    void tell_responsiveness(std::optional<PageAnswers> change);
    void tell_responsiveness_report(ResponsivenessReport report) const;
    void stop_end_timer();

    std::weak_ptr<AppState> m_app;
    WindowOptions m_options;
    std::string m_origin;
    GtkWidget* m_window = nullptr;        // owned by GTK's toplevel list until destroyed
    WebKitWebView* m_web_view = nullptr;  // owned by m_window
    PendingSchemeRequests m_pending;      // of the committed page
    std::string m_committed_uri;          // empty until a page has committed
    bool m_loading = false;               // a load of the top frame is under way, not yet committed

    CloseGuard m_close;
    ResponsivenessWatch m_responsiveness;
    guint m_end_timer = 0;  // ends a web process that stopped answering
    // The view's children before its page's dialog was shown: the dialog is the one that was not.
    std::vector<GtkWidget*> m_children_before_dialog;
    bool m_dialog_up = false;
    bool m_leave_question_up = false;
    FullScreenKeys m_full_screen;
    PlayerInput m_player_input;
    bool m_save_dialog_open = false;
    bool m_closed = false;
};

}  // namespace tessaryn::runtime
