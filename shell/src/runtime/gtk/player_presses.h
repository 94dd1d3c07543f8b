// The player's presses in a window (player_input.h), heard before the web view takes them: keys
// at the window, which sees every key first; buttons and touches at the web view, under the
// pointer.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace tessaryn::runtime {

class WebViewWindow;

void connect_player_presses(GtkWidget* window, WebKitWebView* web_view,
                            const std::shared_ptr<WebViewWindow>& view);

}  // namespace tessaryn::runtime
