/*
 * Builds one GTK window around a WebKit view and carries events between the engine and the
 * handlers in its WindowOptions. create_web_view_window() checks the label and origin and
 * registers the object in AppState; build() then creates the toolkit objects, connects the signals
 * and starts the first load. From then on the free functions receive the signals, find the window
 * through a weak reference and pass the event to its options or its report_ methods, which keep
 * the loading state and the unanswered scheme requests. The geometry getters ask GTK at each call
 * and scale logical units to physical pixels.
 */
#include "runtime/web_view_window.h"

#include <libsoup/soup.h>

#include <cstring>
#include <utility>

#include "url/url.h"

namespace tessaryn::runtime {

namespace {

// Scheme callbacks and signal handlers reach their window through a weak reference, so a
// late callback after the window is gone finds nothing instead of freed memory.
struct SchemeBinding {
    std::weak_ptr<WebViewWindow> view;
    SchemeHandler handler;
};

// Each signal connection that needs the window gets a binding of its own, since
// free_view_binding() deletes it together with that connection's closure; sharing one between two
// signals would delete it twice.
struct ViewBinding {
    std::weak_ptr<WebViewWindow> view;
};

// The returned pointer keeps the object alive until the callback returns, even if a handler closes
// the window meanwhile. It is null once the object is gone, which callers must test.
std::shared_ptr<WebViewWindow> lock_view(gpointer data) {
    return static_cast<ViewBinding*>(data)->view.lock();
}

void free_view_binding(gpointer data, GClosure* /*closure*/) {
    delete static_cast<ViewBinding*>(data);
}

// Accepts tab and 0x20 to 0x7e, so "text/html; charset=utf-8" passes, while CR, LF, NUL, DEL and
// the bytes of a multi-byte UTF-8 character fail. An empty value passes.
bool is_visible_ascii_text(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (!(byte == '\t' || (byte >= 0x20 && byte <= 0x7e))) {
            return false;
        }
    }
    return true;
}

// The length test comes first: a string view need not end in NUL, and the comparison is bounded by
// a.size(), which by then is also the size of b. "content-type" equals "Content-Type".
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Copies the headers in the order libsoup walks them; a name sent twice gives two entries. A
// request without a header list gives an empty vector.
std::vector<Header> request_headers(WebKitURISchemeRequest* request) {
    std::vector<Header> headers;
    SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);
    if (soup_headers == nullptr) {
        return headers;
    }
    soup_message_headers_foreach(
        soup_headers,
        [](const char* name, const char* value, gpointer data) {
            static_cast<std::vector<Header>*>(data)->push_back(Header{name, value});
        },
        &headers);
    return headers;
}

// Reads synchronously, in pieces of at most 16384 bytes. A request without a body has no stream
// and gives an empty string.
std::string request_body(WebKitURISchemeRequest* request) {
    auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    std::string body;
    if (!stream) {
        return body;
    }
    char buffer[16384];
    for (;;) {
        const gssize read =
            g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
        if (read <= 0) {
            break;
        }
        // Appended by length and not as a C string, so NUL bytes in a binary body are kept.
        body.append(buffer, static_cast<std::size_t>(read));
    }
    return body;
}

