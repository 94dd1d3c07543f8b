#include "stand_in/world.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/unique_fd.h"

namespace tessaryn::stand_in {

namespace {

constexpr const char* hosts_path = "/etc/hosts";
constexpr const char* bundle_path = "/etc/ssl/certs/ca-certificates.crt";

std::string system_error(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::expected<void, std::string> write_text(const std::filesystem::path& path,
                                            std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
        return std::unexpected("cannot write " + path.string());
    }
    return {};
}

// Written once, right after the user namespace is made; the kernel takes a single line mapping
// the writer's own id from a process without rights in the parent namespace.
std::expected<void, std::string> write_proc_file(const char* path, const std::string& text) {
    const UniqueFd file(open(path, O_WRONLY | O_CLOEXEC));
    if (!file || write(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        return std::unexpected(system_error(std::string("cannot write ") + path));
    }
    return {};
}

// Root makes the namespaces directly. Anyone else makes a user namespace with them, mapping only
// their own ids: the kernel lets a user do so without privilege, and gives the process every
// right within its new namespaces.
std::expected<void, std::string> enter_namespaces() {
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
            return std::unexpected(system_error("unshare(CLONE_NEWNET | CLONE_NEWNS) failed"));
        }
        return {};
    }
    const uid_t user = geteuid();
    const gid_t group = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) {
        return std::unexpected(
            system_error("unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) failed"));
    }
    // The group map needs setgroups refused first: a user may not drop groups it was given.
    if (auto refused = write_proc_file("/proc/self/setgroups", "deny"); !refused) {
        return refused;
    }
    if (auto users = write_proc_file("/proc/self/uid_map",
                                     std::to_string(user) + " " + std::to_string(user) + " 1");
        !users) {
        return users;
    }
    return write_proc_file("/proc/self/gid_map",
                           std::to_string(group) + " " + std::to_string(group) + " 1");
}

// Brings the loopback interface up and gives it a second address, 127.0.0.2/8: without an
// address other than 127.0.0.1, getaddrinfo(AI_ADDRCONFIG) sees no usable IPv4 address in a fresh
// namespace and fails every name, and the web engine's network process asks that way. Done here,
// not by a program, because a program started by a user that is not root would not keep the
// rights over the namespace.
std::expected<void, std::string> bring_up_loopback() {
    const UniqueFd control(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!control) {
        return std::unexpected(system_error("cannot open a socket to set up the loopback"));
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (ioctl(control.get(), SIOCGIFFLAGS, &request) != 0) {
        return std::unexpected(system_error("cannot read the loopback interface's flags"));
    }
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    if (ioctl(control.get(), SIOCSIFFLAGS, &request) != 0) {
        return std::unexpected(system_error("cannot bring the loopback interface up"));
    }
    ifreq second{};
    std::strncpy(second.ifr_name, "lo:1", IFNAMSIZ - 1);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
    std::memcpy(&second.ifr_addr, &address, sizeof address);
    if (ioctl(control.get(), SIOCSIFADDR, &second) != 0) {
        return std::unexpected(system_error("cannot give the loopback interface 127.0.0.2"));
    }
    return {};
}

std::string hosts_file_text(const std::vector<std::string>& host_names) {
    std::string text = "127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n";
    for (const std::string& host : host_names) {
        text += "127.0.0.1 " + host + "\n";
    }
    return text;
}

std::expected<void, std::string> bind_over(const std::filesystem::path& source,
                                           const char* target) {
    if (mount(source.c_str(), target, nullptr, MS_BIND, nullptr) != 0) {
        return std::unexpected(system_error(std::string("cannot bind-mount over ") + target));
    }
    return {};
}

// The system bundle plus the run's authority, over the system bundle's path. Without the
// ca-certificates package there is no bundle to cover; then a private tmpfs over its directory
// holds a bundle of the run's authority alone.
std::expected<void, std::string> trust_run_authority(const World& made) {
    std::string bundle_text = read_text(bundle_path);
    if (!bundle_text.empty() && bundle_text.back() != '\n') {
        bundle_text += '\n';
    }
    bundle_text += read_text(made.tls.authority_certificate);
    if (std::filesystem::exists(bundle_path)) {
        const auto bundle = made.directory / "ca-certificates.crt";
        if (auto written = write_text(bundle, bundle_text); !written) {
            return written;
        }
        return bind_over(bundle, bundle_path);
    }
    const auto certificates = std::filesystem::path(bundle_path).parent_path();
    if (mount("tmpfs", certificates.c_str(), "tmpfs", 0, "mode=0755") != 0) {
        return std::unexpected(system_error("no certificate bundle at " + std::string(bundle_path) +
                                            " and no private tmpfs over " + certificates.string()));
    }
    return write_text(bundle_path, bundle_text);
}

// X servers of other worlds share the machine's /tmp, and an X server that looks for a free
// display replaces the socket file of a display that it then finds taken. Clients in this world
// reach their server through its abstract socket, private to the network namespace, but a
// sandboxed web process has a network namespace of its own and only the socket file, so a world
// with its own X server keeps its socket files in a private directory.
std::expected<void, std::string> private_x_socket_directory() {
    const std::filesystem::path directory = "/tmp/.X11-unix";
    std::error_code error;
    if (std::filesystem::create_directory(directory, error)) {
        std::filesystem::permissions(directory, std::filesystem::perms(01777), error);
    }
    if (mount("tmpfs", directory.c_str(), "tmpfs", 0, "mode=1777") != 0) {
        return std::unexpected(
            system_error("cannot mount a private tmpfs over " + directory.string()));
    }
    return {};
}

std::expected<std::filesystem::path, std::string> make_world_directory() {
    char directory_template[] = "/tmp/tessaryn-world-XXXXXX";
    if (mkdtemp(directory_template) == nullptr) {
        return std::unexpected(system_error("cannot make a temporary directory"));
    }
    return std::filesystem::path(directory_template);
}

std::expected<void, std::string> fill_world(World& made, const WorldOptions& options) {
    auto tls = make_run_authority(made.directory, options.host_names);
    if (!tls) {
        return std::unexpected(tls.error());
    }
    made.tls = *tls;
    const auto hosts = made.directory / "hosts";
    if (auto written = write_text(hosts, hosts_file_text(options.host_names)); !written) {
        return written;
    }
    if (auto bound = bind_over(hosts, hosts_path); !bound) {
        return bound;
    }
    return trust_run_authority(made);
}

}  // namespace

std::expected<World, std::string> enter_private_world(const WorldOptions& options) {
    if (auto entered = enter_namespaces(); !entered) {
        return std::unexpected(entered.error());
    }
    // Without this, the bind mounts below would propagate to the machine's own namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::unexpected(system_error("cannot make the mounts private"));
    }
    if (auto loopback = bring_up_loopback(); !loopback) {
        return std::unexpected(loopback.error());
    }
    if (options.private_x_sockets) {
        if (auto sockets = private_x_socket_directory(); !sockets) {
            return std::unexpected(sockets.error());
        }
    }
    auto directory = make_world_directory();
    if (!directory) {
        return std::unexpected(directory.error());
    }
    World made{*directory, {}};
    if (auto filled = fill_world(made, options); !filled) {
        remove_world_files(made);
        return std::unexpected(filled.error());
    }
    return made;
}

void remove_world_files(const World& world) {
    std::error_code ignored;
    std::filesystem::remove_all(world.directory, ignored);
}

}  // namespace tessaryn::stand_in
