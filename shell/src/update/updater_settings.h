// The updater's settings: the updater section of the module configuration.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace tessaryn::update {

// The updater section of the module configuration.
struct UpdaterSettings {
    std::vector<std::string> endpoints;  // URL templates with {{placeholders}}
    std::string pubkey;  // verifies downloaded packages; the query itself never uses it
};

// The compiled-in updater section.
UpdaterSettings from_config();

// Refuses any endpoint that is not https (or not a URL at all).
std::expected<void, std::string> validate_endpoints(const UpdaterSettings& settings);

}  // namespace tessaryn::update