// WebKit makes its own copy of the error, so the one created here is freed here.
void finish_with_error(WebKitURISchemeRequest* request, GQuark domain, int code,
                       const char* message) {
    GError* error = g_error_new_literal(domain, code, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

}  // namespace

// Ends a request that a handler left open. keep_pending() uses it for the oldest request when the
// list is full, release_pending() for the whole list; the page's fetch then fails instead of
// waiting on.
void finish_unanswered(WebKitURISchemeRequest* request) {
    finish_with_error(request, G_IO_ERROR, G_IO_ERROR_CANCELLED, "the request was not answered");
}

namespace {

void finish_with_response(WebKitURISchemeRequest* request, const SchemeResponse& response) {
    // g_bytes_new() copies the body and the stream takes its own reference to the bytes, so the
    // engine can go on reading after `response` is gone.
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto answer = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
    webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status),
                                          nullptr);
    // WebKit takes the MIME type separately from the header list. The first Content-Type decides:
    // the break stands outside the text check, so a first value that fails it is not replaced by a
    // later one.
    for (const auto& header : response.headers) {
        if (equals_ignoring_ascii_case(header.name, "Content-Type")) {
            if (is_visible_ascii_text(header.value)) {
                webkit_uri_scheme_response_set_content_type(answer.get(), header.value.c_str());
            }
            break;
        }
    }
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Appending rather than replacing keeps repeated names, so two Set-Cookie headers both stay in
    // the list.
    for (const auto& header : response.headers) {
        soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// Answers one custom scheme request on the spot: the handler runs inside this callback, and its
// result either finishes the request or leaves it in the window's pending list. A URI that is
// missing or that GLib cannot parse ends in an error before the handler is called.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* binding = static_cast<SchemeBinding*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr) {
        finish_with_error(request, G_FILE_ERROR, G_FILE_ERROR_FAILED, "Could not get uri.");
        return;
    }
    // Escapes that decode to bytes outside UTF-8 (or to NUL) are the handlers' to read.
    if (!g_uri_is_valid(uri,
                        static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED),
                        nullptr)) {
        finish_with_error(request, G_URI_ERROR, G_URI_ERROR_FAILED,
                          "Internal server error: could not create request.");
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    SchemeRequest value{uri, method != nullptr ? method : "GET", request_headers(request),
                        request_body(request)};
    auto view = binding->view.lock();
    // The window may already be gone, so the handler must be ready for a null view. When it is
    // there, `view` holds it for the length of the call.
    std::optional<SchemeResponse> response = binding->handler(value, view.get());
    if (!response) {
        if (view) {
            // The extra reference lets the request be finished later, by release_pending() or when
            // newer ones push it out of the list.
            view->keep_pending(GObjectPtr<WebKitURISchemeRequest>::retain(request));
        }
        return;
    }
    finish_with_response(request, *response);
}

bool is_middle_click_on_link(WebKitNavigationAction* action) {
    constexpr guint middle_button = 2;
    return action != nullptr &&
           webkit_navigation_action_get_navigation_type(action) ==
               WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
           webkit_navigation_action_get_mouse_button(action) == middle_button;
}

// The shell's "decide-policy" handler: navigation actions only, the program's decision first,
// then every module's navigation hook.
gboolean on_decide_policy(WebKitWebView* /*web_view*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    // FALSE leaves the decision to WebKit's default handling. New-window and response decisions
    // come through this signal too and take that way.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request =
        action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    auto view = lock_view(data);
    if (uri == nullptr || !view) {
        return FALSE;
    }
    // Tested before on_navigation and the module hooks, which therefore never hear of a middle
    // click on a link.
    if (is_middle_click_on_link(action)) {
        // Where a browser would open a new tab: the page stays, nothing opens.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    const std::string text(uri);
    const auto parsed = url::parse(text);
    // The target borrows `text` and `parsed`, so it is valid only during the call; a handler that
    // wants to keep the URI must copy it.
    const NavigationTarget target{text, parsed ? &*parsed : nullptr};

    // Without a handler the navigation is allowed. A URI that the parser rejected still reaches
    // the handler, with a null `parsed`, but the modules are not asked about it.
    bool allowed = !view->options().on_navigation || view->options().on_navigation(target);
    if (allowed && parsed) {
        std::shared_ptr<AppState> app = view->app();
        bool registered = false;
        if (app) {
            // Only the lookup happens under the lock. The modules run after its release, so a hook
            // that itself needs views_mutex does not block on its own thread.
            std::lock_guard lock(app->views_mutex);
            registered = app->views.contains(view->label());
        }
        // A window that on_window_destroy() has already taken out of `views` is not put to the
        // modules. The first module to refuse ends the search.
        if (registered) {
            for (const auto& module : app->modules) {
                if (!module->allows_navigation(view->label(), *parsed)) {
                    allowed = false;
                    break;
                }
            }
        }
    }
    if (allowed) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

void on_script_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                       gpointer data) {
    auto view = lock_view(data);
    if (!view || !view->options().on_message) {
        return;
    }
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // A string passes through as it is and other values become JSON: postMessage("hi") arrives as
    // hi, without quotes, and postMessage({a: 1}) as {"a":1}. Both calls return memory that
    // g_free() must release; a null result becomes an empty message.
    gchar* text =
        jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    const std::string message = text != nullptr ? text : "";
    g_free(text);
    view->options().on_message(message, *view);
}

// A value that matches no case leaves the switch and counts as Crashed, the same as a real crash.
WebProcessEnd web_process_end(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return WebProcessEnd::ExceededMemoryLimit;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return WebProcessEnd::EndedByShell;
        case WEBKIT_WEB_PROCESS_CRASHED:
            break;
    }
    return WebProcessEnd::Crashed;
}

// WebKit ends every load, a failed one too, with WEBKIT_LOAD_FINISHED.
void on_load_changed(WebKitWebView* /*web_view*/, WebKitLoadEvent event, gpointer data) {
    auto view = lock_view(data);
    if (!view) {
        return;
    }
    // A usual load runs through started, committed and finished; one that fails before its commit
    // goes from started to finished. That is why both later steps clear the loading flag.
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            view->report_load_started();
            break;
        case WEBKIT_LOAD_COMMITTED:
            view->report_page_committed();
            break;
        case WEBKIT_LOAD_FINISHED:
            view->report_load_finished();
            break;
        // The load is still under way after a redirect, and the final URI is read at the commit.
        case WEBKIT_LOAD_REDIRECTED:
            break;
    }
}

