/*
 * Opens a GTK window around one WebKit web view and follows its loads, its navigation decisions
 * and the life of its web process. create_web_view_window puts the object in AppState::views, then
 * calls build, which makes the context and the content manager before the view that is constructed
 * with them, and connects the handlers before the first load starts. The signal handlers are free
 * functions that take the window from lock_view, do nothing once it is gone, and otherwise
 * translate WebKit's values for the policy functions, the window's callbacks or the report
 * methods. The report methods keep m_loading, m_committed_uri and m_pending in step, and
 * committed_page_uri answers from the first two. The registry's reference keeps the window alive
 * until its toplevel is destroyed.
 */
#include "runtime/gtk/web_view_window.h"

#include <utility>

#include "runtime/gtk/closing.h"
#include "runtime/gtk/context_menu.h"
#include "runtime/gtk/downloads.h"
#include "runtime/gtk/drag_and_drop.h"
#include "runtime/gtk/engine_features.h"
#include "runtime/gtk/full_screen.h"
#include "runtime/gtk/player_presses.h"
#include "runtime/gtk/view_binding.h"
#include "runtime/gtk/whole_redraw.h"
#include "runtime/navigation_policy.h"
#include "runtime/web_view_origin.h"

namespace tessaryn::runtime {

namespace {

using UserScriptPtr = GUniquePtr<WebKitUserScript, webkit_user_script_unref>;

// The script world of the guard scripts: apart from the page's own, so a page cannot undo them.
constexpr const char* guard_script_world = "shell-guards";

// Copies what the policy needs out of WebKit's action. The address is a view into a string the
// request owns, so the result must be used while the decision is alive and not stored. A null
// action gives a default NavigationAction; player_input is left for the caller to fill in.
NavigationAction navigation_action(WebKitNavigationAction* action) {
    if (action == nullptr) {
        return {};
    }
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return NavigationAction{
        .is_link_click = webkit_navigation_action_get_navigation_type(action) ==
                         WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
        .mouse_button = webkit_navigation_action_get_mouse_button(action),
        .uri = uri != nullptr ? std::optional<std::string_view>(uri) : std::nullopt,
        .is_user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
    };
}

// The return value is the signal's own answer: TRUE says the decision has been taken and stops the
// emission, FALSE lets WebKit's default handling take it. A policy must therefore never both call
// a webkit_policy_decision function and return FALSE.
gboolean apply_navigation_policy(WebKitPolicyDecision* decision, NavigationPolicy policy) {
    switch (policy) {
        case NavigationPolicy::Use:
            webkit_policy_decision_use(decision);
            return TRUE;
        case NavigationPolicy::Ignore:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case NavigationPolicy::LeaveToEngine:
            break;
    }
    return FALSE;
}

// Gives nothing when WebKit has no address or no response to describe; on_decide_policy then
// returns FALSE and the engine decides.
std::optional<NavigationResponse> navigation_response(WebKitResponsePolicyDecision* decision) {
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri == nullptr || response == nullptr) {
        return std::nullopt;
    }
    return NavigationResponse{
        .uri = uri,
        .can_show = webkit_response_policy_decision_is_mime_type_supported(decision) != FALSE,
        .http_status = static_cast<int>(webkit_uri_response_get_status_code(response)),
    };
}

// Same contract as apply_navigation_policy, with downloading as a third way to settle the
// decision. For example, an answer of status 200 whose type WebKit cannot show becomes a download
// and returns TRUE, while a 204 is left to the engine and returns FALSE.
gboolean apply_response_policy(WebKitPolicyDecision* decision, ResponsePolicy policy) {
    switch (policy) {
        case ResponsePolicy::Use:
            webkit_policy_decision_use(decision);
            return TRUE;
        case ResponsePolicy::Ignore:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case ResponsePolicy::Download:
            webkit_policy_decision_download(decision);
            return TRUE;
        case ResponsePolicy::LeaveToEngine:
            break;
    }
    return FALSE;
}

// The shell's "decide-policy" handler: navigation actions, decided by decide_navigation_action,
// and their answers, by decide_response, each with the window's navigation handler. New-window
// actions are the engine's.
gboolean on_decide_policy(WebKitWebView* /*web_view*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    // The local shared_ptr keeps the window alive to the end of the handler, even if the
    // navigation handler called below closes it.
    auto view = lock_view(data);
    if (!view) {
        return FALSE;
    }
    const NavigationHandler& on_navigation = view->options().on_navigation;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        NavigationAction described = navigation_action(action);
        // The latest player input is known to the window, not to WebKit's action, so it is added
        // here before the navigation handler sees the action.
        described.player_input = view->player_input().latest();
        return apply_navigation_policy(decision,
                                       decide_navigation_action(described, on_navigation));
    }
    // A navigation that was let through is asked about a second time when its answer arrives,
    // before any of it is shown.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        const auto response = navigation_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        return response ? apply_response_policy(decision, decide_response(*response, on_navigation))
                        : FALSE;
    }
    return FALSE;
}

// A string is passed on as it is and any other value as JSON on one line, so the object {a: 1}
// arrives as {"a":1}. The string "1" and the number 1 both arrive as 1: the receiver cannot tell
// them apart. A value with no JSON form, such as undefined, gives an empty text.
std::string message_text(WebKitJavascriptResult* result) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    const GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value)
                                                   : jsc_value_to_json(value, 0));
    return text ? text.get() : "";
}

void on_script_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                       gpointer data) {
    auto view = lock_view(data);
    if (!view || !view->options().on_message) {
        return;
    }
    const std::string message = message_text(result);
    view->options().on_message(message, *view);
}

// A reason outside the listed ones also counts as a crash, since it falls out of the switch to the
// last return.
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
    // A load that succeeds passes through started, perhaps redirected, committed and finished; one
    // that fails early goes from started to finished with no commit. A redirect changes nothing
    // here because the load is still under way.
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

// The registry of live windows, AppState::views: a window is entered before it is built and
// leaves when its toplevel is destroyed.
void on_window_destroy(GtkWidget* /*widget*/, gpointer data) {
    // This reference must outlive the lock below: erase drops the registry's reference, and
    // without this one the window could be destroyed, with the label being used as the key, while
    // views_mutex is held.
    auto view = lock_view(data);
    if (!view) {
        return;
    }
    if (auto app = view->app()) {
        std::lock_guard lock(app->views_mutex);
        app->views.erase(view->label());
    }
}

// This helper and the two after it take views_mutex themselves and let it go on return, so build
// and its GTK and WebKit calls never run under the lock.
bool is_registered(AppState& state, const std::string& label) {
    std::lock_guard lock(state.views_mutex);
    return state.views.contains(label);
}

// emplace leaves an existing entry alone, so a duplicate label would silently stay unregistered;
// create_web_view_window checks is_registered first.
void register_view(AppState& state, const std::string& label, std::shared_ptr<WebViewWindow> view) {
    std::lock_guard lock(state.views_mutex);
    state.views.emplace(label, std::move(view));
}

// Erasing a label that is no longer there does nothing, which matters after a failed build:
// destroying the toplevel has already removed the entry.
void unregister_view(AppState& state, const std::string& label) {
    std::lock_guard lock(state.views_mutex);
    state.views.erase(label);
}

WebKitAutoplayPolicy autoplay_policy(Autoplay autoplay) {
    switch (autoplay) {
        case Autoplay::Allowed:
            return WEBKIT_AUTOPLAY_ALLOW;
        case Autoplay::Denied:
            return WEBKIT_AUTOPLAY_DENY;
        case Autoplay::WithoutSound:
            break;
    }
    return WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND;
}

}  // namespace

