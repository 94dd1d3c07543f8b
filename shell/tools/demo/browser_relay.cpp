/*
 * Carries web addresses from a small shell script, through a named pipe, to callbacks in this
 * process. `create` builds a temporary directory with the pipe and the script, and the returned
 * object owns that directory and the open descriptor. The script writes its first argument as one
 * line; `take_arrived` gathers bytes in `m_pending`, cuts them at newlines and lets
 * `relayable_address` choose the callback. The object must outlive the program that uses the
 * script, because its destructor removes the directory.
 */
#include "browser_relay.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace tessaryn::demo {

namespace {

std::string system_error(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The directory's path comes from mkdtemp, so it holds no quote that could end the string.
std::string launcher_script(const std::filesystem::path& pipe) {
    // `$1` stands in double quotes so that the shell neither splits nor expands an address, and
    // `%s` prints a percent sign in it as it is.
    return "#!/bin/sh\n"
           "# The demo's launcher: passes the address to tessaryn-demo, which opens it in the\n"
           "# desktop's browser outside the demo's private network.\n"
           "printf '%s\\n' \"$1\" > '" +
           pipe.string() + "'\n";
}

std::expected<void, std::string> write_launcher(const std::filesystem::path& directory,
                                                const std::filesystem::path& pipe) {
    const auto bin = directory / "bin";
    if (mkdir(bin.c_str(), 0700) != 0) {
        return std::unexpected(system_error("cannot make " + bin.string()));
    }
    const auto launcher = bin / "xdg-open";
    std::ofstream out(launcher, std::ios::binary);
    out << launcher_script(pipe);
    // Closing flushes the buffered text, so a failed write shows in the stream's state tested
    // next. The new file is not executable until chmod.
    out.close();
    if (!out || chmod(launcher.c_str(), 0700) != 0) {
        return std::unexpected("cannot write the demo's launcher " + launcher.string());
    }
    return {};
}

}  // namespace

bool relayable_address(std::string_view line) {
    if (line.size() > longest_relayed_address) {
        return false;
    }
    if (!line.starts_with("http://") && !line.starts_with("https://")) {
        return false;
    }
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
    // and so count as below 0x20.
    return std::ranges::none_of(line, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

std::expected<BrowserRelay, std::string> BrowserRelay::create() {
    char directory_template[] = "/tmp/tessaryn-demo-XXXXXX";
    if (mkdtemp(directory_template) == nullptr) {
        return std::unexpected(system_error("cannot make a temporary directory"));
    }
    const std::filesystem::path directory = directory_template;
    const auto pipe = directory / "browser";
    // Opened for reading and writing, the pipe never reads as ended when a launcher closes it,
    // and opening it does not wait for a writer.
    UniqueFd reader;
    if (mkfifo(pipe.c_str(), 0600) == 0) {
        reader.reset(open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    }
    if (!reader) {
        // Built before remove_all, whose own system calls may change errno.
        const std::string error = system_error("cannot make the pipe " + pipe.string());
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
        return std::unexpected(error);
    }
    BrowserRelay relay(directory, std::move(reader));
    // `relay` owns the directory by now, so its destructor cleans up on this failure.
    if (auto written = write_launcher(directory, pipe); !written) {
        return std::unexpected(written.error());
    }
    return relay;
}

// Leaves the source's path empty, so its destructor removes nothing. `create` relies on this:
// `return relay` moves the object into the result and then destroys the local one.
BrowserRelay::BrowserRelay(BrowserRelay&& other) noexcept
    : m_directory(std::exchange(other.m_directory, {})),
      m_pipe(std::move(other.m_pipe)),
      m_pending(std::move(other.m_pending)) {}

BrowserRelay::~BrowserRelay() {
    if (!m_directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
}

void BrowserRelay::take_arrived(const std::function<void(const std::string&)>& open,
                                const std::function<void(std::string_view)>& refuse) {
    char buffer[4096];
    ssize_t got = 0;
    // The descriptor is non-blocking: on a drained pipe read returns -1, which ends the loop.
    while ((got = read(m_pipe.get(), buffer, sizeof buffer)) > 0) {
        m_pending.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t end = 0;
    while ((end = m_pending.find('\n')) != std::string::npos) {
        const std::string line = m_pending.substr(0, end);
        m_pending.erase(0, end + 1);
        if (relayable_address(line)) {
            open(line);
        } else {
            refuse(line);
        }
    }
    // A line that never ends is no address; it must not grow without bound.
    if (m_pending.size() > longest_relayed_address) {
        refuse(m_pending.substr(0, 64));
        m_pending.clear();
    }
}

void open_in_desktop_browser(const std::string& address) {
    // Twice forked: the launcher's process becomes init's child, so nothing here waits for it.
    const pid_t middle = fork();
    if (middle == 0) {
        setsid();
        if (fork() == 0) {
            execlp("xdg-open", "xdg-open", address.c_str(), static_cast<char*>(nullptr));
            // _exit skips the exit handlers and stdio buffers copied from the parent, whose
            // unflushed output would otherwise appear twice.
            _exit(127);
        }
        _exit(0);
    }
    if (middle > 0) {
        int ignored = 0;
        // The middle process exits right after its fork, so this wait is short; a signal only
        // restarts it.
        while (waitpid(middle, &ignored, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace tessaryn::demo
