#include "runtime/gtk/closing.h"

#include <algorithm>
#include <memory>

#include "base/glib_ptr.h"
#include "runtime/gtk/view_binding.h"
#include "runtime/gtk/web_view_window.h"

namespace tessaryn::runtime {

namespace {

bool is_last_window(AppState& app) {
    std::lock_guard lock(app.views_mutex);
    return app.views.size() <= 1;
}

gboolean on_delete_event(GtkWidget* /*window*/, GdkEvent* /*event*/, gpointer data) {
    auto view = lock_view(data);
    return view && view->keep_open_on_close_request() ? TRUE : FALSE;
}

void on_page_close(WebKitWebView* /*web_view*/, gpointer data) {
    if (auto view = lock_view(data)) {
        view->report_page_close();
    }
}

// The engine shows its own dialog after this handler; only its kind is noted here.
gboolean on_script_dialog(WebKitWebView* /*web_view*/, WebKitScriptDialog* dialog, gpointer data) {
    if (auto view = lock_view(data)) {
        view->report_page_dialog(webkit_script_dialog_get_dialog_type(dialog) ==
                                 WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM);
    }
    return FALSE;
}

void on_view_child_removed(GtkContainer* /*container*/, GtkWidget* child, gpointer data) {
    if (auto view = lock_view(data)) {
        view->report_view_child_removed(child);
    }
}

gboolean on_print(WebKitWebView* web_view, WebKitPrintOperation* /*operation*/, gpointer data) {
    auto view = lock_view(data);
    if (view && view->options().on_print_refused) {
        const char* uri = webkit_web_view_get_uri(web_view);
        view->options().on_print_refused(uri != nullptr ? uri : "");
    }
    return TRUE;
}

void on_responsiveness_changed(GObject* web_view, GParamSpec* /*property*/, gpointer data) {
    if (auto view = lock_view(data)) {
        view->report_web_process_responsive(
            webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(web_view)) != FALSE);
    }
}

gboolean on_end_timer(gpointer data) {
    if (auto view = lock_view(data)) {
        view->end_unanswering_web_process();
    }
    return G_SOURCE_REMOVE;
}

std::vector<GtkWidget*> children_of(GtkWidget* container) {
    std::vector<GtkWidget*> children;
    gtk_container_forall(
        GTK_CONTAINER(container),
        [](GtkWidget* child, gpointer list) {
            static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
        },
        &children);
    return children;
}

// ---- Close requests past modal dialogs -----------------------------------------------------

// True when `dialog` stands above `window`: transient for it, or for a dialog above it.
bool stands_above(GtkWindow* dialog, GtkWindow* window) {
    for (GtkWindow* parent = gtk_window_get_transient_for(dialog); parent != nullptr;
         parent = gtk_window_get_transient_for(parent)) {
        if (parent == window) {
            return true;
        }
    }
    return false;
}

// The modal dialog above `window` that holds the grab, if any.
GtkWindow* modal_dialog_above(GtkWindow* window) {
    GtkWidget* grab = gtk_window_group_get_current_grab(gtk_window_get_group(window));
    GtkWidget* holder = grab != nullptr ? gtk_widget_get_toplevel(grab) : nullptr;
    if (holder == nullptr || !GTK_IS_WINDOW(holder) || holder == GTK_WIDGET(window) ||
        !stands_above(GTK_WINDOW(holder), window)) {
        return nullptr;
    }
    return GTK_WINDOW(holder);
}

// One close request held back by modal dialogs, carried out a step at a time: a dialog run by
// gtk_dialog_run (the save dialog's question and error) ends only once its own event loop has
// returned, so the next dialog, and then the window, are looked at on the next turn.
struct HeldCloseRequest {
    GObjectPtr<GtkWindow> window;
    int steps = 0;
};

// Enough for a dialog above a dialog above the window; a dialog that will not close is left.
constexpr int max_close_steps = 20;
constexpr guint close_step_interval_ms = 50;

gboolean carry_out_close_request(gpointer data) {
    auto* request = static_cast<HeldCloseRequest*>(data);
    GtkWindow* window = request->window.get();
    if (GtkWindow* dialog = modal_dialog_above(window)) {
        if (++request->steps > max_close_steps) {
            return G_SOURCE_REMOVE;
        }
        // As the player's closing it: a dialog answers GTK_RESPONSE_DELETE_EVENT, which the
        // engine's file chooser and the save dialog take as cancelled.
        gtk_window_close(dialog);
        return G_SOURCE_CONTINUE;
    }
    gtk_window_close(window);
    return G_SOURCE_REMOVE;
}

void on_toolkit_event(GdkEvent* event, gpointer /*data*/) {
    if (event->type == GDK_DELETE && event->any.window != nullptr) {
        gpointer owner = nullptr;
        gdk_window_get_user_data(event->any.window, &owner);
        GtkWidget* widget = owner != nullptr ? gtk_widget_get_toplevel(GTK_WIDGET(owner)) : nullptr;
        if (widget != nullptr && GTK_IS_WINDOW(widget) &&
            modal_dialog_above(GTK_WINDOW(widget)) != nullptr) {
            auto request = std::make_unique<HeldCloseRequest>(
                HeldCloseRequest{GObjectPtr<GtkWindow>::retain(GTK_WINDOW(widget))});
            if (carry_out_close_request(request.get()) == G_SOURCE_CONTINUE) {
                g_timeout_add_full(G_PRIORITY_DEFAULT, close_step_interval_ms,
                                   carry_out_close_request, request.release(), [](gpointer held) {
                                       delete static_cast<HeldCloseRequest*>(held);
                                   });
            }
            return;
        }
    }
    gtk_main_do_event(event);
}

}  // namespace

