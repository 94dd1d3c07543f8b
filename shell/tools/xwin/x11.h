// What a user sees of the display: top-level windows, their titles and sizes, and the polite
// close request a window manager sends when the user clicks a window's close button.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaryn::e2e {

struct TopLevelWindow {
    unsigned long id = 0;
    std::string title;         // _NET_WM_NAME, else WM_NAME
    std::optional<pid_t> pid;  // _NET_WM_PID, when the client set it
    int x = 0;                 // position of the inner area on the root window
    int y = 0;
    int width = 0;  // inner area, without any frame
    int height = 0;
    // WM_CLASS, by which a desktop finds the window's entry: its instance and its class name.
    std::string instance_name;
    std::string class_name;
};

class XConnection {
  public:
    static std::expected<XConnection, std::string> open(const std::string& display_name);

    XConnection(XConnection&&) noexcept = default;
    XConnection& operator=(XConnection&&) noexcept = default;
    ~XConnection();

    // Mapped windows that a window manager would manage (override-redirect pop-ups excluded).
    std::vector<TopLevelWindow> top_level_windows();

    // Waits for a top-level window with exactly this title (and, when given, of this process).
    std::expected<TopLevelWindow, std::string> wait_for_window(std::string_view title,
                                                               std::optional<pid_t> pid,
                                                               std::chrono::milliseconds timeout);

    // Sends WM_DELETE_WINDOW as the WM_PROTOCOLS client message, as a window manager does for
    // a click on the close button.
    std::expected<void, std::string> request_close(unsigned long window);

  private:
    struct Closer {
        void operator()(void* display) const;
    };
    explicit XConnection(void* display) : m_display(display) {}

    std::unique_ptr<void, Closer> m_display;
};

}  // namespace tessaryn::e2e