void on_web_process_terminated(WebKitWebView* /*web_view*/,
                               WebKitWebProcessTerminationReason reason, gpointer data) {
    if (auto view = lock_view(data)) {
        view->report_web_process_ended(web_process_end(reason));
    }
}

// Runs whichever way the window was closed. `view` is declared outside the locked block, so if
// `views` held the last other reference, the object is destroyed after views_mutex is released and
// not under it.
void on_window_destroy(GtkWidget* /*widget*/, gpointer data) {
    auto view = lock_view(data);
    if (!view) {
        return;
    }
    if (auto app = view->app()) {
        std::lock_guard lock(app->views_mutex);
        app->views.erase(view->label());
    }
}

std::vector<std::string> uris_of_selection(GtkSelectionData* selection) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(selection);
    for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

GdkAtom uri_list_atom() {
    return gdk_atom_intern_static_string("text/uri-list");
}

// Files dragged in from another program are the window's; every other drag (an element, text or
// an image inside the page, text from another program) is left to the page, as in a browser.
bool is_file_drag_from_outside(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context) != nullptr) {
        return false;  // started inside this program: the page's own drag
    }
    const GdkAtom uri_list = uri_list_atom();
    for (GList* target = gdk_drag_context_list_targets(context); target != nullptr;
         target = target->next) {
        // Atoms are interned: the same name gives the same atom, so comparing the pointers
        // compares the names.
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list) {
            return true;
        }
    }
    return false;
}

void report_drag(gpointer data, DragEvent event) {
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
    // GTK expects a handler that returns TRUE to have set the drag status itself; offering a copy
    // is what lets the source drop its files here.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    report_drag(data, DragEvent{DragEventKind::Over, {}, Position{x, y}});
    return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint /*time*/, gpointer data) {
    if (!is_file_drag_from_outside(context)) {
        return;
    }
    // This signal has no return value, so stopping the emission is what keeps it from the view's
    // own handler. GTK sends drag-leave before drag-drop as well, so a drop reaches on_drag as
    // Leave and then Drop.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    report_drag(data, DragEvent{DragEventKind::Leave, {}, {}});
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint /*x*/, gint /*y*/,
                      guint time, gpointer /*data*/) {
    if (!is_file_drag_from_outside(context)) {
        return FALSE;
    }
    // The drop signal carries no data. This asks the source for its URI list, which arrives in
    // on_drag_data_received(), where the drop is reported and finished.
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* selection, guint /*info*/, guint time, gpointer data) {
    if (!is_file_drag_from_outside(context)) {
        return;
    }
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    report_drag(data, DragEvent{DragEventKind::Drop, uris_of_selection(selection), Position{x, y}});
    // The source waits for this call to end the drag. TRUE reports success, and the FALSE after it
    // tells the source not to delete its originals as it would for a move.
    gtk_drag_finish(context, TRUE, FALSE, time);
}

