// The full-screen keys of a window (F11, Escape; see full_screen_keys.h), read after the page:
// the web view passes a key on to the window only when the page did not take it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace tessaryn::runtime {

class WebViewWindow;

void connect_full_screen_keys(GtkWidget* window, WebKitWebView* web_view,
                              const std::shared_ptr<WebViewWindow>& view);

}  // namespace tessaryn::runtime
