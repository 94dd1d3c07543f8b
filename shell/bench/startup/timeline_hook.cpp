// Bench-only: preloaded (LD_PRELOAD) by the start-up harness into tessaryn and the floor, it
// writes timeline marks to standard error, one line each:
//
//     tessaryn-timeline <CLOCK_MONOTONIC nanoseconds> <mark>
//
// The harness reads them back and sets them beside its own clock (the same monotonic clock),
// so that the time from exec to the game's first frame splits into steps. It only watches:
// it wraps the toolkit's initialisation and the first load request of a web view (both
// programs call them once) and connects a few signals there, after the program's own. Being
// preloaded, it also loads into the web engine's helper processes, whose start it marks, and
// into every other program they start (the sandbox's bubblewrap among them). So that it costs
// those nothing, it is linked against nothing but the C library: the toolkit's functions it calls
// are bound lazily, on their first call, in the programs that have the toolkit loaded.
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

// The wrappers are all the hook shows to the program.
#define TIMELINE_WRAPPER __attribute__((visibility("default")))

namespace {

void mark(std::string_view text) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long nanoseconds = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    // One write per line, so the lines of several threads and processes never interleave.
    char line[512];
    const int length = std::snprintf(line, sizeof line, "tessaryn-timeline %lld %.*s\n",
                                     nanoseconds, static_cast<int>(text.size()), text.data());
    if (length > 0) {
        [[maybe_unused]] const auto written =
            write(STDERR_FILENO, line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
    }
}

// Each mark is written once per process: its first occurrence is the one on the route.
void mark_once(const std::string& text) {
    static std::mutex guard;
    static std::set<std::string> seen;
    const std::lock_guard lock(guard);
    if (seen.insert(text).second) {
        mark(text);
    }
}

// The start page is the program's own scheme; the site and the probe are https.
std::string page_name(const char* uri) {
    return uri != nullptr && g_str_has_prefix(uri, "https:") ? "site" : "start page";
}

constexpr const char* awaiting_draw_key = "tessaryn-timeline-awaiting-draw";
constexpr const char* loads_key = "tessaryn-timeline-loads";

// When a page moves the view on by itself, the view's address still names the old page as the
// new load starts: the loads are told apart by their order instead.
std::string started_load_name(WebKitWebView* view) {
    const auto loads = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), loads_key));
    g_object_set_data(G_OBJECT(view), loads_key, GINT_TO_POINTER(loads + 1));
    return loads == 0 ? page_name(webkit_web_view_get_uri(view)) : "site";
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer /*data*/) {
    if (event == WEBKIT_LOAD_STARTED) {
        mark_once(started_load_name(view) + " load started");
        return;
    }
    const std::string page = page_name(webkit_web_view_get_uri(view));
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            break;
        case WEBKIT_LOAD_COMMITTED:
            mark_once(page + " committed");
            // A function's address would be bound when the hook loads: a lambda calls it instead.
            g_object_set_data_full(G_OBJECT(view), awaiting_draw_key, g_strdup(page.c_str()),
                                   [](gpointer text) { g_free(text); });
            break;
        case WEBKIT_LOAD_FINISHED:
            mark_once(page + " load finished");
            break;
        case WEBKIT_LOAD_REDIRECTED:
            break;
    }
}

void on_resource_finished(WebKitWebResource* resource, gpointer /*data*/) {
    const char* uri = webkit_web_resource_get_uri(resource);
    if (uri != nullptr && std::strstr(uri, "/api/ping") != nullptr) {
        mark_once("probe answered (seen by the UI process)");
    }
}

void on_resource_load_started(WebKitWebView* /*view*/, WebKitWebResource* resource,
                              WebKitURIRequest* request, gpointer /*data*/) {
    const char* uri = webkit_uri_request_get_uri(request);
    if (uri == nullptr || !g_str_has_prefix(uri, "https:")) {
        return;
    }
    if (std::strstr(uri, "/api/ping") != nullptr) {
        mark_once("probe sent (seen by the UI process)");
        g_signal_connect(resource, "finished", G_CALLBACK(on_resource_finished), nullptr);
    } else {
        mark_once("site page requested (seen by the UI process)");
    }
}

// The first time the UI process draws the view after a page has committed.
gboolean on_draw(GtkWidget* widget, cairo_t* /*cr*/, gpointer /*data*/) {
    const auto* page =
        static_cast<const char*>(g_object_get_data(G_OBJECT(widget), awaiting_draw_key));
    if (page != nullptr) {
        mark_once(std::string(page) + " first drawn by the UI process after its commit");
        g_object_set_data(G_OBJECT(widget), awaiting_draw_key, nullptr);
    }
    return FALSE;
}

void on_map(GtkWidget* /*widget*/, gpointer /*data*/) {
    mark_once("window mapped");
}