// Menu entries that would write a file, or open a window or the link somewhere else than in
// this window (where the navigation decision sees it).
bool is_refused_menu_action(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
            return true;
        default:
            return false;
    }
}

bool is_separator(WebKitContextMenuItem* item) {
    return webkit_context_menu_item_is_separator(item) != FALSE;
}

// Drops the refused entries, then the separators that no longer separate anything.
void trim_context_menu(WebKitContextMenu* menu) {
    // Walks from the end, since a removal moves the later entries down by one and a forward walk
    // would skip the entry after it. `i` stays one above the position, which lets the unsigned
    // counter stop at 0.
    for (guint i = webkit_context_menu_get_n_items(menu); i > 0; --i) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i - 1);
        if (is_refused_menu_action(webkit_context_menu_item_get_stock_action(item))) {
            webkit_context_menu_remove(menu, item);
        }
    }
    bool previous_is_separator = true;  // a separator at the top separates nothing
    // The index advances only past entries that stay. From separator, Copy, separator, separator,
    // Paste, separator this leaves Copy, separator, Paste, separator, and the step below removes
    // the last one.
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        if (is_separator(item) && previous_is_separator) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        previous_is_separator = is_separator(item);
        ++i;
    }
    // One check is enough: the loop left no two separators side by side, so at most one stands at
    // the end. An empty menu is skipped because `count - 1` would wrap around.
    const guint count = webkit_context_menu_get_n_items(menu);
    if (count > 0) {
        WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, count - 1);
        if (is_separator(last)) {
            webkit_context_menu_remove(menu, last);
        }
    }
}

gboolean on_context_menu(WebKitWebView* /*web_view*/, WebKitContextMenu* menu, GdkEvent* /*event*/,
                         WebKitHitTestResult* /*hit*/, gpointer /*data*/) {
    trim_context_menu(menu);
    // An emptied menu is not shown at all.
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

// Nothing is written to disk that the player did not choose: the shell offers no downloads.
void on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer data) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    webkit_download_cancel(download);
    auto view = lock_view(data);
    if (view && view->options().on_download_refused) {
        view->options().on_download_refused(uri != nullptr ? uri : "");
    }
}

}  // namespace

// Only stores its arguments. The window is made in build(), which needs shared_from_this(), and
// that works only once a shared_ptr owns the object.
WebViewWindow::WebViewWindow(std::weak_ptr<AppState> app, WindowOptions options, std::string origin)
    : m_app(std::move(app)), m_options(std::move(options)), m_origin(std::move(origin)) {}

WebViewWindow::~WebViewWindow() = default;

// Both the end of a load and the end of the web process come here. The exchange leaves an empty
// function behind, so the callback runs for whichever comes first and later calls do nothing.
void WebViewWindow::report_start_loaded() {
    // Moved out first: the callback may run a nested main loop that ends another load.
    if (auto callback = std::exchange(m_options.on_start_loaded, nullptr)) {
        callback();
    }
}

// While the flag is set, committed_page_uri() gives nullopt, although m_committed_uri still holds
// the old page.
void WebViewWindow::report_load_started() {
    m_loading = true;
}

// The commit is where the new page replaces the old one. Held requests are released here and not
// when the load starts, because until the commit the old page still runs, and it stays if the load
// fails.
void WebViewWindow::report_page_committed() {
    const char* uri = webkit_web_view_get_uri(m_web_view);
    // An empty string stands for an unknown page, which committed_page_uri() turns into nullopt.
    m_committed_uri = uri != nullptr ? uri : "";
    m_loading = false;
    // The requests held for the page that went away will never be answered.
    release_pending();
}

void WebViewWindow::report_load_finished() {
    m_loading = false;  // a load that failed before its commit leaves the old page in place
    report_start_loaded();
}

