#include "runtime/gtk/downloads.h"

#include <gtk/gtk.h>

#include <string>
#include <utility>

#include "base/glib_ptr.h"
#include "runtime/download_name.h"
#include "runtime/gtk/view_binding.h"
#include "runtime/gtk/web_view_window.h"

namespace tessaryn::runtime {

namespace {

// One download from its start to its outcome, kept on its WebKitDownload.
struct DownloadAttempt {
    std::weak_ptr<WebViewWindow> view;
    std::string uri;
    std::string path;  // where the player chose to save it
    GObjectPtr<GtkFileChooserNative> dialog;
    bool told = false;  // the outcome was reported
};

constexpr const char* attempt_key = "tessaryn-download-attempt";

DownloadAttempt* attempt_of(WebKitDownload* download) {
    return static_cast<DownloadAttempt*>(g_object_get_data(G_OBJECT(download), attempt_key));
}

// Reports the attempt's outcome, once: the engine follows a cancel with "failed" and every end
// with "finished".
void tell(DownloadAttempt& attempt, DownloadResult result, std::string detail = {}) {
    if (std::exchange(attempt.told, true)) {
        return;
    }
    auto view = attempt.view.lock();
    if (!view || !view->options().on_download) {
        return;
    }
    DownloadOutcome outcome;
    outcome.result = result;
    outcome.uri = attempt.uri;
    if (result == DownloadResult::Saved) {
        outcome.path = std::move(detail);
    } else if (result == DownloadResult::Failed) {
        outcome.error = std::move(detail);
    }
    view->options().on_download(outcome);
}

// The player's download folder (the XDG user directory), else the home directory; never one
// the program creates.
std::string download_folder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (folder != nullptr && g_file_test(folder, G_FILE_TEST_IS_DIR)) {
        return folder;
    }
    return g_get_home_dir();
}

void save_to_chosen_place(WebKitDownload* download, DownloadAttempt& attempt,
                          GtkFileChooser* chooser) {
    auto file = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(chooser));
    const GCharPtr path(file ? g_file_get_path(file.get()) : nullptr);
    const GCharPtr uri(file ? g_file_get_uri(file.get()) : nullptr);
    if (!path || !uri) {
        tell(attempt, DownloadResult::Failed, "the chosen place is not a local file");
        webkit_download_cancel(download);
        return;
    }
    attempt.path = path.get();
    // The dialog has already asked the player before replacing a file.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri.get());
}

void on_save_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* download = static_cast<WebKitDownload*>(data);
    DownloadAttempt* attempt = attempt_of(download);
    if (attempt == nullptr) {
        return;
    }
    if (auto view = attempt->view.lock()) {
        view->set_save_dialog_open(false);
    }
    if (attempt->told) {
        // The download failed while the dialog was up.
    } else if (response == GTK_RESPONSE_ACCEPT) {
        save_to_chosen_place(download, *attempt, GTK_FILE_CHOOSER(dialog));
    } else {
        tell(*attempt, DownloadResult::Cancelled);
        webkit_download_cancel(download);
    }
    // The emission holds a reference of its own until this handler returns.
    attempt->dialog = {};
}

GObjectPtr<GtkFileChooserNative> make_save_dialog(const WebViewWindow& view,
                                                  std::string_view suggested_name) {
    const SaveDialogTexts& texts = view.options().save_dialog;
    auto dialog = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
        texts.title.c_str(), view.toplevel(), GTK_FILE_CHOOSER_ACTION_SAVE,
        texts.accept_label.c_str(), texts.cancel_label.c_str()));
    // Not modal: a modal dialog would make the window ignore the player's close requests.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), FALSE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, download_folder().c_str());
    const std::string name = safe_download_name(suggested_name, texts.fallback_file_name);
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    return dialog;
}

// Answered later, by the player in the save dialog: until then the engine writes nothing.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer /*data*/) {
    DownloadAttempt* attempt = attempt_of(download);
    auto view = attempt != nullptr ? attempt->view.lock() : nullptr;
    if (!view) {
        webkit_download_cancel(download);
        return TRUE;
    }
    if (view->save_dialog_open()) {
        tell(*attempt, DownloadResult::Refused);
        webkit_download_cancel(download);
        return TRUE;
    }
    attempt->dialog = make_save_dialog(*view, suggested_name != nullptr ? suggested_name : "");
    g_signal_connect_data(
        attempt->dialog.get(), "response", G_CALLBACK(on_save_dialog_response),
        g_object_ref(download), [](gpointer data, GClosure* /*closure*/) { g_object_unref(data); },
        GConnectFlags{});
    view->set_save_dialog_open(true);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(attempt->dialog.get()));
    return TRUE;
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer /*data*/) {
    if (DownloadAttempt* attempt = attempt_of(download)) {
        tell(*attempt, DownloadResult::Failed, error != nullptr ? error->message : "");
    }
}

void on_download_finished(WebKitDownload* download, gpointer /*data*/) {
    if (DownloadAttempt* attempt = attempt_of(download)) {
        tell(*attempt, DownloadResult::Saved, attempt->path);
    }
}

void on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer data) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    auto* attempt = new DownloadAttempt;
    attempt->view = lock_view(data);
    attempt->uri = uri != nullptr ? uri : "";
    g_object_set_data_full(G_OBJECT(download), attempt_key, attempt,
                           [](gpointer owned) { delete static_cast<DownloadAttempt*>(owned); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
}

}  // namespace

void connect_downloads(WebKitWebContext* context, const std::shared_ptr<WebViewWindow>& view) {
    connect_to_view(context, "download-started", G_CALLBACK(on_download_started), view);
}

}  // namespace tessaryn::runtime
