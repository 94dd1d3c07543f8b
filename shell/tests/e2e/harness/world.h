// The hermetic world of one end-to-end test program: a private network and mount namespace in
// which the service's host names resolve to the loopback interface and a certificate authority
// made for this run is trusted. The machine's own files and network are never touched: the
// mounts and addresses vanish with the namespace.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "tls.h"

namespace tessaryn::e2e {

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

struct World {
    std::filesystem::path directory;  // holds the files mounted into the namespace
    TlsFiles tls;
};

// Makes this process (and everything it starts later) enter its own world. Must run in main()
// before any thread exists: unshare() refuses to move a multi-threaded process into a new mount
// namespace. The answer is kept; `world()` returns it.
const std::expected<World, std::string>& enter_private_world();

// The world entered by main(), or why there is none (the tests then skip with that reason).
const std::expected<World, std::string>& world();

// Removes the world's files at the end of the program.
void remove_world_files();

}  // namespace tessaryn::e2e
