// A native GTK window filled by one WebKit web view. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/app_state.h"
#include "runtime/gobject_ptr.h"
#include "runtime/web_view.h"

namespace tessaryn::runtime {

// Ends a scheme request that will never get its answer.
void finish_unanswered(WebKitURISchemeRequest* request);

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
    // Keeps an unanswered scheme request alive while its page lives, at most
    // max_pending_requests of them.
    void keep_pending(GObjectPtr<WebKitURISchemeRequest> request);
    static constexpr std::size_t max_pending_requests = 64;

    // The engine's reports of the top frame's loads and of its web process.
    void report_load_started();
    void report_page_committed();
    void report_load_finished();
    void report_web_process_ended(WebProcessEnd reason);

  private:
    GObjectPtr<WebKitWebContext> make_web_context() const;
    // The context with its website data in place, before the sandbox is set.
    GObjectPtr<WebKitWebContext> make_plain_web_context() const;
    WebKitSettings* make_settings() const;
    GObjectPtr<WebKitUserContentManager> make_user_content_manager(
        const std::shared_ptr<WebViewWindow>& self);
    void connect_drag_and_drop(const std::shared_ptr<WebViewWindow>& self);
    // The first end of a load (or of the web process): runs the window's on_start_loaded once.
    void report_start_loaded();
    void release_pending();

    std::weak_ptr<AppState> m_app;
    WindowOptions m_options;
    std::string m_origin;
    GtkWidget* m_window = nullptr;        // owned by GTK's toplevel list until destroyed
    WebKitWebView* m_web_view = nullptr;  // owned by m_window
    std::vector<GObjectPtr<WebKitURISchemeRequest>> m_pending;  // oldest first
    std::string m_committed_uri;                                // empty until a page has committed
    bool m_loading = false;  // a load of the top frame is under way, not yet committed
};

}  // namespace tessaryn::runtime
