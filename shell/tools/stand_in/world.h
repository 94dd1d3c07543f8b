// A private world for the service's stand-in: a network and mount namespace of this process in
// which the service's host names resolve to the loopback interface and a certificate authority
// made for the run is trusted. The machine's own files and network are never touched: the mounts
// and addresses vanish with the namespace when its last process ends.
//
// Root enters the namespaces directly. Anyone else enters a user namespace first, in which the
// process keeps its own user and group ids (so files it writes, the session bus and the display
// see the same user as outside) and holds the rights it needs over its own namespaces until it
// runs another program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "stand_in/tls.h"

namespace tessaryn::stand_in {

struct WorldOptions {
    // Resolve to 127.0.0.1 inside the world; the site's certificate names each of them.
    std::vector<std::string> host_names;
    // A private, empty /tmp/.X11-unix, for an X server started inside the world; without it the
    // world shares the machine's X sockets, so a program inside reaches the desktop's display.
    bool private_x_sockets = false;
};

struct World {
    std::filesystem::path directory;  // holds the files mounted into the namespace
    TlsFiles tls;
};

// Makes this process (and everything it starts later) enter its own world. Must run before any
// thread exists: the kernel moves only a single-threaded process into new user and mount
// namespaces. On failure nothing is left to clean up and the process stays where it was, unless
// the namespaces themselves were entered (the error says which step refused).
std::expected<World, std::string> enter_private_world(const WorldOptions& options);

// Removes the world's files; the namespaces end by themselves.
void remove_world_files(const World& world);

}  // namespace tessaryn::stand_in
