// Names that the page scripts and the native side of the bridge must agree on.
#pragma once

#include <string_view>

namespace tessaryn::bridge {

// Headers of a command request sent by POST to the ipc scheme, and of its answer.
inline constexpr std::string_view callback_header = "Tessaryn-Callback";
inline constexpr std::string_view error_header = "Tessaryn-Error";
inline constexpr std::string_view invoke_key_header = "Tessaryn-Invoke-Key";
inline constexpr std::string_view response_header = "Tessaryn-Response";

// Member of a message-channel text that carries the invoke key.
inline constexpr std::string_view invoke_key_member = "invokeKey";

// Collects the pieces of data that a native command streams back to a page. It is never looked
// up in the access list.
inline constexpr std::string_view fetch_channel_data_command = "plugin:__TESSARYN_CHANNEL__|fetch";

// Page-side objects that scripts evaluated by the shell reach.
inline constexpr std::string_view page_internals = "window.__TESSARYN_INTERNALS__";
inline constexpr std::string_view event_listeners = "window.__TESSARYN_EVENT_LISTENERS__";
inline constexpr std::string_view dispatch_event = "window.__TESSARYN_DISPATCH_EVENT__";
inline constexpr std::string_view event_module = "window.__TESSARYN_EVENT_MODULE__";

// Events by which files dragged onto the window reach pages.
inline constexpr std::string_view drag_enter_event = "tessaryn://drag-enter";
inline constexpr std::string_view drag_over_event = "tessaryn://drag-over";
inline constexpr std::string_view drag_drop_event = "tessaryn://drag-drop";
inline constexpr std::string_view drag_leave_event = "tessaryn://drag-leave";

}  // namespace tessaryn::bridge