void watch(WebKitWebView* view) {
    g_signal_connect_after(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect_after(view, "resource-load-started", G_CALLBACK(on_resource_load_started),
                           nullptr);
    g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), nullptr);
    g_signal_connect_after(view, "map", G_CALLBACK(on_map), nullptr);
}

template <typename Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// What a bubblewrap process is for, told by the program it was asked to run.
std::string bubblewrap_mark() {
    char command[8192];
    std::size_t length = 0;
    if (FILE* file = std::fopen("/proc/self/cmdline", "rb")) {
        length = std::fread(command, 1, sizeof command, file);
        std::fclose(file);
    }
    const std::string_view arguments(command, length);
    if (arguments.find("WebKitWebProcess") != std::string_view::npos) {
        return "bubblewrap started for the web process";
    }
    if (arguments.find("xdg-dbus-proxy") != std::string_view::npos) {
        return "bubblewrap started for the bus proxy";
    }
    return "bubblewrap started (another)";
}

// The helper processes inherit the preload; their first moment is worth a mark of its own.
__attribute__((constructor)) void mark_process_start() {
    const std::string_view name = program_invocation_short_name;
    // The sandbox's helpers; the web process inside the sandbox cannot see the hook's file, so
    // its own start goes unmarked there.
    if (name == "bwrap") {
        mark(bubblewrap_mark());
    } else if (name == "xdg-dbus-proxy") {
        mark("bus proxy started");
    } else if (name == "WebKitWebProcess") {
        mark("web process started");
    } else if (name == "WebKitNetworkProcess") {
        mark("network process started");
    } else if (!name.starts_with("WebKit")) {
        mark("libraries loaded");
    }
}

}  // namespace

extern "C" TIMELINE_WRAPPER gboolean gtk_init_check(int* argc, char*** argv) {
    static const auto real = next_definition<gboolean (*)(int*, char***)>("gtk_init_check");
    const gboolean result = real(argc, argv);
    mark_once("GTK ready");
    return result;
}

extern "C" TIMELINE_WRAPPER gboolean g_application_register(GApplication* application,
                                                            GCancellable* cancellable,
                                                            GError** error) {
    static const auto real = next_definition<gboolean (*)(GApplication*, GCancellable*, GError**)>(
        "g_application_register");
    const gboolean result = real(application, cancellable, error);
    mark_once("application registered");
    return result;
}

extern "C" TIMELINE_WRAPPER GtkWidget* gtk_window_new(GtkWindowType type) {
    static const auto real = next_definition<GtkWidget* (*)(GtkWindowType)>("gtk_window_new");
    mark_once("window creation begun");
    return real(type);
}

extern "C" TIMELINE_WRAPPER WebKitWebContext* webkit_web_context_new_with_website_data_manager(
    WebKitWebsiteDataManager* manager) {
    static const auto real = next_definition<WebKitWebContext* (*)(WebKitWebsiteDataManager*)>(
        "webkit_web_context_new_with_website_data_manager");
    mark_once("web context creation begun");
    return real(manager);
}

extern "C" TIMELINE_WRAPPER WebKitWebContext* webkit_web_context_get_default() {
    static const auto real =
        next_definition<WebKitWebContext* (*)()>("webkit_web_context_get_default");
    mark_once("web context creation begun");
    return real();
}

extern "C" TIMELINE_WRAPPER void gtk_init(int* argc, char*** argv) {
    static const auto real = next_definition<void (*)(int*, char***)>("gtk_init");
    real(argc, argv);
    mark_once("GTK ready");
}

// The engine starts its helper processes here; the mark says which one was asked for.
extern "C" TIMELINE_WRAPPER GSubprocess* g_subprocess_launcher_spawnv(GSubprocessLauncher* launcher,
                                                                      const gchar* const* argv,
                                                                      GError** error) {
    static const auto real =
        next_definition<GSubprocess* (*)(GSubprocessLauncher*, const gchar* const*, GError**)>(
            "g_subprocess_launcher_spawnv");
    constexpr std::pair<std::string_view, std::string_view> helpers[] = {
        {"WebKitNetworkProcess", "network process spawned"},
        {"WebKitWebProcess", "web process spawned"},
        {"xdg-dbus-proxy", "bus proxy spawned"},
    };
    // Inside the sandbox the helper is an argument of bubblewrap, not the program itself.
    for (const gchar* const* argument = argv; argument != nullptr && *argument != nullptr;
         ++argument) {
        for (const auto& [program, label] : helpers) {
            if (std::string_view(*argument).ends_with(program)) {
                mark_once(std::string(label));
                return real(launcher, argv, error);
            }
        }
    }
    return real(launcher, argv, error);
}

extern "C" TIMELINE_WRAPPER void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
    static const auto real =
        next_definition<void (*)(WebKitWebView*, const gchar*)>("webkit_web_view_load_uri");
    static bool watching = false;
    if (!watching) {
        watching = true;
        mark("web view created (its first load requested)");
        watch(view);
    }
    real(view, uri);
}
