// tessaryn-xwin: a small X11 helper for scripts on a display without a window manager.
//
//   tessaryn-xwin wait TITLE SECONDS   waits for a top-level window titled TITLE and prints
//                                      its id and inner size
//   tessaryn-xwin close TITLE          asks every such window to close, as a window manager
//                                      does for a click on the close button (WM_DELETE_WINDOW)
//
// The display is taken from DISPLAY. Exit status 0 on success, 1 when no such window shows
// up, 2 on a usage or connection error.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "x11.h"

namespace {

using tessaryn::e2e::XConnection;

int usage() {
    std::fputs("usage: tessaryn-xwin wait TITLE SECONDS | tessaryn-xwin close TITLE\n", stderr);
    return 2;
}

int wait_for(XConnection& x, std::string_view title, std::string_view seconds_text) {
    int seconds = 0;
    const auto [end, error] =
        std::from_chars(seconds_text.data(), seconds_text.data() + seconds_text.size(), seconds);
    if (error != std::errc() || end != seconds_text.data() + seconds_text.size() || seconds < 0) {
        return usage();
    }
    auto window = x.wait_for_window(title, std::nullopt, std::chrono::seconds(seconds));
    if (!window) {
        std::fprintf(stderr, "tessaryn-xwin: %s\n", window.error().c_str());
        return 1;
    }
    std::printf("0x%lx %dx%d\n", window->id, window->width, window->height);
    return 0;
}

int close_all(XConnection& x, std::string_view title) {
    int asked = 0;
    for (const auto& window : x.top_level_windows()) {
        if (window.title != title) {
            continue;
        }
        if (auto sent = x.request_close(window.id); !sent) {
            std::fprintf(stderr, "tessaryn-xwin: %s\n", sent.error().c_str());
            return 2;
        }
        ++asked;
    }
    if (asked == 0) {
        std::fprintf(stderr, "tessaryn-xwin: no window titled \"%.*s\"\n",
                     static_cast<int>(title.size()), title.data());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    const std::string_view command = argv[1];
    const char* display_name = std::getenv("DISPLAY");
    if (display_name == nullptr || *display_name == '\0') {
        std::fputs("tessaryn-xwin: DISPLAY is not set\n", stderr);
        return 2;
    }
    auto x = XConnection::open(display_name);
    if (!x) {
        std::fprintf(stderr, "tessaryn-xwin: %s\n", x.error().c_str());
        return 2;
    }
    if (command == "wait" && argc == 4) {
        return wait_for(*x, argv[2], argv[3]);
    }
    if (command == "close" && argc == 3) {
        return close_all(*x, argv[2]);
    }
    return usage();
}
