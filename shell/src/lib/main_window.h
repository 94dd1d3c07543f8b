// The program's one window, labelled `main`, on the embedded start page.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "runtime/app.h"

namespace tessaryn {

// Builds the main window and its web view: data directory, page scripts, the app and ipc
// schemes, the navigation decision, then the start page. `on_start_page_loaded` runs once, on the
// main thread, when the start page's load has ended. `sandbox_web_process`: the view's web
// process runs inside bubblewrap.
std::expected<void, std::string> build_main_window(runtime::App& app,
                                                   std::function<void()> on_start_page_loaded,
                                                   bool sandbox_web_process);

}  // namespace tessaryn
