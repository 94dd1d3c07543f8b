#include "runtime/gtk/drag_and_drop.h"

#include <optional>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "runtime/gtk/view_binding.h"
#include "runtime/gtk/web_view_window.h"

namespace tessaryn::runtime {

namespace {

// Whose a drag from another program is, decided by what it carries. The answer lives on the
// drag's own context, so it lasts exactly as long as the drag.
enum class DragOwner {
    Undecided,  // its addresses have been asked for and have not arrived yet
    Shell,      // local files: the window's, reported to the DragHandler
    Page,       // anything else: the web view's, so the page receives it as data
};

constexpr const char* owner_key = "tessaryn-drag-owner";
constexpr const char* position_key = "tessaryn-drag-position";
constexpr const char* dropped_key = "tessaryn-drag-dropped";

GdkAtom uri_list_atom() {
    return gdk_atom_intern_static_string("text/uri-list");
}

bool offers_uri_list(GdkDragContext* context) {
    const GdkAtom uri_list = uri_list_atom();
    for (GList* target = gdk_drag_context_list_targets(context); target != nullptr;
         target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list) {
            return true;
        }
    }
    return false;
}

// The local paths of the dropped file addresses. A drag is the shell's only when it carries
// local files; any other address (https, a file on another host) makes it the page's. When
// files come with other addresses, the files are still the shell's: a page never receives a
// file dragged in from outside.
std::vector<std::string> local_paths(GtkSelectionData* selection) {
    std::vector<std::string> paths;
    const GStrvPtr uris(gtk_selection_data_get_uris(selection));
    for (gchar** uri = uris.get(); uri != nullptr && *uri != nullptr; ++uri) {
        if (const GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr)); path) {
            paths.emplace_back(path.get());
        }
    }
    return paths;
}

std::optional<DragOwner> owner_of(GdkDragContext* context) {
    const gpointer value = g_object_get_data(G_OBJECT(context), owner_key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return static_cast<DragOwner>(GPOINTER_TO_INT(value) - 1);
}

void set_owner(GdkDragContext* context, DragOwner owner) {
    g_object_set_data(G_OBJECT(context), owner_key, GINT_TO_POINTER(static_cast<int>(owner) + 1));
}

// The pointer's last position over the view, for the report that follows the decision.
void remember_position(GdkDragContext* context, gint x, gint y) {
    g_object_set_data_full(G_OBJECT(context), position_key, new Position{x, y},
                           [](gpointer data) { delete static_cast<Position*>(data); });
}

Position remembered_position(GdkDragContext* context) {
    const auto* position =
        static_cast<Position*>(g_object_get_data(G_OBJECT(context), position_key));
    return position != nullptr ? *position : Position{};
}

void report_drag(gpointer data, const DragEvent& event) {
    auto view = lock_view(data);
    if (view && view->options().on_drag) {
        view->options().on_drag(event, *view);
    }
}

// The owner of a drag that has reached the view. A drag that started inside this program, or
// that offers no address list, is the page's at once; for any other, the addresses are asked
// for and the drag waits, unseen by the page, until they have been looked at.
DragOwner owner_on_arrival(GtkWidget* widget, GdkDragContext* context, guint time) {
    if (const auto owner = owner_of(context)) {
        return *owner;
    }
    if (gtk_drag_get_source_widget(context) != nullptr || !offers_uri_list(context)) {
        set_owner(context, DragOwner::Page);
        return DragOwner::Page;
    }
    set_owner(context, DragOwner::Undecided);
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return DragOwner::Undecided;
}

// The handlers below run before the web view's own: returning TRUE (or stopping the emission)
// keeps a drag from the page, returning FALSE hands it to the page.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
    switch (owner_on_arrival(widget, context, time)) {
        case DragOwner::Page:
            return FALSE;
        case DragOwner::Undecided:
            remember_position(context, x, y);
            gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
            return TRUE;
        case DragOwner::Shell:
            break;
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    report_drag(data, DragEvent{DragEventKind::Over, {}, Position{x, y}});
    return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint /*time*/, gpointer data) {
    const auto owner = owner_of(context);
    if (!owner || *owner == DragOwner::Page) {
        return;
    }
    g_signal_stop_emission_by_name(widget, "drag-leave");
    if (*owner == DragOwner::Shell) {
        report_drag(data, DragEvent{DragEventKind::Leave, {}, {}});
    }
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint /*x*/, gint /*y*/,
                      guint time, gpointer /*data*/) {
    switch (owner_on_arrival(widget, context, time)) {
        case DragOwner::Page:
            return FALSE;
        case DragOwner::Undecided:
            // Dropped before its addresses were looked at: it was never accepted.
            gtk_drag_finish(context, FALSE, FALSE, time);
            return TRUE;
        case DragOwner::Shell:
            break;
    }
    g_object_set_data(G_OBJECT(context), dropped_key, GINT_TO_POINTER(1));
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* selection, guint /*info*/, guint time, gpointer data) {
    const auto owner = owner_of(context);
    if (!owner || *owner == DragOwner::Page) {
        return;
    }
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> paths = local_paths(selection);
    if (*owner == DragOwner::Undecided) {
        if (paths.empty()) {
            // Addresses, not files: from the next motion on, the page receives the drag.
            set_owner(context, DragOwner::Page);
            return;
        }
        set_owner(context, DragOwner::Shell);
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        report_drag(data, DragEvent{DragEventKind::Over, {}, remembered_position(context)});
        return;
    }
    if (g_object_get_data(G_OBJECT(context), dropped_key) == nullptr) {
        return;
    }
    report_drag(data, DragEvent{DragEventKind::Drop, std::move(paths), Position{x, y}});
    gtk_drag_finish(context, TRUE, FALSE, time);
}

}  // namespace

void connect_drag_and_drop(WebKitWebView* web_view, const std::shared_ptr<WebViewWindow>& view) {
    GtkWidget* target = GTK_WIDGET(web_view);
    connect_to_view(target, "drag-motion", G_CALLBACK(on_drag_motion), view);
    connect_to_view(target, "drag-leave", G_CALLBACK(on_drag_leave), view);
    g_signal_connect(target, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    connect_to_view(target, "drag-data-received", G_CALLBACK(on_drag_data_received), view);
}

}  // namespace tessaryn::runtime