// Only stores its arguments. The widgets are made in build, because their handlers need
// shared_from_this, which works only once a shared_ptr owns the object.
WebViewWindow::WebViewWindow(std::weak_ptr<AppState> app, WindowOptions options, std::string origin)
    : m_app(std::move(app)), m_options(std::move(options)), m_origin(std::move(origin)) {}

// A timer left running would outlive the window it was set for.
WebViewWindow::~WebViewWindow() {
    stop_end_timer();
}

void WebViewWindow::report_start_loaded() {
    // Moved out first: the callback may run a nested main loop that ends another load.
    if (auto callback = std::exchange(m_options.on_start_loaded, nullptr)) {
        callback();
    }
}

// From here until the commit or the end of the load, committed_page_uri answers nothing, although
// m_committed_uri still holds the old page's address.
void WebViewWindow::report_load_started() {
    m_loading = true;
}

// The address is read at the commit, so it is the one reached after any redirects. The window's
// state is brought up to date before the callback runs, so the callback already sees the new page.
// A null address is stored as empty, which committed_page_uri treats as no page.
void WebViewWindow::report_page_committed() {
    const char* uri = webkit_web_view_get_uri(m_web_view);
    m_committed_uri = uri != nullptr ? uri : "";
    m_loading = false;
    // The requests held for the page that went away will never be answered.
    m_pending.finish_all();
    if (auto callback = std::exchange(m_options.on_first_page_committed, nullptr)) {
        callback();
    }
}

