// The downloads of a window's web view: each asks the player where to save it, in a save dialog
// that opens in the player's download folder, and nothing is written unless the player chooses a
// place (see WindowOptions::on_download).
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

namespace tessaryn::runtime {

class WebViewWindow;

void connect_downloads(WebKitWebContext* context, const std::shared_ptr<WebViewWindow>& view);

}  // namespace tessaryn::runtime
