// A window's close, and what could hold it: a close request is offered to the page (its
// `beforeunload` guard gets the engine's leave-or-stay question) and honoured whatever the page
// does next (see close_guard.h); print requests are refused, since the engine's print dialog
// makes the window ignore close requests; a close request that a modal dialog would hold back
// ends the dialog first; a page that stops answering is reported, and its web process ended
// after the window's while.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace tessaryn::runtime {

class WebViewWindow;

void connect_closing(GtkWidget* window, WebKitWebView* web_view,
                     const std::shared_ptr<WebViewWindow>& view);

// From here on, a close request for a window while a modal dialog of it is up (the engine's file
// chooser for an <input type=file>, the save dialog's "replace?" question or its error) ends the
// dialog as the player's closing it would (cancelled), and those above it, and then goes to the
// window as any close request. Without this GTK drops the request: while a modal dialog holds
// the toolkit's grab, a window's delete event reaches only the grab's own window. Installed once,
// on the main thread, before the event loop runs.
void end_modal_dialogs_on_close_requests();

}  // namespace tessaryn::runtime
