#include "runtime/gtk/drag_and_drop.h"

#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "runtime/gtk/view_binding.h"
#include "runtime/gtk/web_view_window.h"

namespace tessaryn::runtime {

namespace {

std::vector<std::string> paths_of_selection(GtkSelectionData* selection) {
    std::vector<std::string> paths;
    const GStrvPtr uris(gtk_selection_data_get_uris(selection));
    for (gchar** uri = uris.get(); uri != nullptr && *uri != nullptr; ++uri) {
        if (const GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr)); path) {
            paths.emplace_back(path.get());
        }
    }
    return paths;
}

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

// Files dragged in from another program are the window's; every other drag (an element, text or
// an image inside the page, text from another program) is left to the page, as in a browser.
bool is_file_drag_from_outside(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context) != nullptr) {
        return false;  // started inside this program: the page's own drag
    }
    return offers_uri_list(context);
}

void report_drag(gpointer data, const DragEvent& event) {
    auto view = lock_view(data);
    if (view && view->options().on_drag) {
        view->options().on_drag(event, *view);
    }
}

// The handlers below run before the web view's own: returning TRUE (or stopping the emission)
// keeps a file drag from the page, returning FALSE hands every other drag to it.
gboolean on_drag_motion(GtkWidget* /*widget*/, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
    if (!is_file_drag_from_outside(context)) {
        return FALSE;
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    report_drag(data, DragEvent{DragEventKind::Over, {}, Position{x, y}});
    return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint /*time*/, gpointer data) {
    if (!is_file_drag_from_outside(context)) {
        return;
    }
    g_signal_stop_emission_by_name(widget, "drag-leave");
    report_drag(data, DragEvent{DragEventKind::Leave, {}, {}});
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint /*x*/, gint /*y*/,
                      guint time, gpointer /*data*/) {
    if (!is_file_drag_from_outside(context)) {
        return FALSE;
    }
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* selection, guint /*info*/, guint time, gpointer data) {
    if (!is_file_drag_from_outside(context)) {
        return;
    }
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    report_drag(data,
                DragEvent{DragEventKind::Drop, paths_of_selection(selection), Position{x, y}});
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
