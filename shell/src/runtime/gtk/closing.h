// A window's close, and what could hold it: a close request is offered to the page (its
// `beforeunload` guard gets the engine's leave-or-stay question) and honoured whatever the page
// does next (see close_guard.h); print requests are refused, since the engine's print dialog
// makes the window ignore close requests; a page that stops answering is reported, and its web
// process ended after the window's while.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace tessaryn::runtime {

class WebViewWindow;

void connect_closing(GtkWidget* window, WebKitWebView* web_view,
                     const std::shared_ptr<WebViewWindow>& view);

}  // namespace tessaryn::runtime
