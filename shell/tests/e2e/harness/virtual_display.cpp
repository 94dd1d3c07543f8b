#include "virtual_display.h"

#include <signal.h>

namespace tessaryn::e2e {

namespace {

using namespace std::chrono_literals;

// Xvfb prints the display number it chose, followed by a line feed, once it accepts clients.
std::optional<std::string> announced_display(const std::filesystem::path& path) {
    const std::string text = read_file(path);
    const auto end = text.find('\n');
    // Without its line feed the number may be half written: "1" could still become "12".
    if (end == std::string::npos || end == 0) {
        return std::nullopt;
    }
    return ":" + text.substr(0, end);
}

}  // namespace

// One try: the server, once it has announced its display, or why not.
std::expected<VirtualDisplay, std::string> VirtualDisplay::start_once(
    const std::filesystem::path& log_path, int width, int height) {
    const auto number_path = std::filesystem::path(log_path).replace_extension(".display");
    std::filesystem::remove(number_path);
    Environment environment;
    environment.set("PATH", "/usr/bin:/bin");
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    auto server = Process::spawn(
        {{"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
         environment,
         number_path,
         log_path});
    if (!server) {
        return std::unexpected(server.error());
    }
    std::optional<std::string> name;
    const bool ready = wait_until(
        [&] {
            name = announced_display(number_path);
            return name.has_value() || !server->running();
        },
        30s);
    if (!ready || !name) {
        return std::unexpected("Xvfb did not announce a display; its log: " + read_file(log_path));
    }
    return VirtualDisplay(std::move(*server), std::move(*name));
}

std::expected<VirtualDisplay, std::string> VirtualDisplay::start(
    const std::filesystem::path& log_path, int width, int height) {
    // On a machine busy with other test runs, a server now and then ends at once because its
    // keymap compiler failed ("XKB: Failed to compile keymap"); the next one starts.
    constexpr int tries = 3;
    std::expected<VirtualDisplay, std::string> display = start_once(log_path, width, height);
    for (int tried = 1; !display && tried < tries; ++tried) {
        display = start_once(log_path, width, height);
    }
    return display;
}

VirtualDisplay::VirtualDisplay(Process server, std::string name)
    : m_server(std::move(server)), m_name(std::move(name)) {}

VirtualDisplay::~VirtualDisplay() {
    // A terminated server removes its lock file and socket; a killed one would leave them.
    m_server.send_signal(SIGTERM);
    (void)m_server.wait_for_exit(5s);
}

}  // namespace tessaryn::e2e
