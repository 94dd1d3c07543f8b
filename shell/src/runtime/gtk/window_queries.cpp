// The WebView getters of WebViewWindow, answered from its GtkWindow and the display's monitors.
// Sizes and positions are in physical pixels: GTK's logical ones times the scale factor.
#include <cstring>
#include <optional>

#include "base/glib_ptr.h"
#include "runtime/gtk/web_view_window.h"

namespace tessaryn::runtime {

namespace {

// The native window exists only once GTK has realized the widget. Before that this returns an
// empty state, so is_minimized and is_fullscreen both answer false.
GdkWindowState window_state(GtkWidget* window) {
    GdkWindow* native = gtk_widget_get_window(window);
    return native != nullptr ? gdk_window_get_state(native) : GdkWindowState{};
}

// `monitor` must not be null; callers that may hold null go through describe_monitor_or_none. Each
// value is scaled by the monitor's own factor, not the window's: a 1920x1080 logical monitor at
// scale 2 is reported as 3840x2160.
Monitor describe_monitor(GdkMonitor* monitor) {
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry{};
    GdkRectangle work_area{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    // GDK may not know the model; a std::string cannot be built from null, so the name is then
    // empty.
    const char* model = gdk_monitor_get_model(monitor);
    return Monitor{model != nullptr ? model : "",
                   Size{geometry.width * scale, geometry.height * scale},
                   Position{geometry.x * scale, geometry.y * scale},
                   static_cast<double>(scale),
                   Size{work_area.width * scale, work_area.height * scale},
                   Position{work_area.x * scale, work_area.y * scale}};
}

std::optional<Monitor> describe_monitor_or_none(GdkMonitor* monitor) {
    if (monitor == nullptr) {
        return std::nullopt;
    }
    return describe_monitor(monitor);
}

// Callback for gtk_container_forall: `data` is the rectangle that grows to enclose the visible
// children. Hidden children are skipped because they take no part in what the user sees.
void add_child_area(GtkWidget* child, gpointer data) {
    if (!gtk_widget_get_visible(child)) {
        return;
    }
    GdkRectangle area{};
    gtk_widget_get_allocation(child, &area);
    auto* frame = static_cast<GdkRectangle*>(data);
    // The first area is copied, not united: a union with the empty start rectangle would stretch
    // to the origin. A child of 800x600 at (26, 23) would give 826x623 at (0, 0), counting the
    // shadow margin in.
    if (frame->width == 0 || frame->height == 0) {
        *frame = area;
    } else {
        gdk_rectangle_union(frame, &area, frame);
    }
}

// A window that draws its own title bar (as GTK does on Wayland) keeps a shadow around it inside
// its native window; the window a user sees is the title bar and the content: its children,
// the internal title bar among them.
std::optional<GdkRectangle> client_side_frame(GtkWidget* window) {
    // Without this style class GTK draws no frame of its own, and the caller measures the native
    // frame instead.
    if (!gtk_style_context_has_class(gtk_widget_get_style_context(window), GTK_STYLE_CLASS_CSD)) {
        return std::nullopt;
    }
    GdkRectangle frame{};
    // forall also visits internal children, which gtk_container_foreach leaves out; the title bar
    // would be missing from the height.
    gtk_container_forall(GTK_CONTAINER(window), add_child_area, &frame);
    if (frame.width == 0 || frame.height == 0) {
        return std::nullopt;
    }
    return frame;
}

// The right and bottom edges are exclusive, so neighbouring monitors don't share a point: with x 0
// and width 1920, 1919 is inside and 1920 belongs to the next one.
bool contains(const GdkRectangle& area, int x, int y) {
    return x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
}

}  // namespace

std::string WebViewWindow::window_title() const {
    const char* title = gtk_window_get_title(GTK_WINDOW(m_window));
    return title != nullptr ? title : "";
}

// GTK's factor is a whole number; the double only fits the interface.
double WebViewWindow::scale_factor() const {
    return gtk_widget_get_scale_factor(m_window);
}

// Size of the content without title bar or shadow. It needs no native window, which is why
// outer_size can fall back on it.
Size WebViewWindow::inner_size() const {
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
    const int scale = gtk_widget_get_scale_factor(m_window);
    return Size{width * scale, height * scale};
}

Size WebViewWindow::outer_size() const {
    GdkWindow* native = gtk_widget_get_window(m_window);
    if (native == nullptr) {
        return inner_size();
    }
    GdkRectangle frame{};
    if (const auto drawn_frame = client_side_frame(m_window)) {
        frame = *drawn_frame;
    } else {
        // These extents include the window manager's decoration. For a window that draws its own
        // frame they would include the shadow, hence the branch above.
        gdk_window_get_frame_extents(native, &frame);
    }
    const int scale = gtk_widget_get_scale_factor(m_window);
    return Size{frame.width * scale, frame.height * scale};
}

// Origin of the native window in root coordinates; (0, 0) while there is no native window.
Position WebViewWindow::inner_position() const {
    GdkWindow* native = gtk_widget_get_window(m_window);
    int x = 0;
    int y = 0;
    if (native != nullptr) {
        gdk_window_get_origin(native, &x, &y);
    }
    const int scale = gtk_widget_get_scale_factor(m_window);
    return Position{x * scale, y * scale};
}

Position WebViewWindow::outer_position() const {
    GdkWindow* native = gtk_widget_get_window(m_window);
    if (native == nullptr) {
        // Without a native window inner_position yields (0, 0), so this does too.
        return inner_position();
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(native, &frame);
    const int scale = gtk_widget_get_scale_factor(m_window);
    return Position{frame.x * scale, frame.y * scale};
}

bool WebViewWindow::is_maximized() const {
    return gtk_window_is_maximized(GTK_WINDOW(m_window));
}

bool WebViewWindow::is_minimized() const {
    return (window_state(m_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

bool WebViewWindow::is_fullscreen() const {
    return (window_state(m_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

bool WebViewWindow::is_focused() const {
    return gtk_window_is_active(GTK_WINDOW(m_window));
}

// Tells whether the widget is shown, not whether the user can see it: a minimized or covered
// window still counts.
bool WebViewWindow::is_visible() const {
    return gtk_widget_is_visible(m_window);
}

bool WebViewWindow::is_decorated() const {
    return gtk_window_get_decorated(GTK_WINDOW(m_window));
}

bool WebViewWindow::is_resizable() const {
    return gtk_window_get_resizable(GTK_WINDOW(m_window));
}

// Dark when the application preference is set or the theme's name contains "dark" in lower case,
// as in "Adwaita-dark"; otherwise light.
std::string WebViewWindow::theme() const {
    gboolean prefer_dark = FALSE;
    GCharPtr theme_name;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                 "gtk-theme-name", theme_name.out(), nullptr);
    const bool dark_name = theme_name && std::strstr(theme_name.get(), "dark") != nullptr;
    return prefer_dark || dark_name ? "dark" : "light";
}

// The change is a request to the window manager, so is_maximized may still give the old state just
// after this returns.
void WebViewWindow::toggle_maximize() {
    if (is_maximized()) {
        gtk_window_unmaximize(GTK_WINDOW(m_window));
    } else {
        gtk_window_maximize(GTK_WINDOW(m_window));
    }
}

std::vector<Monitor> WebViewWindow::monitors() const {
    GdkDisplay* display = gtk_widget_get_display(m_window);
    std::vector<Monitor> all;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        all.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
    }
    return all;
}

std::optional<Monitor> WebViewWindow::current_monitor() const {
    GdkWindow* native = gtk_widget_get_window(m_window);
    if (native == nullptr) {
        return std::nullopt;
    }
    // GDK picks the monitor holding the largest part of the window, or one close by when it lies
    // outside them all.
    return describe_monitor_or_none(
        gdk_display_get_monitor_at_window(gtk_widget_get_display(m_window), native));
}

std::optional<Monitor> WebViewWindow::primary_monitor() const {
    GdkDisplay* display = gtk_widget_get_display(m_window);
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // Without a primary monitor set (as under a bare X server) the first one stands for it.
    if (primary == nullptr && gdk_display_get_n_monitors(display) > 0) {
        primary = gdk_display_get_monitor(display, 0);
    }
    // Still null when the display has no monitors, which becomes an empty result.
    return describe_monitor_or_none(primary);
}

// The point comes in physical pixels while GDK's geometry is logical, so it is divided by the
// window's scale first: x 3000 at scale 2 is tested as 1500. The first monitor containing the
// point wins; a point outside all of them gives none.
std::optional<Monitor> WebViewWindow::monitor_from_point(double x, double y) const {
    const int scale = gtk_widget_get_scale_factor(m_window);
    const int logical_x = static_cast<int>(x / scale);
    const int logical_y = static_cast<int>(y / scale);
    GdkDisplay* display = gtk_widget_get_display(m_window);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(monitor, &geometry);
        if (contains(geometry, logical_x, logical_y)) {
            return describe_monitor(monitor);
        }
    }
    return std::nullopt;
}

std::optional<Position> WebViewWindow::cursor_position() const {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(m_window));
    // A seat may lack a pointer, and a display may lack a seat; either way there is no position to
    // report.
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    // The screen is not needed, so null is passed for it; x and y arrive in logical root
    // coordinates and are scaled below like the window's positions.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    const int scale = gtk_widget_get_scale_factor(m_window);
    return Position{x * scale, y * scale};
}

}  // namespace tessaryn::runtime