// Suppose page A is shown and a load of B fails before its commit: the start set m_loading, this
// clears it, and m_committed_uri was never touched, so committed_page_uri answers A again.
void WebViewWindow::report_load_finished() {
    m_loading = false;  // a load that failed before its commit leaves the old page in place
    report_start_loaded();
}

// Clears all that belonged to the dead page before any callback runs. on_web_process_ended comes
// last, so a new load it starts is not undone by these steps, and it is not called at all when the
// end of the process completes a close.
void WebViewWindow::report_web_process_ended(WebProcessEnd reason) {
    m_loading = false;
    m_committed_uri.clear();
    m_pending.finish_all();
    stop_end_timer();
    m_responsiveness.on_web_process_ended();
    // A web process that dies during the first load ends it without WEBKIT_LOAD_FINISHED; the
    // work waiting for that load must not wait for ever.
    report_start_loaded();
    if (m_close.closes_on_web_process_end()) {
        // The player asked for a close that the page held: with the page gone, nothing is left
        // to ask.
        close_now();
        return;
    }
    forget_page_dialog();  // it went with the page
    if (m_options.on_web_process_ended) {
        m_options.on_web_process_ended(reason, *this);
    }
}

void WebViewWindow::keep_pending(GObjectPtr<WebKitURISchemeRequest> request) {
    m_pending.keep(std::move(request));
}

// Applies the sandbox setting in one place, whether or not the window has a data directory.
GObjectPtr<WebKitWebContext> WebViewWindow::make_web_context() const {
    GObjectPtr<WebKitWebContext> context = make_plain_web_context();
    // Takes effect only before the context's first web process starts, which is the view's
    // first load.
    webkit_web_context_set_sandbox_enabled(context.get(), m_options.sandbox_web_process);
    return context;
}

// Without a data directory the context gets WebKit's default data manager, and none of the storage
// settings below apply.
GObjectPtr<WebKitWebContext> WebViewWindow::make_plain_web_context() const {
    if (!m_options.data_directory) {
        return GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    }
    const std::string directory = m_options.data_directory->string();
    // -1: the engine's default quota.
    const double origin_storage_ratio = m_options.origin_storage_share.value_or(-1.0);
    // These properties pass through C variable arguments, which are not converted: the ratio has
    // to be a double and the list has to end with a null pointer. A share of 0.5 is passed as 0.5,
    // an unset one as -1.0.
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", directory.c_str(), "base-cache-directory", directory.c_str(),
        "origin-storage-ratio", origin_storage_ratio, nullptr));
    // Cookies live in memory only until the cookie manager is given a file.
    const std::string cookie_file = (*m_options.data_directory / "cookies").string();
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), cookie_file.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
    // The context takes its own reference to the manager, so the local one may go at the end of
    // the method.
    return GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
}

