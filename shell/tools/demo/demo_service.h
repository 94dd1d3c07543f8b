// What the demo service is: the hosts it stands in for and its answers. A build whose service
// lies under the reserved `.example` domain (the shipped deployment settings) has no service
// anywhere, so the demo gives it one: the start page's probe answers, the site is a small game of
// our own, and the update endpoint offers a newer release. A build for a real deployment never
// gets the demo.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "stand_in/site.h"

namespace tessaryn::demo {

// True for a service domain that can exist nowhere: "example" and every name under it.
bool is_reserved_example_domain(std::string_view domain);

// Whether this build's service is one the demo stands in for.
bool demo_applies();

// The names the demo's world resolves to its site: the site application host, the site domain
// and "www." + the site domain.
std::vector<std::string> demo_hosts();

// The release the demo's update endpoint offers: the current version with its minor number one
// higher ("0.1.0" -> "0.2.0"); the version itself when it is not of the form X.Y.Z.
std::string newer_version(std::string_view current);

// The update endpoint's answer: a release of `version` for this program's platform.
std::string release_answer(std::string_view version);

// Sets the site's answers: the game at "/", the probe, the update endpoint. The game is read
// from `game_directory` now, so an unreadable game stops the demo before anything starts.
std::expected<void, std::string> serve_demo(stand_in::Site& site,
                                            const std::filesystem::path& game_directory);

}  // namespace tessaryn::demo
