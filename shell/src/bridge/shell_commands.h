// The window shell's own command groups (app, event, path, window, webview, and image, menu,
// tray and resources, which this shell does not have).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/events.h"
#include "runtime/command.h"
#include "runtime/web_view.h"

namespace tessaryn::bridge {

// The directories the page API's path functions can name; the numbers are the page's.
enum class BaseDirectory { Data = 1, Temp, AppData, AppLocalData, AppConfig, AppCache, AppLog };

using DirectoryResolver =
    std::function<std::expected<std::filesystem::path, std::string>(BaseDirectory)>;

// The directories of this user and application: Temp is $TMPDIR when it is an absolute path, else
// /tmp; the others are the XDG directories for the compiled-in identifier (runtime/xdg.h).
DirectoryResolver system_directories();

struct ShellContext {
    runtime::WebView& view;
    EventRegistry& events;
    const DirectoryResolver& directories;
};

// Runs `command` of the shell's group `group` for a request that the access list admitted.
// nullopt: the shell has no group of that name.
std::optional<runtime::CommandResult> run_shell_command(std::string_view group,
                                                        std::string_view command,
                                                        const runtime::CommandRequest& request,
                                                        const ShellContext& context);

// The shell's version, answered to "plugin:app|shell_version".
inline constexpr std::string_view shell_version = "0.1.0";

}  // namespace tessaryn::bridge
