// The process-wide preparation that runs before any other program code.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tessaryn {

inline constexpr std::string_view renderer_switch_variable = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Reopens any of standard input, output and error that is closed at entry on /dev/null, so that
// later files never land on descriptors 0 to 2.
void reopen_closed_standard_streams();

// True when an existing value of the renderer switch is kept as it is.
bool keeps_renderer_switch(const char* current_value);

// Sets the renderer switch to "1" unless it holds valid UTF-8 already.
std::expected<void, std::string> apply_renderer_switch();

}  // namespace tessaryn
