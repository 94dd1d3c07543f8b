// Files dragged onto a window from another program: taken from the page and reported to the
// window's DragHandler. Which drag is the shell's is decided by what it carries, not by what it
// offers: only local files. Every other drag (inside the page, addresses or text from another
// program) is left to the page, as in a browser.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

namespace tessaryn::runtime {

class WebViewWindow;

// Connects the drag handlers to `web_view` itself, ahead of its own handlers (which stay its
// drop target), so that only files dragged in from outside are taken from the page.
void connect_drag_and_drop(WebKitWebView* web_view, const std::shared_ptr<WebViewWindow>& view);

}  // namespace tessaryn::runtime
