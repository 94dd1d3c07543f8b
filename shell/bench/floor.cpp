// The floor: the least a GTK 3 + WebKitGTK program must do to show our start page. One
// 1280 x 720 window holding one web view on the default web context, and one custom scheme that
// answers every request with the start page's bytes. Nothing else: no application object, no
// modules, no log, no page scripts, no policy.
//
// Usage: tessaryn-floor [URL]   (default: the start page, tessaryn://localhost)
//
// With TESSARYN_WEB_SANDBOX=1 in its environment (the variable tessaryn reads too), its web
// process runs in the engine's bubblewrap sandbox, as tessaryn's does.
//
// The start-up harness runs it beside tessaryn to see what the shell costs on top of the engine.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "assets/asset_table.h"
#include "config/config.h"

namespace {

void answer_with_start_page(WebKitURISchemeRequest* request, gpointer /*data*/) {
    auto* page = new std::string(tessaryn::assets::start_page());
    GBytes* bytes = g_bytes_new_with_free_func(
        page->data(), page->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
        page);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                     "text/html");
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string start_url =
        argc > 1 ? std::string(argv[1]) : std::string(tessaryn::config::app_origin);
    int toolkit_argc = 1;
    gtk_init(&toolkit_argc, &argv);

    const char* sandbox = std::getenv("TESSARYN_WEB_SANDBOX");
    if (sandbox != nullptr && std::string_view(sandbox) == "1") {
        webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
    }

    const std::string scheme(tessaryn::config::app_scheme);
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), scheme.c_str(),
                                           answer_with_start_page, nullptr, nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Floor");
    gtk_window_set_default_size(GTK_WINDOW(window), tessaryn::config::main_window_width,
                                tessaryn::config::main_window_height);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), start_url.c_str());
    gtk_widget_show_all(window);

    gtk_main();
    return 0;
}
