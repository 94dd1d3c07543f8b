// Switches that the web engine reads from the environment of its processes as each one starts.
// The program sets them as it starts (lib/process_entry.h), and the engine's processes inherit
// them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaryn::runtime {

// The JavaScript engine's option that gives a web process SharedArrayBuffer, and with it shared
// WebAssembly memory that workers can be handed: "1" gives it to every page of that process,
// whether the page is cross-origin isolated or not.
inline constexpr std::string_view shared_memory_switch_variable = "JSC_useSharedArrayBuffer";

// The value the process received for shared_memory_switch_variable (nullopt: unset), read once at
// the first call. The programs the program starts for the player get this value, not the one the
// program may have given the engine: a browser on the same engine would otherwise give shared
// memory to every site.
const std::optional<std::string>& received_shared_memory_switch();

// The variable from which the engine's processes, like most programs, take their temporary
// directory. The program points it at a directory of its own as it starts
// (lib/engine_temporary_directory.h).
inline constexpr std::string_view temporary_directory_variable = "TMPDIR";

// The value the process received for temporary_directory_variable (nullopt: unset), read once at
// the first call. The programs the program starts for the player get this value.
const std::optional<std::string>& received_temporary_directory();

}  // namespace tessaryn::runtime