// The state is cleared before the callbacks run. A handler that asks for committed_page_uri()
// therefore does not get the dead page's URI, and one that starts a new load does not have its
// state wiped afterwards.
void WebViewWindow::report_web_process_ended(WebProcessEnd reason) {
    m_loading = false;
    m_committed_uri.clear();
    release_pending();
    // A web process that dies during the first load ends it without WEBKIT_LOAD_FINISHED; the
    // work waiting for that load must not wait for ever.
    report_start_loaded();
    if (m_options.on_web_process_ended) {
        m_options.on_web_process_ended(reason, *this);
    }
}

void WebViewWindow::keep_pending(GObjectPtr<WebKitURISchemeRequest> request) {
    // A page can send requests that are never answered as fast as it likes; only the newest
    // few are held, the oldest ends with an error.
    if (m_pending.size() >= max_pending_requests) {
        // Finished before it is erased, because the list holds the reference taken for it. front()
        // needs a list that is not empty, so max_pending_requests must be at least 1.
        finish_unanswered(m_pending.front().get());
        m_pending.erase(m_pending.begin());
    }
    m_pending.push_back(std::move(request));
}

void WebViewWindow::release_pending() {
    for (const auto& request : m_pending) {
        finish_unanswered(request.get());
    }
    // The references are dropped only after each request has been finished.
    m_pending.clear();
}

GObjectPtr<WebKitWebContext> WebViewWindow::make_web_context() const {
    GObjectPtr<WebKitWebContext> context = make_plain_web_context();
    // Takes effect only before the context's first web process starts, which is the view's
    // first load.
    webkit_web_context_set_sandbox_enabled(context.get(), m_options.sandbox_web_process);
    return context;
}

// Without a data directory the context uses WebKit's default places. With one, site data and cache
// share that directory, and the cookies go into a file named "cookies" in it.
GObjectPtr<WebKitWebContext> WebViewWindow::make_plain_web_context() const {
    if (!m_options.data_directory) {
        return GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    }
    const std::string directory = m_options.data_directory->string();
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", directory.c_str(),
                                        "base-cache-directory", directory.c_str(), nullptr));
    // Cookies live in memory only until the cookie manager is given a file.
    const std::string cookie_file = (*m_options.data_directory / "cookies").string();
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), cookie_file.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
    // The context takes its own reference to the manager, so the local one may end here.
    return GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
}