void end_modal_dialogs_on_close_requests() {
    gdk_event_handler_set(on_toolkit_event, nullptr, nullptr);
}

void connect_closing(GtkWidget* window, WebKitWebView* web_view,
                     const std::shared_ptr<WebViewWindow>& view) {
    connect_to_view(window, "delete-event", G_CALLBACK(on_delete_event), view);
    connect_to_view(web_view, "close", G_CALLBACK(on_page_close), view);
    connect_to_view(web_view, "script-dialog", G_CALLBACK(on_script_dialog), view);
    connect_to_view(web_view, "remove", G_CALLBACK(on_view_child_removed), view);
    connect_to_view(web_view, "print", G_CALLBACK(on_print), view);
    connect_to_view(web_view, "notify::is-web-process-responsive",
                    G_CALLBACK(on_responsiveness_changed), view);
}

bool WebViewWindow::keep_open_on_close_request() {
    const bool page_answers = m_responsiveness.page_answers() == PageAnswers::Yes;
    if (m_close.on_close_requested(page_answers) == CloseStep::CloseNow) {
        close_now();
        return true;
    }
    // The engine runs the page's beforeunload handlers, then emits "close" unless the page
    // asked the player and the player stayed.
    webkit_web_view_try_close(m_web_view);
    return true;
}

void WebViewWindow::report_page_close() {
    if (m_close.honours_page_close()) {
        close_now();
    }
}

void WebViewWindow::close_now() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    std::shared_ptr<AppState> app = m_app.lock();
    if (!app || !is_last_window(*app)) {
        gtk_widget_destroy(m_window);
        return;
    }
    // The last window: it leaves the screen and the event loop ends; the process's end takes
    // the view with it. Tearing the view down first makes the engine crash once a page has
    // used its full screen (WebKitGTK 2.50).
    gtk_widget_hide(m_window);
    g_application_quit(G_APPLICATION(app->toolkit_app.get()));
}

void WebViewWindow::report_page_dialog(bool leave_question) {
    // Called before the engine adds the dialog to the view.
    m_children_before_dialog = children_of(GTK_WIDGET(m_web_view));
    m_dialog_up = true;
    if (leave_question) {
        m_leave_question_up = true;
        m_close.on_leave_question_shown();
    }
    tell_responsiveness(m_responsiveness.on_dialog_shown());
}

void WebViewWindow::report_view_child_removed(GtkWidget* child) {
    if (!m_dialog_up ||
        std::ranges::find(m_children_before_dialog, child) != m_children_before_dialog.end()) {
        return;
    }
    forget_page_dialog();
    tell_responsiveness(m_responsiveness.on_dialog_closed());
}

void WebViewWindow::forget_page_dialog() {
    m_dialog_up = false;
    m_children_before_dialog.clear();
    if (std::exchange(m_leave_question_up, false)) {
        m_close.on_leave_question_answered();
    }
}

void WebViewWindow::report_web_process_responsive(bool responsive) {
    tell_responsiveness(m_responsiveness.on_engine_report(responsive));
}

void WebViewWindow::tell_responsiveness(std::optional<PageAnswers> change) {
    if (!change) {
        return;
    }
    const bool answers = *change == PageAnswers::Yes;
    if (answers) {
        stop_end_timer();
    } else if (m_options.end_unanswering_web_process_after.count() > 0 && m_end_timer == 0) {
        m_end_timer = g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT,
            static_cast<guint>(m_options.end_unanswering_web_process_after.count()), on_end_timer,
            new ViewBinding{weak_from_this()},
            [](gpointer data) { delete static_cast<ViewBinding*>(data); });
    }
    tell_responsiveness_report(answers ? ResponsivenessReport::AnswersAgain
                                       : ResponsivenessReport::StoppedAnswering);
}

void WebViewWindow::tell_responsiveness_report(ResponsivenessReport report) const {
    if (m_options.on_responsiveness) {
        const char* uri = webkit_web_view_get_uri(m_web_view);
        m_options.on_responsiveness(report, uri != nullptr ? uri : "");
    }
}

void WebViewWindow::stop_end_timer() {
    if (m_end_timer != 0) {
        g_source_remove(std::exchange(m_end_timer, 0));
    }
}

void WebViewWindow::end_unanswering_web_process() {
    m_end_timer = 0;  // the source ends with this call
    tell_responsiveness_report(ResponsivenessReport::EndingWebProcess);
    // The engine then reports the end (WEBKIT_WEB_PROCESS_TERMINATED_BY_API), and the window's
    // on_web_process_ended brings the page back.
    webkit_web_view_terminate_web_process(m_web_view);
}

}  // namespace tessaryn::runtime
