// The native side of the page bridge: receives command requests by either transport, checks
// them against the invoke key and the access list, runs the admitted ones and answers through
// the transport that brought them.
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/access_list.h"
#include "bridge/events.h"
#include "bridge/invoke_key.h"
#include "bridge/shell_commands.h"
#include "config/config.h"
#include "runtime/app.h"
#include "runtime/command.h"
#include "runtime/module.h"
#include "runtime/web_view.h"
#include "runtime/xdg.h"

namespace tessaryn::bridge {

// The directories of this user and application.
inline DirectoryResolver system_directories() {
    return [](BaseDirectory base) -> std::expected<std::filesystem::path, std::string> {
        using runtime::DirectoryKind;
        switch (base) {
            case BaseDirectory::Temp: {
                const char* tmpdir = std::getenv("TMPDIR");
                const bool usable = tmpdir != nullptr && tmpdir[0] == '/';
                return std::filesystem::path(usable ? tmpdir : "/tmp");
            }
            case BaseDirectory::Data:
                return runtime::resolve_directory(DirectoryKind::DataHome, config::identifier);
            case BaseDirectory::AppData:
                return runtime::resolve_directory(DirectoryKind::AppData, config::identifier);
            case BaseDirectory::AppLocalData:
                return runtime::resolve_directory(DirectoryKind::AppLocalData, config::identifier);
            case BaseDirectory::AppConfig:
                return runtime::resolve_directory(DirectoryKind::AppConfig, config::identifier);
            case BaseDirectory::AppCache:
                return runtime::resolve_directory(DirectoryKind::AppCache, config::identifier);
            case BaseDirectory::AppLog:
                return runtime::resolve_directory(DirectoryKind::AppLog, config::identifier);
        }
        return std::unexpected(std::string("unknown base directory"));
    };
}

class Bridge {
  public:
    // `invoke_key`: this run's key; without one no request is ever admitted.
    Bridge(std::optional<std::string> invoke_key,
           std::vector<std::shared_ptr<runtime::Module>> modules, DirectoryResolver directories,
           const AccessList& access = shipped_access_list());

    // The bridge of the running application: its modules, this run's invoke key and the user's
    // directories. (Defined here so that the bridge library itself does not link the window
    // shell's GTK side.)
    explicit Bridge(const runtime::AppHandle& app)
        : Bridge(run_invoke_key() ? std::optional<std::string>(*run_invoke_key()) : std::nullopt,
                 app.modules(), system_directories()) {}

    // The page scripts for a web view: the bridge's own, the modules' and the page API.
    std::vector<std::string> page_scripts(std::string_view window_label,
                                          std::string_view webview_label) const;

    // A request to the ipc scheme. nullopt: no answer at all (a request that was dropped).
    std::optional<runtime::SchemeResponse> handle_ipc_request(const runtime::SchemeRequest& request,
                                                              runtime::WebView* view);

    // A text posted to the "ipc" message channel by a page of `view`.
    void handle_channel_message(std::string_view text, runtime::WebView& view);

    // Files dragged onto the window of `view`, reported to its pages as events.
    void report_drag(const runtime::DragEvent& event, runtime::WebView& view);

    // Checks and runs a parsed request. nullopt: dropped, because its invoke key is wrong.
    std::optional<runtime::CommandResult> handle(const runtime::CommandRequest& request,
                                                 runtime::WebView& view);

  private:
    bool has_invoke_key(std::string_view key) const;
    runtime::CommandResult dispatch(const runtime::CommandRequest& request, runtime::WebView& view);
    runtime::CommandResult dispatch_module_command(const runtime::CommandRequest& request,
                                                   runtime::WebView& view);

    std::optional<std::string> m_invoke_key;
    std::vector<std::shared_ptr<runtime::Module>> m_modules;
    DirectoryResolver m_directories;
    const AccessList& m_access;
    EventRegistry m_events;
};

}  // namespace tessaryn::bridge