// Returns a new reference that the caller has to release; build() does so by adopting it.
WebKitSettings* WebViewWindow::make_settings() const {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_webgl(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_enable_page_cache(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    return settings;
}

GObjectPtr<WebKitUserContentManager> WebViewWindow::make_user_content_manager(
    const std::shared_ptr<WebViewWindow>& self) {
    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    for (const auto& source : m_options.user_scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager.get(), script);
        // The manager keeps its own reference to the script, so the one from
        // webkit_user_script_new() is given up here.
        webkit_user_script_unref(script);
    }
    if (!m_options.message_handler_name.empty()) {
        webkit_user_content_manager_register_script_message_handler(
            manager.get(), m_options.message_handler_name.c_str());
        // The part after "::" limits the signal to one channel: a handler named "ipc" needs
        // "script-message-received::ipc", and the two names must match exactly. No view uses the
        // manager yet, so no message can arrive between registering and connecting.
        const std::string signal = "script-message-received::" + m_options.message_handler_name;
        g_signal_connect_data(manager.get(), signal.c_str(), G_CALLBACK(on_script_message),
                              new ViewBinding{self}, free_view_binding, GConnectFlags{});
    }
    return manager;
}

void WebViewWindow::connect_drag_and_drop(const std::shared_ptr<WebViewWindow>& self) {
    // On the web view itself, ahead of its own handlers (which stay its drop target), so that
    // only files dragged in from outside are taken from the page.
    GtkWidget* target = GTK_WIDGET(m_web_view);
    g_signal_connect_data(target, "drag-motion", G_CALLBACK(on_drag_motion), new ViewBinding{self},
                          free_view_binding, GConnectFlags{});
    g_signal_connect_data(target, "drag-leave", G_CALLBACK(on_drag_leave), new ViewBinding{self},
                          free_view_binding, GConnectFlags{});
    // This handler reports nothing to the window, so it gets no binding.
    g_signal_connect(target, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    g_signal_connect_data(target, "drag-data-received", G_CALLBACK(on_drag_data_received),
                          new ViewBinding{self}, free_view_binding, GConnectFlags{});
}

// The order matters. The web context and the script manager are made before the view, which takes
// them only at construction, and the signals are connected before the load starts, so that none of
// its events is missed.
std::expected<void, std::string> WebViewWindow::build() {
    std::shared_ptr<AppState> app = m_app.lock();
    // Throws std::bad_weak_ptr unless a shared_ptr already owns the object, as it does in
    // create_web_view_window(). The bindings below store only weak copies of `self`; strong ones
    // would let the window's own signals keep the object alive.
    std::shared_ptr<WebViewWindow> self = shared_from_this();

    GObjectPtr<WebKitWebContext> context = make_web_context();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    for (const auto& scheme : m_options.schemes) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.name.c_str());
        // WebKit calls the last argument when it drops the scheme, which deletes the binding. Each
        // scheme has its own, with a copy of its handler.
        webkit_web_context_register_uri_scheme(
            context.get(), scheme.name.c_str(), on_scheme_request,
            new SchemeBinding{self, scheme.handler},
            [](gpointer data) { delete static_cast<SchemeBinding*>(data); });
    }
    GObjectPtr<WebKitUserContentManager> content = make_user_content_manager(self);

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_window), m_options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), m_options.width, m_options.height);
    // A GtkApplication runs while it has windows, so this is what makes closing the last one end
    // the event loop.
    gtk_application_add_window(app->toolkit_app.get(), GTK_WINDOW(m_window));
    g_signal_connect_data(m_window, "destroy", G_CALLBACK(on_window_destroy), new ViewBinding{self},
                          free_view_binding, GConnectFlags{});

    auto settings = GObjectPtr<WebKitSettings>::adopt(make_settings());
    m_web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                              "user-content-manager", content.get(), "settings",
                                              settings.get(), nullptr));
    if (m_web_view == nullptr) {
        // This fires "destroy", so on_window_destroy() already takes the entry out of `views`.
        gtk_widget_destroy(m_window);
        return std::unexpected(std::string("failed to create the web view"));
    }
    // With preedit off, text that is still being composed is not drawn in the page; the input
    // method may show it in a window of its own.
    if (WebKitInputMethodContext* input = webkit_web_view_get_input_method_context(m_web_view)) {
        webkit_input_method_context_set_enable_preedit(input, FALSE);
    }
    g_signal_connect_data(m_web_view, "decide-policy", G_CALLBACK(on_decide_policy),
                          new ViewBinding{self}, free_view_binding, GConnectFlags{});
    g_signal_connect_data(m_web_view, "load-changed", G_CALLBACK(on_load_changed),
                          new ViewBinding{self}, free_view_binding, GConnectFlags{});
    g_signal_connect_data(m_web_view, "web-process-terminated",
                          G_CALLBACK(on_web_process_terminated), new ViewBinding{self},
                          free_view_binding, GConnectFlags{});
    g_signal_connect(m_web_view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect_data(context.get(), "download-started", G_CALLBACK(on_download_started),
                          new ViewBinding{self}, free_view_binding, GConnectFlags{});
    // The container takes over the view's floating reference. The view then belongs to the GTK
    // window, and m_web_view is a plain pointer that owns nothing.
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_web_view));
    connect_drag_and_drop(self);

    webkit_web_view_load_uri(m_web_view, m_options.start_url.c_str());
    gtk_widget_show_all(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
    return {};
}

// During a load from A to B this gives A until the load starts, nullopt while it runs, and B from
// the commit on, or A again if the load failed before it. After the web process has ended the
// stored URI is empty, which gives nullopt too.
std::optional<std::string> WebViewWindow::committed_page_uri() const {
    if (m_loading || m_committed_uri.empty()) {
        return std::nullopt;
    }
    return m_committed_uri;
}

// Only starts the load; its progress comes back through on_load_changed().
void WebViewWindow::load_uri(const std::string& uri) {
    webkit_web_view_load_uri(m_web_view, uri.c_str());
}

