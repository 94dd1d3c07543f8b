// The scripts that every top-level document of a web view receives before its own scripts run:
// the page side of the bridge, the modules' scripts and the global page API.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaryn::bridge {

// What differs between runs and web views.
struct PageScriptInputs {
    std::string invoke_key;
    std::string window_label;
    std::string webview_label;
    // The extension modules' own page scripts, in registration order (empty ones left out).
    std::vector<std::string> module_scripts;
};

// The scripts in injection order: message channel, presence flag, transport, metadata, core,
// the module scripts (the extension modules', then paths, events and drag regions), each wrapped
// in a function of its own, and the page API (core, then log, notification, opener, os, store,
// updater), built when a page first reads it. Every value is spliced in as a JSON literal.
std::vector<std::string> assemble_page_scripts(const PageScriptInputs& inputs);

// Replaces each `__TESSARYN_TEMPLATE_<NAME>__` of `text` by the value given for NAME, in one pass
// (inserted text is not searched again). Placeholders without a value are left as they are.
std::string fill_template(std::string_view text,
                          const std::vector<std::pair<std::string_view, std::string>>& values);

// "(function () { " + script + " })();": a module script runs in a scope of its own.
std::string wrap_module_script(std::string_view script);

// The guards that every frame of every page receives, in the shell's own script world, ahead of
// the page's scripts: a middle click follows no link, and an address dragged in from outside
// reaches the page as data and is never loaded by the engine.
std::string_view frame_guard_script();

// Scripts that the extension modules register as their own.
std::string_view link_click_script();
std::string_view notification_script();
// The OS information object holding `facts` (eol, os_type, platform, family, version, arch,
// exe_extension).
std::string os_info_script(const nlohmann::json& facts);

}  // namespace tessaryn::bridge
