#include "runtime/app.h"

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "runtime/gtk/app_state.h"
#include "runtime/gtk/closing.h"
#include "runtime/gtk/web_view_window.h"

namespace tessaryn::runtime {

TaskPool& AppState::task_pool() {
    std::call_once(m_pool_once, [this] { m_pool = std::make_unique<TaskPool>(); });
    return *m_pool;
}

const std::vector<std::shared_ptr<Module>>& AppHandle::modules() const {
    return m_state->modules;
}

void AppHandle::spawn(std::function<void()> task) const {
    m_state->task_pool().spawn(std::move(task));
}

Builder& Builder::module(std::shared_ptr<Module> module) {
    for (auto& registered : m_modules) {
        if (registered->name() == module->name()) {
            registered = std::move(module);
            return *this;
        }
    }
    m_modules.push_back(std::move(module));
    return *this;
}

Builder& Builder::setup(SetupStep step) {
    m_setup = std::move(step);
    return *this;
}

Builder& Builder::on_ending_signal(std::function<void(int signal)> handler) {
    m_on_ending_signal = std::move(handler);
    return *this;
}

Builder& Builder::at_exit(std::function<void()> last_step) {
    m_at_exit = std::move(last_step);
    return *this;
}

Builder& Builder::desktop_id(std::string id, std::string name) {
    m_desktop_id = std::move(id);
    m_desktop_name = std::move(name);
    return *this;
}

Builder& Builder::default_window_icon(std::span<const std::uint8_t> rgba, int width, int height) {
    m_icon_rgba.assign(rgba.begin(), rgba.end());
    m_icon_width = width;
    m_icon_height = height;
    return *this;
}

namespace {

// The toolkit names every window after the program: GDK gives a Wayland window the program name
// as its app id and an X11 window the program name and class as its WM_CLASS. The name goes first
// (the toolkit's start would take the file name otherwise), the class after the start, which
// sets it to the name with a capital first letter. The name also stands for the application's
// name unless one is given.
void name_program_for_the_desktop(const std::string& desktop_id, const std::string& name) {
    if (!desktop_id.empty()) {
        g_set_prgname(desktop_id.c_str());
    }
    if (!name.empty()) {
        g_set_application_name(name.c_str());
    }
}

std::expected<void, BuildError> initialise_toolkit(AppState& state, const std::string& desktop_id,
                                                   const std::string& desktop_name) {
    name_program_for_the_desktop(desktop_id, desktop_name);
    // The toolkit sees the program name only, so none of its own options are recognised.
    std::string program_name = program_invocation_short_name;
    char* argv_storage[] = {program_name.data(), nullptr};
    int argc = 1;
    char** argv = argv_storage;
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = g_getenv("DISPLAY");
        return std::unexpected(
            BuildError{BuildError::Kind::Toolkit,
                       std::string("cannot open display: ") + (display != nullptr ? display : "")});
    }
    if (!desktop_id.empty()) {
        gdk_set_program_class(desktop_id.c_str());
    }
    // No application identifier: instances neither detect nor defer to one another.
    state.toolkit_app =
        GObjectPtr<GtkApplication>::adopt(gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE));
    GErrorPtr error;
    if (!g_application_register(G_APPLICATION(state.toolkit_app.get()), nullptr, error.out())) {
        return std::unexpected(BuildError{BuildError::Kind::Toolkit, error.message()});
    }
    return {};
}

constexpr int ending_signals[] = {SIGTERM, SIGINT, SIGHUP};

struct EndingSignalWatch {
    std::weak_ptr<AppState> app;
    int signal = 0;
};

