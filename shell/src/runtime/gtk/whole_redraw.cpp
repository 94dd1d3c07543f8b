#include "runtime/gtk/whole_redraw.h"

namespace tessaryn::runtime {

namespace {

// Set on the view from a page's commit until its first redraw.
GQuark first_redraw_pending() {
    static const GQuark quark = g_quark_from_static_string("tessaryn-first-redraw-pending");
    return quark;
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer /*data*/) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        g_object_set_qdata(G_OBJECT(web_view), first_redraw_pending(), GINT_TO_POINTER(1));
    }
}

bool covers(const GdkRectangle& clip, const GtkAllocation& view) {
    return clip.x <= 0 && clip.y <= 0 && clip.x + clip.width >= view.width &&
           clip.y + clip.height >= view.height;
}

// Runs after the engine has drawn: `cr`'s clip is the part of the view it painted.
gboolean on_drawn(GtkWidget* widget, cairo_t* cr, gpointer /*data*/) {
    if (g_object_steal_qdata(G_OBJECT(widget), first_redraw_pending()) == nullptr) {
        return FALSE;
    }
    GdkRectangle clip;
    GtkAllocation view;
    gtk_widget_get_allocation(widget, &view);
    if (gdk_cairo_get_clip_rectangle(cr, &clip) != FALSE && !covers(clip, view)) {
        gtk_widget_queue_draw(widget);
    }
    return FALSE;
}

}  // namespace

void connect_whole_redraw_after_commit(WebKitWebView* web_view) {
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect_after(web_view, "draw", G_CALLBACK(on_drawn), nullptr);
}

}  // namespace tessaryn::runtime
