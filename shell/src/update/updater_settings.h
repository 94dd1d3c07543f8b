// The updater's settings: where the update query goes and the key that verifies packages.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace tessaryn::update {

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // URL templates with {{placeholders}}
    std::string pubkey;  // verifies downloaded packages; the query itself never uses it
};

// The compiled-in settings (config::update_endpoint and config::update_pubkey).
UpdaterSettings from_config();

// Refuses any endpoint that is not https (or not a URL at all).
std::expected<void, std::string> validate_endpoints(const UpdaterSettings& settings);

}  // namespace tessaryn::update
