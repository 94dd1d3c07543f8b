/*
 * Builds the private world at most once per process and keeps either the world or the reason it
 * could not be made. Entering fills one stored slot; reading and removal only look at that slot,
 * so asking for the world too early gives an error and does not start a build.
 */
#include "world.h"

#include <unistd.h>

#include <optional>

#include "config/config.h"

namespace tessaryn::e2e {

namespace {

std::optional<std::expected<World, std::string>>& stored_world() {
    static std::optional<std::expected<World, std::string>> stored;
    return stored;
}

std::expected<World, std::string> build_world() {
    if (geteuid() != 0) {
        return std::unexpected(
            "the end-to-end tests need root to make a private network and mount namespace; "
            "run them as root (CI does)");
    }
    return stand_in::enter_private_world(
        {.host_names = test_hosts().all(), .private_x_sockets = true});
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
    // A failure is stored as well, so a second call returns the same error instead of trying
    // again.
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
    // The slot may be empty or hold an error, and in both cases there is no world to pass on.
    if (stored && *stored) {
        stand_in::remove_world_files(**stored);
    }
}

}  // namespace tessaryn::e2e
