// A private X server (Xvfb) on a display number that it picks itself.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "process.h"

namespace tessaryn::e2e {

class VirtualDisplay {
  public:
    // Starts Xvfb with one 24-bit screen; its diagnostics go to `log_path`.
    static std::expected<VirtualDisplay, std::string> start(const std::filesystem::path& log_path,
                                                            int width = 1920, int height = 1080);

    VirtualDisplay(VirtualDisplay&&) noexcept = default;
    VirtualDisplay& operator=(VirtualDisplay&&) noexcept = default;
    ~VirtualDisplay();

    // The value for DISPLAY, e.g. ":3".
    const std::string& name() const { return m_name; }

  private:
    VirtualDisplay(Process server, std::string name);
    static std::expected<VirtualDisplay, std::string> start_once(
        const std::filesystem::path& log_path, int width, int height);

    Process m_server;
    std::string m_name;
};

}  // namespace tessaryn::e2e
