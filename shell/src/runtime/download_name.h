// The file name a save dialog proposes for a download.
#pragma once

#include <string>
#include <string_view>

namespace tessaryn::runtime {

// `suggested` (the page's or the server's choice, or the engine's guess) as a name inside the
// folder the player picks: only the part after its last "/" or "\", without control characters
// (U+0000 to U+001F, U+007F to U+009F), and with U+FFFD for each sequence that is not UTF-8.
// `fallback` when nothing is left but "", "." or "..".
std::string safe_download_name(std::string_view suggested, std::string_view fallback);

}  // namespace tessaryn::runtime
