// Internal state shared by App, AppHandle and the windows. Not part of the public interface.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "runtime/app.h"
#include "runtime/task_pool.h"

namespace tessaryn::runtime {

class WebViewWindow;

class AppState {
  public:
    std::vector<std::shared_ptr<Module>> modules;
    SetupStep setup;
    GObjectPtr<GtkApplication> toolkit_app;
    std::function<void(int signal)> on_ending_signal;
    std::function<void()> at_exit;
    // The event loop's watches of the ending signals, until the first of them arrives.
    std::vector<guint> ending_signal_watches;

    // Live web views by label; written on the main thread, looked up under the lock.
    std::mutex views_mutex;
    std::map<std::string, std::shared_ptr<WebViewWindow>, std::less<>> views;

    TaskPool& task_pool();

  private:
    std::once_flag m_pool_once;
    std::unique_ptr<TaskPool> m_pool;
};

// Builds a window and its web view, and enters it in `views`; implemented in
// web_view_window.cpp.
std::expected<void, std::string> create_web_view_window(const std::shared_ptr<AppState>& state,
                                                        WindowOptions options);

}  // namespace tessaryn::runtime
