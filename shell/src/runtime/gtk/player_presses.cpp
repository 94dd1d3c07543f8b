#include "runtime/gtk/player_presses.h"

#include "runtime/gtk/view_binding.h"
#include "runtime/gtk/web_view_window.h"

namespace tessaryn::runtime {

namespace {

// Each handler only listens: the event goes on to the window's and the view's own handlers.
gboolean on_key(GtkWidget* /*window*/, GdkEventKey* event, gpointer data) {
    if (auto view = lock_view(data)) {
        PlayerInput& input = view->player_input();
        if (event->type == GDK_KEY_PRESS) {
            input.on_key_press(event->hardware_keycode, event->time);
        } else {
            input.on_key_release(event->hardware_keycode, event->time);
        }
    }
    return FALSE;
}

gboolean on_button_press(GtkWidget* /*web_view*/, GdkEventButton* event, gpointer data) {
    // A double click also brings GDK_2BUTTON_PRESS after its second press: no press of its own.
    if (event->type != GDK_BUTTON_PRESS) {
        return FALSE;
    }
    if (auto view = lock_view(data)) {
        view->player_input().on_button_press(event->button, event->time);
    }
    return FALSE;
}

gboolean on_touch(GtkWidget* /*web_view*/, GdkEventTouch* event, gpointer data) {
    if (event->type != GDK_TOUCH_BEGIN) {
        return FALSE;
    }
    if (auto view = lock_view(data)) {
        view->player_input().on_touch_begin(event->time);
    }
    return FALSE;
}

gboolean on_focus_out(GtkWidget* /*window*/, GdkEventFocus* /*event*/, gpointer data) {
    if (auto view = lock_view(data)) {
        view->player_input().on_focus_lost();
    }
    return FALSE;
}

}  // namespace

void connect_player_presses(GtkWidget* window, WebKitWebView* web_view,
                            const std::shared_ptr<WebViewWindow>& view) {
    // Connected before the default handlers, which these signals run last.
    connect_to_view(window, "key-press-event", G_CALLBACK(on_key), view);
    connect_to_view(window, "key-release-event", G_CALLBACK(on_key), view);
    connect_to_view(window, "focus-out-event", G_CALLBACK(on_focus_out), view);
    connect_to_view(web_view, "button-press-event", G_CALLBACK(on_button_press), view);
    connect_to_view(web_view, "touch-event", G_CALLBACK(on_touch), view);
}

}  // namespace tessaryn::runtime