// The features named in the options are turned on last, on top of the fixed settings. With
// developer extras off, the view offers no web inspector.
GObjectPtr<WebKitSettings> WebViewWindow::make_settings() const {
    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_javascript(settings.get(), TRUE);
    webkit_settings_set_enable_webgl(settings.get(), TRUE);
    webkit_settings_set_enable_webaudio(settings.get(), TRUE);
    webkit_settings_set_enable_page_cache(settings.get(), TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    turn_on_engine_features(settings.get(), m_options.engine_features,
                            m_options.on_engine_feature_skipped);
    return settings;
}

GObjectPtr<WebKitUserContentManager> WebViewWindow::make_user_content_manager(
    const std::shared_ptr<WebViewWindow>& self) const {
    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // User scripts run in the page's own script world, so they can set globals the page sees, and
    // only in the top frame. Both kinds of script are injected at document start, before the
    // page's scripts run. The manager keeps its own reference to each, so the local one is
    // released every time round.
    for (const auto& source : m_options.user_scripts) {
        const UserScriptPtr script(
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(manager.get(), script.get());
    }
    // Guard scripts go into every frame, embedded ones included. In their separate world they
    // share the page's DOM but not its JavaScript globals.
    for (const auto& source : m_options.guard_scripts) {
        const UserScriptPtr script(webkit_user_script_new_for_world(
            source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, guard_script_world, nullptr, nullptr));
        webkit_user_content_manager_add_script(manager.get(), script.get());
    }
    if (!m_options.message_handler_name.empty()) {
        webkit_user_content_manager_register_script_message_handler(
            manager.get(), m_options.message_handler_name.c_str());
        // The signal's detail is the handler's name: for a handler called "shell" the signal is
        // "script-message-received::shell", and messages to other names do not reach
        // on_script_message.
        const std::string signal = "script-message-received::" + m_options.message_handler_name;
        connect_to_view(manager.get(), signal.c_str(), G_CALLBACK(on_script_message), self);
    }
    return manager;
}

// The "destroy" handler is connected here, before the web view exists, so a build that fails later
// also leaves the registry by way of gtk_widget_destroy. Adding the window to the application
// keeps the application running while the window is open.
void WebViewWindow::make_toplevel(AppState& app, const std::shared_ptr<WebViewWindow>& self) {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_window), m_options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), m_options.width, m_options.height);
    gtk_application_add_window(app.toolkit_app.get(), GTK_WINDOW(m_window));
    connect_to_view(m_window, "destroy", G_CALLBACK(on_window_destroy), self);
}

WebKitWebView* WebViewWindow::make_web_view(WebKitWebContext* context,
                                            WebKitUserContentManager* content) const {
    // The view takes references of its own to the settings, the context and the manager.
    GObjectPtr<WebKitSettings> settings = make_settings();
    // The view's policies can be given only as it is made.
    auto policies =
        GObjectPtr<WebKitWebsitePolicies>::adopt(webkit_website_policies_new_with_policies(
            "autoplay", autoplay_policy(m_options.autoplay), nullptr));
    // The new view carries a floating reference, which the toplevel takes over when build adds the
    // view to it; that is why a plain pointer is returned.
    auto* web_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                     "settings", settings.get(), "website-policies", policies.get(), nullptr));
    if (web_view == nullptr) {
        return nullptr;
    }
    // With preedit off, the input method shows half-composed text itself instead of having it
    // drawn inside the page.
    if (WebKitInputMethodContext* input = webkit_web_view_get_input_method_context(web_view)) {
        webkit_input_method_context_set_enable_preedit(input, FALSE);
    }
    return web_view;
}

