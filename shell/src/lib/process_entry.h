// The process-wide preparation that runs before any other program code.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tessaryn {

inline constexpr std::string_view renderer_switch_variable = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Whether the web engine's processes get shared memory: the build's setting
// (config::shared_memory), which the program's entry reads and hands on.
enum class SharedMemory { Off, On };

// Reopens any of standard input, output and error that is closed at entry on /dev/null, so that
// later files never land on descriptors 0 to 2.
void reopen_closed_standard_streams();

// True when an existing value of the renderer switch is kept as it is.
bool keeps_renderer_switch(const char* current_value);

// Sets the renderer switch to "1" unless it holds valid UTF-8 already.
std::expected<void, std::string> apply_renderer_switch();

// Points the web engine's cache home (runtime::engine_cache_home_variable) at the program's own
// cache directory, which the engine then gives the sandboxed web process in place of the cache
// directory that other programs share. The program's own directories, and the programs it starts
// for the player, keep the value as it came (runtime::received_cache_home). Without a home
// directory there is no such directory, and nothing changes.
std::expected<void, std::string> apply_engine_cache_home();

// On: sets the engine's shared memory switch (runtime::shared_memory_switch_variable) to "1",
// whatever the player's environment holds, so that the web processes, which inherit it, offer
// SharedArrayBuffer. The programs it starts for the player keep the value as it came
// (runtime::received_shared_memory_switch). Off: changes nothing.
std::expected<void, std::string> apply_shared_memory(SharedMemory shared_memory);

// The record a start with shared memory on writes once its log exists.
std::string shared_memory_record();

}  // namespace tessaryn
