// tessaryn-e2e-drag-source TITLE URI...: a window of another program that offers the given URIs
// (as text/uri-list) to whatever they are dragged onto, as a file manager does with files. It
// sits at the right of the screen, clear of the main window, until it is killed.
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace {

void offer_uris(GtkWidget* /*widget*/, GdkDragContext* /*context*/, GtkSelectionData* selection,
                guint /*info*/, guint /*time*/, gpointer data) {
    auto* uris = static_cast<std::vector<gchar*>*>(data);
    gtk_selection_data_set_uris(selection, uris->data());
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 3) {
        g_printerr("usage: tessaryn-e2e-drag-source TITLE URI...\n");
        return 2;
    }
    std::vector<gchar*> uris(argv + 2, argv + argc);
    uris.push_back(nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[1]);
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 300);
    gtk_window_move(GTK_WINDOW(window), 1500, 100);
    static const GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(window, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
    g_signal_connect(window, "drag-data-get", G_CALLBACK(offer_uris), &uris);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
