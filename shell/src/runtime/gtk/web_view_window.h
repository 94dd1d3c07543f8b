// A native GTK window filled by one WebKit web view. Main thread only.
//
// The class is implemented across this folder by job: web_view_window.cpp builds the window and
// follows its loads, downloads and place in the registry; window_queries.cpp answers the WebView
// getters from GtkWindow and GdkMonitor; scheme_marshalling.cpp, drag_and_drop.cpp and
// context_menu.cpp hold the handlers of their signals.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "runtime/gtk/app_state.h"
#include "runtime/gtk/scheme_marshalling.h"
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
    // Keeps an unanswered scheme request alive while its page lives.
    void keep_pending(GObjectPtr<WebKitURISchemeRequest> request);

    // The engine's reports of the top frame's loads and of its web process.
    void report_load_started();
    void report_page_committed();
    void report_load_finished();
    void report_web_process_ended(WebProcessEnd reason);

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

    std::weak_ptr<AppState> m_app;
    WindowOptions m_options;
    std::string m_origin;
    GtkWidget* m_window = nullptr;        // owned by GTK's toplevel list until destroyed
    WebKitWebView* m_web_view = nullptr;  // owned by m_window
    PendingSchemeRequests m_pending;      // of the committed page
    std::string m_committed_uri;          // empty until a page has committed
    bool m_loading = false;               // a load of the top frame is under way, not yet committed
};

}  // namespace tessaryn::runtime
