#include "runtime/gtk/full_screen.h"

#include <optional>

#include "runtime/gtk/view_binding.h"
#include "runtime/gtk/web_view_window.h"

namespace tessaryn::runtime {

namespace {

std::optional<FullScreenKey> full_screen_key(const GdkEventKey* event) {
    // Caps Lock and Num Lock do not count; Ctrl+F11 and the like are other shortcuts.
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != 0) {
        return std::nullopt;
    }
    switch (event->keyval) {
        case GDK_KEY_F11:
            return FullScreenKey::F11;
        case GDK_KEY_Escape:
            return FullScreenKey::Escape;
        default:
            return std::nullopt;
    }
}

// Connected after the window's own handler, which gives the key to the web view first: the view
// keeps every key while the page reads it, and sends one the page did not take
// (preventDefault) through the window again, this time passing it up to here.
gboolean on_key_press(GtkWidget* /*window*/, GdkEventKey* event, gpointer data) {
    const std::optional<FullScreenKey> key = full_screen_key(event);
    if (!key) {
        return FALSE;
    }
    auto view = lock_view(data);
    return view && view->use_full_screen_key(*key) ? TRUE : FALSE;
}

gboolean on_window_state(GtkWidget* /*window*/, GdkEventWindowState* event, gpointer data) {
    if ((event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
        if (auto view = lock_view(data)) {
            view->report_window_full_screen(
                (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
        }
    }
    return FALSE;
}

// The page's Fullscreen API: the engine puts the window in full screen itself.
gboolean on_page_enter_full_screen(WebKitWebView* /*web_view*/, gpointer data) {
    if (auto view = lock_view(data)) {
        view->report_page_full_screen_entered();
    }
    return FALSE;
}

// The engine takes the window out of full screen only when the page's full screen put it in.
gboolean on_page_leave_full_screen(WebKitWebView* /*web_view*/, gpointer data) {
    if (auto view = lock_view(data)) {
        view->report_page_full_screen_left();
    }
    return FALSE;
}

}  // namespace

void connect_full_screen_keys(GtkWidget* window, WebKitWebView* web_view,
                              const std::shared_ptr<WebViewWindow>& view) {
    connect_to_view(window, "key-press-event", G_CALLBACK(on_key_press), view, G_CONNECT_AFTER);
    connect_to_view(window, "window-state-event", G_CALLBACK(on_window_state), view);
    connect_to_view(web_view, "enter-fullscreen", G_CALLBACK(on_page_enter_full_screen), view);
    connect_to_view(web_view, "leave-fullscreen", G_CALLBACK(on_page_leave_full_screen), view);
}

bool WebViewWindow::use_full_screen_key(FullScreenKey key) {
    switch (m_full_screen.on_key(key, is_fullscreen())) {
        case FullScreenChange::Enter:
            gtk_window_fullscreen(GTK_WINDOW(m_window));
            return true;
        case FullScreenChange::Leave:
            gtk_window_unfullscreen(GTK_WINDOW(m_window));
            return true;
        case FullScreenChange::None:
            break;
    }
    return false;
}

void WebViewWindow::report_window_full_screen(bool full_screen) {
    m_full_screen.on_window_full_screen(full_screen);
}

void WebViewWindow::report_page_full_screen_entered() {
    m_full_screen.on_page_full_screen_entered();
}

void WebViewWindow::report_page_full_screen_left() {
    m_full_screen.on_page_full_screen_left();
}

}  // namespace tessaryn::runtime
