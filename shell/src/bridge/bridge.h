// The native side of the page bridge: receives command requests by either transport, checks
// them against the invoke key and the access list, runs the admitted ones and answers through
// the transport that brought them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/access_list.h"
#include "bridge/events.h"
#include "bridge/shell_commands.h"
#include "runtime/command.h"
#include "runtime/module.h"
#include "runtime/web_view.h"

namespace tessaryn::bridge {

class Bridge {
  public:
    // `invoke_key`: this run's key; without one no request is ever admitted.
    Bridge(std::optional<std::string> invoke_key,
           std::vector<std::shared_ptr<runtime::Module>> modules, DirectoryResolver directories,
           const AccessList& access = shipped_access_list());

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
