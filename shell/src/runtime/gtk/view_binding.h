// How GTK/WebKit signal handlers reach their window: through a weak reference, so that a late
// emission after the window is gone finds nothing instead of freed memory.
#pragma once

#include <glib-object.h>

#include <memory>

namespace tessaryn::runtime {

class WebViewWindow;

// The user data of a handler connected with connect_to_view.
struct ViewBinding {
    std::weak_ptr<WebViewWindow> view;
};

// The window a handler's user data is bound to, or null once it is gone.
inline std::shared_ptr<WebViewWindow> lock_view(gpointer data) {
    return static_cast<ViewBinding*>(data)->view.lock();
}

// Connects `handler` to `signal` of `instance`, its user data a ViewBinding to `view` that lives
// as long as the connection.
inline gulong connect_to_view(gpointer instance, const char* signal, GCallback handler,
                              const std::shared_ptr<WebViewWindow>& view,
                              GConnectFlags flags = GConnectFlags{}) {
    return g_signal_connect_data(
        instance, signal, handler, new ViewBinding{view},
        [](gpointer data, GClosure* /*closure*/) { delete static_cast<ViewBinding*>(data); },
        flags);
}

}  // namespace tessaryn::runtime
