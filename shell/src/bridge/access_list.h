// Which page may call which native command: the access list compiled into the program, and the
// execution context (local or remote) of a request.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/command.h"

namespace tessaryn::bridge {

struct Grant {
    runtime::ExecutionContext context = runtime::ExecutionContext::Local;
    // For a remote grant: a glob over the page URL.
    std::string remote_url_pattern;
    // Globs over the labels of the page's window and web view; one match is enough.
    std::vector<std::string> window_patterns;
    std::vector<std::string> webview_patterns;
};

struct AccessList {
    std::map<std::string, std::vector<Grant>, std::less<>> allowed;
    std::map<std::string, std::vector<Grant>, std::less<>> denied;
    // Off: application commands (no "plugin:" prefix) are not looked up.
    bool has_app_manifest = false;
};

// The shipped list: the window shell's own read-only default commands, each granted to local
// pages of the window "main"; nothing denied; no application manifest.
const AccessList& shipped_access_list();

// Local when `page_url` is on the app-local origin (scheme "tessaryn", host "localhost"; a path
// below it counts too). Everything else, unparsable URLs included, is remote.
runtime::ExecutionContext execution_context(std::string_view page_url);

// Steps 3.1 and 3.2 of the check: not denied, and some grant matches the request's context,
// page URL and labels.
bool is_access_granted(const AccessList& list, std::string_view command,
                       runtime::ExecutionContext context, std::string_view page_url,
                       std::string_view window_label, std::string_view webview_label);

}  // namespace tessaryn::bridge
