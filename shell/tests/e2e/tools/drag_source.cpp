// tessaryn-e2e-drag-source TITLE KIND URI...: a window of another program that offers the given
// URIs to whatever they are dragged onto, in one of the forms programs use:
//   uri-list      text/uri-list, as a file manager offers files or a browser its links;
//   netscape-url  only _NETSCAPE_URL ("URI\ntitle", the first URI), as some browsers offer a link.
// It sits at the right of the screen, clear of the main window, until it is killed.
#include <gtk/gtk.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Offer {
    bool netscape_url = false;
    std::vector<gchar*> uris;  // null-terminated
};

void offer_uris(GtkWidget* /*widget*/, GdkDragContext* /*context*/, GtkSelectionData* selection,
                guint /*info*/, guint /*time*/, gpointer data) {
    auto* offer = static_cast<Offer*>(data);
    if (!offer->netscape_url) {
        gtk_selection_data_set_uris(selection, offer->uris.data());
        return;
    }
    const std::string text = std::string(offer->uris.front()) + "\ndragged link";
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(text.data()),
                           static_cast<gint>(text.size()));
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const bool known_kind = argc >= 4 && (std::strcmp(argv[2], "uri-list") == 0 ||
                                          std::strcmp(argv[2], "netscape-url") == 0);
    if (!known_kind) {
        g_printerr("usage: tessaryn-e2e-drag-source TITLE uri-list|netscape-url URI...\n");
        return 2;
    }
    Offer offer;
    offer.netscape_url = std::strcmp(argv[2], "netscape-url") == 0;
    offer.uris.assign(argv + 3, argv + argc);
    offer.uris.push_back(nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[1]);
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 300);
    gtk_window_move(GTK_WINDOW(window), 1500, 100);
    static GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    static GtkTargetEntry netscape_url{const_cast<gchar*>("_NETSCAPE_URL"), 0, 0};
    gtk_drag_source_set(window, GDK_BUTTON1_MASK, offer.netscape_url ? &netscape_url : &uri_list, 1,
                        static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
    g_signal_connect(window, "drag-data-get", G_CALLBACK(offer_uris), &offer);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
