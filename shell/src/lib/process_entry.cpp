/*
 * Prepares the process's standard descriptors and its environment for the web engine. Each apply
 * function turns one decision into an environment variable; having nothing to set counts as
 * success, and a failed setenv comes back as error text. The environment is shared by the whole
 * process and copied to children as they start, so these calls belong before other threads read it
 * and before the web processes start.
 */
#include "lib/process_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <glib.h>

#include "config/config.h"
#include "runtime/engine_switches.h"
#include "runtime/xdg.h"

namespace tessaryn {

void reopen_closed_standard_streams() {
    // Ascending order matters: with 0 and 2 closed, the first pass fills 0, so the later open for
    // 2 gets 2 and not 0.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // open() returns the lowest free descriptor, which is `fd` itself here.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != -1 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

bool keeps_renderer_switch(const char* current_value) {
    // The content is not interpreted: "0" is kept just as "1" is, and only an unset or malformed
    // value gets replaced.
    return current_value != nullptr && g_utf8_validate(current_value, -1, nullptr);
}

std::expected<void, std::string> apply_renderer_switch() {
    const std::string name(renderer_switch_variable);
    if (keeps_renderer_switch(std::getenv(name.c_str()))) {
        return {};
    }
    if (setenv(name.c_str(), "1", 1) != 0) {
        return std::unexpected("failed to set environment variable " + name +
                               " to \"1\": " + std::strerror(errno));
    }
    return {};
}

std::expected<void, std::string> apply_engine_cache_home() {
    // Resolved from the value as it came: the first read keeps that value for the program.
    const auto directory = runtime::resolve_directory(runtime::DirectoryKind::AppCache,
                                                      std::string(config::identifier));
    if (!directory) {
        return {};
    }
    const std::string name(runtime::engine_cache_home_variable);
    if (setenv(name.c_str(), directory->c_str(), 1) != 0) {
        return std::unexpected("failed to set environment variable " + name + " to \"" +
                               directory->string() + "\": " + std::strerror(errno));
    }
    return {};
}

std::expected<void, std::string> apply_shared_memory(SharedMemory shared_memory) {
    if (shared_memory == SharedMemory::Off) {
        return {};
    }
    // Kept before it changes, for the programs started for the player.
    runtime::received_shared_memory_switch();
    const std::string name(runtime::shared_memory_switch_variable);
    if (setenv(name.c_str(), "1", 1) != 0) {
        return std::unexpected("failed to set environment variable " + name +
                               " to \"1\": " + std::strerror(errno));
    }
    return {};
}

// States the value from a constant without reading the environment, so it holds only after
// apply_shared_memory(On) has succeeded.
std::string shared_memory_record() {
    return "paylaşılan bellek açık: " + std::string(runtime::shared_memory_switch_variable) + "=1";
}

}  // namespace tessaryn
