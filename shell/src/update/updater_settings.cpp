/*
 * Supplies the updater's compiled-in settings and checks endpoint lists; from_config() does not
 * validate what it returns, so validate_endpoints() is a separate call.
 */
#include "update/updater_settings.h"

#include "config/config.h"
#include "url/url.h"

namespace tessaryn::update {

UpdaterSettings from_config() {
    return UpdaterSettings{{std::string(config::update_endpoint)},
                           std::string(config::update_pubkey)};
}

// Stops at the first bad endpoint, so later ones go unreported; an empty list passes.
std::expected<void, std::string> validate_endpoints(const UpdaterSettings& settings) {
    for (const std::string& endpoint : settings.endpoints) {
        const auto parsed = url::parse(endpoint);
        if (!parsed) {
            return std::unexpected("the configured updater endpoint `" + endpoint +
                                   "` is not a URL: " + std::string(parsed.error().message));
        }
        if (parsed->scheme() != "https") {
            return std::unexpected(
                std::string("The configured updater endpoint must use a secure protocol like "
                            "`https`."));
        }
    }
    return {};
}

}  // namespace tessaryn::update
