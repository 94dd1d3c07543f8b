#include "lib/process_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <glib.h>

namespace tessaryn {

void reopen_closed_standard_streams() {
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
    return current_value != nullptr && g_utf8_validate(current_value, -1, nullptr);
}

std::expected<void, std::string> apply_renderer_switch() {
    const std::string name(renderer_switch_variable);
    if (keeps_renderer_switch(std::getenv(name.c_str()))) {
        return {};
    }
    if (setenv(name.c_str(), "1", 1) != 0) {
        return std::unexpected("failed to set environment variable " + name + " to \"1\": " +
                               std::strerror(errno));
    }
    return {};
}

}  // namespace tessaryn
