#include "world.h"

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "config/config.h"
#include "process.h"

namespace tessaryn::e2e {

namespace {

using namespace std::chrono_literals;

constexpr const char* hosts_path = "/etc/hosts";
constexpr const char* bundle_path = "/etc/ssl/certs/ca-certificates.crt";

std::optional<std::expected<World, std::string>>& stored_world() {
    static std::optional<std::expected<World, std::string>> stored;
    return stored;
}

std::string system_error(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

std::expected<void, std::string> run_ip(std::vector<std::string> arguments) {
    Environment environment;
    environment.set("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
    arguments.insert(arguments.begin(), "ip");
    auto status = run_to_end({arguments, environment, {}, {}}, 10s);
    if (!status) {
        return std::unexpected(status.error());
    }
    if (!status->exited_with(0)) {
        std::string command;
        for (const std::string& argument : arguments) {
            command += argument + " ";
        }
        return std::unexpected(command + "ended with " + describe(*status));
    }
    return {};
}

// Without a second loopback address, getaddrinfo(AI_ADDRCONFIG) sees no usable IPv4 address
// in a fresh namespace and fails every name; the web engine's network process asks that way.
std::expected<void, std::string> bring_up_loopback() {
    if (auto up = run_ip({"link", "set", "lo", "up"}); !up) {
        return up;
    }
    return run_ip({"addr", "add", "127.0.0.2/8", "dev", "lo"});
}

std::string hosts_file_text() {
    std::string text = "127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n";
    for (const std::string& host : test_hosts().all()) {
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

// The system bundle plus the test authority, over the system bundle's path. Without the
// ca-certificates package there is no bundle to cover; then a private tmpfs over its directory
// holds a bundle of the test authority alone.
std::expected<void, std::string> trust_test_authority(const World& made) {
    std::string bundle_text = read_file(bundle_path);
    if (!bundle_text.empty() && bundle_text.back() != '\n') {
        bundle_text += '\n';
    }
    bundle_text += read_file(made.tls.authority_certificate);
    if (std::filesystem::exists(bundle_path)) {
        const auto bundle = made.directory / "ca-certificates.crt";
        if (auto written = write_file(bundle, bundle_text); !written) {
            return written;
        }
        return bind_over(bundle, bundle_path);
    }
    const auto certificates = std::filesystem::path(bundle_path).parent_path();
    if (mount("tmpfs", certificates.c_str(), "tmpfs", 0, "mode=0755") != 0) {
        return std::unexpected(system_error("no certificate bundle at " + std::string(bundle_path) +
                                            " and no private tmpfs over " + certificates.string()));
    }
    return write_file(bundle_path, bundle_text);
}

// X servers of other test programs share the machine's /tmp, and an X server that looks for a
// free display replaces the socket file of a display that it then finds taken. Clients in this
// world reach their server through its abstract socket, private to the network namespace, but a
// sandboxed web process has a network namespace of its own and only the socket file, so each
// world keeps its socket files in a private directory.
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

std::expected<World, std::string> build_world() {
    if (geteuid() != 0) {
        return std::unexpected(
            "the end-to-end tests need root to make a private network and mount namespace; "
            "run them as root (CI does)");
    }
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        return std::unexpected(system_error("unshare(CLONE_NEWNET | CLONE_NEWNS) failed"));
    }
    // Without this, the bind mounts below would propagate to the machine's own namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::unexpected(system_error("cannot make the mounts private"));
    }
    if (auto loopback = bring_up_loopback(); !loopback) {
        return std::unexpected(loopback.error());
    }
    if (auto sockets = private_x_socket_directory(); !sockets) {
        return std::unexpected(sockets.error());
    }

    char directory_template[] = "/tmp/tessaryn-e2e-world-XXXXXX";
    if (mkdtemp(directory_template) == nullptr) {
        return std::unexpected(system_error("cannot make a temporary directory"));
    }
    World made{directory_template, {}};
    auto tls = make_test_authority(made.directory, test_hosts().all());
    if (!tls) {
        return std::unexpected(tls.error());
    }
    made.tls = *tls;

    const auto hosts = made.directory / "hosts";
    if (auto written = write_file(hosts, hosts_file_text()); !written) {
        return std::unexpected(written.error());
    }
    if (auto bound = bind_over(hosts, hosts_path); !bound) {
        return std::unexpected(bound.error());
    }
    if (auto trusted = trust_test_authority(made); !trusted) {
        return std::unexpected(trusted.error());
    }
    return made;
}

}  // namespace

std::vector<std::string> TestHosts::all() const {
    return {site_app_host, site_domain, site_www, outside, outside_www};
}

const TestHosts& test_hosts() {
    static const TestHosts hosts{
        std::string(config::site_app_host),
        std::string(config::site_domain),
        "www." + std::string(config::site_domain),
        "outside.test",
        "www.outside.test",
    };
    return hosts;
}

const std::expected<World, std::string>& enter_private_world() {
    auto& stored = stored_world();
    if (!stored) {
        stored = build_world();
    }
    return *stored;
}

const std::expected<World, std::string>& world() {
    static const std::expected<World, std::string> not_entered =
        std::unexpected("the test program did not enter its private world");
    const auto& stored = stored_world();
    return stored ? *stored : not_entered;
}

void remove_world_files() {
    const auto& stored = stored_world();
    if (stored && *stored) {
        std::error_code ignored;
        std::filesystem::remove_all((*stored)->directory, ignored);
    }
}

}  // namespace tessaryn::e2e