void WebViewWindow::evaluate_script(const std::string& script) {
    // The null arguments select the page's own script world and leave out a callback, so neither a
    // result nor a script error is reported back.
    webkit_web_view_evaluate_javascript(m_web_view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

std::string WebViewWindow::window_title() const {
    const char* title = gtk_window_get_title(GTK_WINDOW(m_window));
    return title != nullptr ? title : "";
}

double WebViewWindow::scale_factor() const {
    return gtk_widget_get_scale_factor(m_window);
}

// GTK measures in logical pixels: a window of 800 by 600 at scale 2 gives 1600 by 1200.
Size WebViewWindow::inner_size() const {
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
    const int scale = gtk_widget_get_scale_factor(m_window);
    return Size{width * scale, height * scale};
}

// The frame extents include a title bar and borders drawn by the window manager. Until the window
// is realized there is no native window to ask, and the inner size is returned instead.
Size WebViewWindow::outer_size() const {
    GdkWindow* native = gtk_widget_get_window(m_window);
    if (native == nullptr) {
        return inner_size();
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(native, &frame);
    const int scale = gtk_widget_get_scale_factor(m_window);
    return Size{frame.width * scale, frame.height * scale};
}

// Gives (0, 0) before the window is realized. An origin of (100, 50) at scale 2 gives (200, 100).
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

// Takes the corner of the frame and not of the content. Without a native window it falls back to
// inner_position(), which is then (0, 0).
Position WebViewWindow::outer_position() const {
    GdkWindow* native = gtk_widget_get_window(m_window);
    if (native == nullptr) {
        return inner_position();
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(native, &frame);
    const int scale = gtk_widget_get_scale_factor(m_window);
    return Position{frame.x * scale, frame.y * scale};
}

namespace {
// No bits are set before the window is realized, so is_minimized() and is_fullscreen() then answer
// false.
GdkWindowState window_state(GtkWidget* window) {
    GdkWindow* native = gtk_widget_get_window(window);
    return native != nullptr ? gdk_window_get_state(native) : GdkWindowState{};
}
}  // namespace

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
bool WebViewWindow::is_visible() const {
    return gtk_widget_is_visible(m_window);
}
bool WebViewWindow::is_decorated() const {
    return gtk_window_get_decorated(GTK_WINDOW(m_window));
}
bool WebViewWindow::is_resizable() const {
    return gtk_window_get_resizable(GTK_WINDOW(m_window));
}

std::string WebViewWindow::theme() const {
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                 "gtk-theme-name", &theme_name, nullptr);
    // "Adwaita-dark" counts as dark by its name even when the preference is off. g_object_get()
    // hands out a copy of the name, so it is searched first and freed after.
    const bool dark_name = theme_name != nullptr && std::strstr(theme_name, "dark") != nullptr;
    g_free(theme_name);
    return prefer_dark || dark_name ? "dark" : "light";
}

// The window manager carries the request out later and may refuse it, so is_maximized() can still
// give the old state right after this call.
void WebViewWindow::toggle_maximize() {
    if (is_maximized()) {
        gtk_window_unmaximize(GTK_WINDOW(m_window));
    } else {
        gtk_window_maximize(GTK_WINDOW(m_window));
    }
}

namespace {

// Scales by the monitor's own factor: a geometry of 1920 by 1080 at x 1920 with scale 2 becomes
// 3840 by 2160 at x 3840. The work area is the part that panels and docks leave free. A monitor
// without a model name gets an empty one.
Monitor describe_monitor(GdkMonitor* monitor) {
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry{};
    GdkRectangle work_area{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    const char* model = gdk_monitor_get_model(monitor);
    return Monitor{model != nullptr ? model : "",
                   Size{geometry.width * scale, geometry.height * scale},
                   Position{geometry.x * scale, geometry.y * scale},
                   static_cast<double>(scale),
                   Size{work_area.width * scale, work_area.height * scale},
                   Position{work_area.x * scale, work_area.y * scale}};
}

// Turns GDK's null, meaning no such monitor, into nullopt, since describe_monitor() needs a real
// one.
std::optional<Monitor> describe_monitor_or_none(GdkMonitor* monitor) {
    if (monitor == nullptr) {
        return std::nullopt;
    }
    return describe_monitor(monitor);
}

}  // namespace

std::vector<Monitor> WebViewWindow::monitors() const {
    GdkDisplay* display = gtk_widget_get_display(m_window);
    std::vector<Monitor> all;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        all.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
    }
    return all;
}

// GDK finds the monitor through the native window, so there is no answer before the window is
// realized.
std::optional<Monitor> WebViewWindow::current_monitor() const {
    GdkWindow* native = gtk_widget_get_window(m_window);
    if (native == nullptr) {
        return std::nullopt;
    }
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
    return describe_monitor_or_none(primary);
}

std::optional<Monitor> WebViewWindow::monitor_from_point(double x, double y) const {
    const int scale = gtk_widget_get_scale_factor(m_window);
    // GDK's geometry is in logical pixels, so the physical point is divided by this window's scale
    // first: at scale 2, (3900, 100) becomes (1950, 50), which lies on a monitor that starts at x
    // 1920.
    const int logical_x = static_cast<int>(x / scale);
    const int logical_y = static_cast<int>(y / scale);
    GdkDisplay* display = gtk_widget_get_display(m_window);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(monitor, &geometry);
        // The far edges are excluded, so neighbours never share a point: with two monitors 1920
        // wide, at x 0 and x 1920, logical x 1920 belongs to the second only.
        if (logical_x >= geometry.x && logical_x < geometry.x + geometry.width &&
            logical_y >= geometry.y && logical_y < geometry.y + geometry.height) {
            return describe_monitor(monitor);
        }
    }
    return std::nullopt;
}

// The position is on the whole screen and not relative to the window. A display without a seat or
// a pointer device gives nullopt.
std::optional<Position> WebViewWindow::cursor_position() const {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(m_window));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    const int scale = gtk_widget_get_scale_factor(m_window);
    return Position{x * scale, y * scale};
}

namespace {

// The Access-Control-Allow-Origin value of a web view, from its start URL.
std::expected<std::string, std::string> web_view_origin(const std::string& start_url) {
    auto parsed = url::parse(start_url);
    if (!parsed) {
        return std::unexpected("invalid start URL " + start_url);
    }
    // A data URL has no host, so the next test would answer "null" for it instead of an error.
    if (parsed->scheme() == "data") {
        return std::unexpected(std::string("data URLs are not supported as start URLs"));
    }
    if (!parsed->has_host()) {
        return std::string("null");
    }
    std::string origin;
    origin.append(parsed->scheme()).append("://").append(parsed->hostname());
    if (parsed->port_number()) {  // the parser drops a port equal to the scheme's default
        origin += ":" + std::to_string(*parsed->port_number());
    }
    return origin;
}

}  // namespace

// Checks, registers, builds, and takes the registration back if building fails. The view is in
// `views` before build() starts the first load, because on_decide_policy() asks the modules only
// about labels it finds there.
std::expected<void, std::string> create_web_view_window(const std::shared_ptr<AppState>& state,
                                                        WindowOptions options) {
    {
        std::lock_guard lock(state->views_mutex);
        if (state->views.contains(options.label)) {
            return std::unexpected("a window with the label `" + options.label +
                                   "` already exists");
        }
    }
    auto origin = web_view_origin(options.start_url);
    if (!origin) {
        return std::unexpected(origin.error());
    }
    // Copied because `options` is moved into the view next, while the label is still needed for
    // `views`.
    const std::string label = options.label;
    auto view = std::make_shared<WebViewWindow>(state, std::move(options), std::move(*origin));
    {
        std::lock_guard lock(state->views_mutex);
        state->views.emplace(label, view);
    }
    // Called without the lock: a failing build() destroys the window, and on_window_destroy() then
    // locks views_mutex itself.
    auto built = view->build();
    if (!built) {
        std::lock_guard lock(state->views_mutex);
        // on_window_destroy() may have removed the entry already; erasing a missing label does
        // nothing.
        state->views.erase(label);
    }
    return built;
}

}  // namespace tessaryn::runtime
