/*
 * Lists the visible windows directly under an X display's root, waits for one by title and
 * process, and asks a window to close. Opening a connection also installs the error handler the
 * rest relies on: a window can vanish between two requests, which then shows as a failed status
 * and not as the end of the program. The wait takes a new listing on each round, and a listing
 * reads each window's attributes and properties afresh, so nothing is cached between calls. The id
 * in a listed window is what the close request takes.
 */
#include "x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

namespace tessaryn::e2e {

namespace {

using namespace std::chrono_literals;

Display* as_display(void* display) {
    return static_cast<Display*>(display);
}

// Windows come and go while they are listed; a request about a vanished window must fail
// quietly instead of ending the program through Xlib's default handler.
int ignore_error(Display*, XErrorEvent*) {
    // Xlib ignores this value; callers learn of a failure from the return status of their own
    // call.
    return 0;
}

struct PropertyDeleter {
    void operator()(unsigned char* data) const { XFree(data); }
};
using PropertyData = std::unique_ptr<unsigned char, PropertyDeleter>;

struct Property {
    PropertyData data;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
};

// Empty when the window is gone or lacks the property. The length limit counts 32-bit units, so at
// most 256 KiB are read and anything beyond that is left out.
std::optional<Property> read_property(Display* display, Window window, const char* name) {
    const Atom atom = XInternAtom(display, name, False);
    Property property;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(display, window, atom, 0, 65536, False, AnyPropertyType, &property.type,
                           &property.format, &property.count, &remaining, &data);
    // Owned before the checks, so that the early return frees it too.
    property.data.reset(data);
    if (status != Success || property.type == None || !property.data) {
        return std::nullopt;
    }
    return property;
}

std::string window_title(Display* display, Window window) {
    // The first property of format 8 wins even when its text is empty; WM_NAME is read only if
    // _NET_WM_NAME is missing or has another format.
    for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
        if (auto property = read_property(display, window, name);
            property && property->format == 8) {
            return {reinterpret_cast<const char*>(property->data.get()), property->count};
        }
    }
    return {};
}

std::optional<pid_t> window_pid(Display* display, Window window) {
    auto property = read_property(display, window, "_NET_WM_PID");
    if (!property || property->format != 32 || property->count < 1) {
        return std::nullopt;
    }
    // Format-32 properties arrive as longs whatever the size of long.
    return static_cast<pid_t>(reinterpret_cast<const long*>(property->data.get())[0]);
}

// WM_CLASS holds two texts, each ended by a NUL.
void read_window_class(Display* display, Window window, TopLevelWindow& described) {
    auto property = read_property(display, window, "WM_CLASS");
    if (!property || property->format != 8) {
        return;
    }
    const std::string_view text(reinterpret_cast<const char*>(property->data.get()),
                                property->count);
    // For "xterm\0XTerm\0" the count is 12 and `end` is 5: the instance is "xterm", the rest
    // starts at 6 and gives "XTerm". Without a NUL the whole text becomes the instance and the
    // class stays as it was.
    const auto end = text.find('\0');
    described.instance_name = std::string(text.substr(0, end));
    if (end != std::string_view::npos) {
        const std::string_view rest = text.substr(end + 1);
        described.class_name = std::string(rest.substr(0, rest.find('\0')));
    }
}

std::optional<TopLevelWindow> describe_top_level(Display* display, Window root, Window window) {
    XWindowAttributes attributes{};
    // Unmapped windows are skipped, as are override-redirect ones such as menus and tooltips,
    // which bypass the window manager.
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable || attributes.override_redirect) {
        return std::nullopt;
    }
    TopLevelWindow described;
    described.id = window;
    described.title = window_title(display, window);
    described.pid = window_pid(display, window);
    read_window_class(display, window, described);
    described.width = attributes.width;
    described.height = attributes.height;
    Window child = None;
    // Translates the window's own origin into root coordinates, since the attributes give a
    // position relative to the parent.
    XTranslateCoordinates(display, window, root, 0, 0, &described.x, &described.y, &child);
    return described;
}

}  // namespace

void XConnection::Closer::operator()(void* display) const {
    XCloseDisplay(as_display(display));
}

std::expected<XConnection, std::string> XConnection::open(const std::string& display_name) {
    // The handler is process-wide: it replaces the one for every Xlib connection in the program.
    XSetErrorHandler(ignore_error);
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) {
        return std::unexpected("cannot open X display " + display_name);
    }
    return XConnection(display);
}

XConnection::~XConnection() = default;

std::vector<TopLevelWindow> XConnection::top_level_windows() {
    Display* display = as_display(m_display.get());
    const Window root = DefaultRootWindow(display);
    Window root_return = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<TopLevelWindow> windows;
    if (XQueryTree(display, root, &root_return, &parent, &children, &count) == 0) {
        return windows;
    }
    // The server lists children from the bottom of the stack to the top, and the result keeps that
    // order.
    for (unsigned int i = 0; i < count; ++i) {
        if (auto window = describe_top_level(display, root, children[i])) {
            windows.push_back(std::move(*window));
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return windows;
}

std::expected<TopLevelWindow, std::string> XConnection::wait_for_window(
    std::string_view title, std::optional<pid_t> pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<TopLevelWindow> seen;
    while (true) {
        seen = top_level_windows();
        for (const TopLevelWindow& window : seen) {
            // The title must match exactly. When a pid is asked for, a window that states none
            // does not match.
            if (window.title == title && (!pid || window.pid == pid)) {
                return window;
            }
        }
        // Tested after the look, so even a zero timeout looks once. With 120 ms and quick
        // listings, the looks fall at about 0, 50, 100 and 150 ms, and the last one ends the wait.
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    std::string message = "no top-level window titled \"" + std::string(title) + "\"";
    if (pid) {
        message += " of process " + std::to_string(*pid);
    }
    message += " within " + std::to_string(timeout.count()) + " ms; windows seen:";
    for (const TopLevelWindow& window : seen) {
        message += " \"" + window.title + "\"";
    }
    return std::unexpected(message);
}

std::expected<void, std::string> XConnection::request_close(unsigned long window) {
    Display* display = as_display(m_display.get());
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. That client
    // decides what to do, so success means the request was sent, not that the window has closed.
    if (XSendEvent(display, window, False, NoEventMask, &event) == 0) {
        return std::unexpected("cannot send WM_DELETE_WINDOW to window " + std::to_string(window));
    }
    // Flushes the event out of Xlib's buffer and waits until the server has processed it;
    // otherwise it could sit there until a later call.
    XSync(display, False);
    return {};
}

}  // namespace tessaryn::e2e
