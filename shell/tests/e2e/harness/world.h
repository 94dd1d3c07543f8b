// The hermetic world of one end-to-end test program: the service's stand-in world (a private
// network and mount namespace, stand_in/world.h) with the test hosts, and a private directory
// for the X servers' sockets. The machine's own files and network are never touched.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "stand_in/world.h"

namespace tessaryn::e2e {

using stand_in::World;

// Host names that resolve to 127.0.0.1 inside the world. The site's names follow the
// deployment settings the program was built with.
struct TestHosts {
    std::string site_app_host;  // serves the web application and its API
    std::string site_domain;    // the service's apex domain
    std::string site_www;       // "www." + site domain
    std::string outside;        // a host outside the service
    std::string outside_www;    // another one

    std::vector<std::string> all() const;
};

const TestHosts& test_hosts();

// Makes this process (and everything it starts later) enter its own world. Must run in main()
// before any thread exists. Only root may: the tests need the same rights as CI, which runs them
// as root. The answer is kept; `world()` returns it.
const std::expected<World, std::string>& enter_private_world();

// The world entered by main(), or why there is none (the tests then skip with that reason).
const std::expected<World, std::string>& world();

// Removes the world's files at the end of the program.
void remove_world_files();

}  // namespace tessaryn::e2e
