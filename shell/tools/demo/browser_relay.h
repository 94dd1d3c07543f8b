// The demo's way to the desktop's browser. Tessaryn runs inside the demo's private network, where
// a browser it started would find no network (and would outlive the demo in there), so the demo
// puts a launcher of its own first on Tessaryn's PATH: it writes each address it is given into a
// named pipe, and the demo, outside the private world, hands the address to the desktop's own
// launcher, as Tessaryn would have.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace tessaryn::demo {

// Only what the program hands to a browser passes: an http or https address on one line, with no
// control characters, at most `longest_relayed_address` bytes long.
inline constexpr std::size_t longest_relayed_address = 8192;
bool relayable_address(std::string_view line);

class BrowserRelay {
  public:
    // A private directory (mode 0700) in /tmp with the pipe and the launcher `bin/xdg-open`.
    static std::expected<BrowserRelay, std::string> create();

    BrowserRelay(BrowserRelay&& other) noexcept;
    BrowserRelay& operator=(BrowserRelay&&) = delete;
    BrowserRelay(const BrowserRelay&) = delete;
    BrowserRelay& operator=(const BrowserRelay&) = delete;
    // Removes the directory.
    ~BrowserRelay();

    // Goes first on Tessaryn's PATH.
    std::filesystem::path launcher_directory() const { return m_directory / "bin"; }
    // Readable when addresses have arrived.
    int descriptor() const { return m_pipe.get(); }
    // Reads what has arrived and calls `open` with each complete line that is a relayable address
    // (and `refuse` with any other).
    void take_arrived(const std::function<void(const std::string&)>& open,
                      const std::function<void(std::string_view)>& refuse);

  private:
    BrowserRelay(std::filesystem::path directory, UniqueFd pipe)
        : m_directory(std::move(directory)), m_pipe(std::move(pipe)) {}

    std::filesystem::path m_directory;
    UniqueFd m_pipe;
    std::string m_pending;
};

// Starts the desktop's launcher ("xdg-open", looked up on this process's PATH) with `address`,
// detached: it is nobody's child here and nothing waits for it.
void open_in_desktop_browser(const std::string& address);

}  // namespace tessaryn::demo