// The first ending signal: its record, then every window of the process closed as by the last
// window's close (the windows leave the screen, the event loop ends, App::run goes on with the
// exit hooks). Hiding them also ends a modal dialog's own loop. The watches go, so GLib gives the
// signals back their default action: a second one ends the process at once.
gboolean on_ending_signal(gpointer data) {
    const auto* watch = static_cast<const EndingSignalWatch*>(data);
    const std::shared_ptr<AppState> app = watch->app.lock();
    if (!app) {
        return G_SOURCE_REMOVE;
    }
    for (const guint id : std::exchange(app->ending_signal_watches, {})) {
        if (id != g_source_get_id(g_main_current_source())) {
            g_source_remove(id);
        }
    }
    if (app->on_ending_signal) {
        app->on_ending_signal(watch->signal);
    }
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        gtk_widget_hide(GTK_WIDGET(item->data));
    }
    g_list_free(windows);
    g_application_quit(G_APPLICATION(app->toolkit_app.get()));
    return G_SOURCE_REMOVE;
}

// Watched on the event loop from the build on: a signal that arrives before the loop runs is
// taken once it does. A signal the program was started with ignored (nohup) stays ignored.
void watch_ending_signals(const std::shared_ptr<AppState>& state) {
    for (const int signal : ending_signals) {
        struct sigaction inherited {};
        if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
            continue;
        }
        state->ending_signal_watches.push_back(g_unix_signal_add_full(
            G_PRIORITY_HIGH, signal, on_ending_signal, new EndingSignalWatch{state, signal},
            [](gpointer data) { delete static_cast<EndingSignalWatch*>(data); }));
    }
}

void set_default_window_icon(const std::vector<std::uint8_t>& rgba, int width, int height) {
    if (rgba.empty() || rgba.size() != static_cast<std::size_t>(width) * height * 4) {
        return;
    }
    const GBytesPtr bytes(g_bytes_new(rgba.data(), rgba.size()));
    auto icon = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4));
    gtk_window_set_default_icon(icon.get());
}

}  // namespace

std::expected<App, BuildError> Builder::build() {
    auto state = std::make_shared<AppState>();
    state->modules = m_modules;
    state->setup = m_setup;
    state->on_ending_signal = m_on_ending_signal;
    state->at_exit = m_at_exit;
    watch_ending_signals(state);

    if (auto toolkit = initialise_toolkit(*state, m_desktop_id, m_desktop_name); !toolkit) {
        return std::unexpected(toolkit.error());
    }
    set_default_window_icon(m_icon_rgba, m_icon_width, m_icon_height);

    AppHandle handle(state);
    for (const auto& module : state->modules) {
        const std::string name(module->name());
        if (auto initialised = module->initialize(handle); !initialised) {
            return std::unexpected(
                BuildError{BuildError::Kind::Application,
                           "failed to initialize plugin `" + name + "`: " + initialised.error()});
        }
    }
    return App(std::move(state));
}

std::expected<void, std::string> App::create_window(WindowOptions options) {
    return create_web_view_window(m_state, std::move(options));
}

namespace {

void on_activate(GApplication* /*application*/, gpointer data) {
    auto* app = static_cast<App*>(data);
    // The application stays alive while the setup step builds its windows.
    g_application_hold(g_application_get_default());
    auto setup_result = app->run_setup_step();
    g_application_release(g_application_get_default());
    if (!setup_result) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                     setup_result.error().c_str());
        std::fflush(nullptr);
        _exit(start_failed_status);
    }
}

}  // namespace

std::expected<void, std::string> App::run_setup_step() {
    // "activate" can come again: the step is taken out, so that it runs exactly once.
    const SetupStep step = std::exchange(m_state->setup, nullptr);
    if (!step) {
        return {};
    }
    return step(*this);
}

void App::run() {
    GApplication* application = G_APPLICATION(m_state->toolkit_app.get());
    g_application_set_default(application);
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), this);
    end_modal_dialogs_on_close_requests();
    g_application_run(application, 0, nullptr);

    // The last window is gone: exit processing.
    AppHandle handle(m_state);
    for (const auto& module : m_state->modules) {
        module->on_exit(handle);
    }
    if (m_state->at_exit) {
        m_state->at_exit();
    }
    std::fflush(nullptr);
    // Abandons whatever the task pool is still doing (an update check waiting on the network).
    _exit(0);
}

}  // namespace tessaryn::runtime