// Needs both m_window and m_web_view to be set. Handlers of one signal run in the order they were
// connected, so this window's "load-changed" handler runs before the one for the whole redraw.
void WebViewWindow::connect_web_view_signals(WebKitWebContext* context,
                                             const std::shared_ptr<WebViewWindow>& self) {
    connect_to_view(m_web_view, "decide-policy", G_CALLBACK(on_decide_policy), self);
    connect_to_view(m_web_view, "load-changed", G_CALLBACK(on_load_changed), self);
    connect_to_view(m_web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                    self);
    connect_context_menu(m_web_view);
    connect_whole_redraw_after_commit(m_web_view);
    connect_closing(m_window, m_web_view, self);
    connect_player_presses(m_window, m_web_view, self);
    if (m_options.full_screen_keys) {
        connect_full_screen_keys(m_window, m_web_view, self);
    }
    // Downloads are announced by the context, not by the view. Each window makes its own context,
    // so those seen here are its own.
    connect_downloads(context, self);
}

// The object must already be owned by a shared_ptr, or shared_from_this throws, and the AppState
// must be alive; create_web_view_window provides for both. Success means that the window exists
// and its first load was asked for, not that the page has loaded.
std::expected<void, std::string> WebViewWindow::build() {
    std::shared_ptr<AppState> app = m_app.lock();
    std::shared_ptr<WebViewWindow> self = shared_from_this();

    GObjectPtr<WebKitWebContext> context = make_web_context();
    // Schemes have to be known to the context before the first load, since start_url may itself
    // use one of them.
    register_schemes(context.get(), m_options.schemes, self);
    GObjectPtr<WebKitUserContentManager> content = make_user_content_manager(self);
    make_toplevel(*app, self);
    m_web_view = make_web_view(context.get(), content.get());
    if (m_web_view == nullptr) {
        // Destroying the toplevel runs on_window_destroy, so the label is free again before the
        // error is returned.
        gtk_widget_destroy(m_window);
        return std::unexpected(std::string("failed to create the web view"));
    }
    connect_web_view_signals(context.get(), self);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_web_view));
    connect_drag_and_drop(m_web_view, self);

    // Comes after every handler is connected, so that the start of the first load and its policy
    // decision are not missed.
    webkit_web_view_load_uri(m_web_view, m_options.start_url.c_str());
    gtk_widget_show_all(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
    return {};
}

// Answers only while the page shown is settled: nothing before the first commit, during a load
// that has not yet committed, or after the web process has ended.
std::optional<std::string> WebViewWindow::committed_page_uri() const {
    if (m_loading || m_committed_uri.empty()) {
        return std::nullopt;
    }
    return m_committed_uri;
}

void WebViewWindow::load_uri(const std::string& uri) {
    webkit_web_view_load_uri(m_web_view, uri.c_str());
}

// The script runs in the page's own world. No callback is given, so its result and any exception
// it throws are dropped. The length is in bytes, not characters: "é" in UTF-8 counts as 2.
void WebViewWindow::evaluate_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(m_web_view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

std::expected<void, std::string> create_web_view_window(const std::shared_ptr<AppState>& state,
                                                        WindowOptions options) {
    if (is_registered(*state, options.label)) {
        return std::unexpected("a window with the label `" + options.label + "` already exists");
    }
    // An address without a usable origin is refused before anything is registered or built, so
    // there is nothing to undo.
    auto origin = web_view_origin(options.start_url);
    if (!origin) {
        return std::unexpected(origin.error());
    }
    // Copied because options is moved into the window on the next line, while the label is still
    // needed to register it and to undo that.
    const std::string label = options.label;
    auto view = std::make_shared<WebViewWindow>(state, std::move(options), std::move(*origin));
    // After this function returns, the registry's reference is what keeps the window alive, as the
    // signal handlers hold only weak ones.
    register_view(*state, label, view);
    auto built = view->build();
    if (!built) {
        unregister_view(*state, label);
    }
    return built;
}

}  // namespace tessaryn::runtime
