// The program's one window, labelled `main`, on the embedded start page.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "runtime/app.h"

namespace tessaryn {

// What the start asks of the main window.
struct MainWindowStart {
    // Runs once, on the main thread, when the start page's load has ended.
    std::function<void()> on_start_page_loaded;
    // Runs once, on the main thread, when the first page has committed.
    std::function<void()> on_first_page_committed;
    // The view's web process runs inside bubblewrap.
    bool sandbox_web_process = false;
};

// Builds the main window and its web view: data and cache directories, page scripts, the app and
// ipc schemes, the navigation decision, then the start page.
std::expected<void, std::string> build_main_window(runtime::App& app, MainWindowStart start);

}  // namespace tessaryn
