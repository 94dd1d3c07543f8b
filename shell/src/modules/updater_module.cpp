#include "modules/updater_module.h"

namespace tessaryn::modules {

std::expected<update::UpdaterSettings, std::string> updater_settings_from(
    const nlohmann::json& section) {
    update::UpdaterSettings settings;
    if (!section.is_object()) {
        return std::unexpected(std::string("the updater configuration must be an object"));
    }
    if (const auto endpoints = section.find("endpoints"); endpoints != section.end()) {
        if (!endpoints->is_array()) {
            return std::unexpected(std::string("the updater endpoints must be a list"));
        }
        for (const auto& endpoint : *endpoints) {
            if (!endpoint.is_string()) {
                return std::unexpected(std::string("an updater endpoint must be a string"));
            }
            settings.endpoints.push_back(endpoint.get<std::string>());
        }
    }
    if (const auto pubkey = section.find("pubkey"); pubkey != section.end()) {
        if (!pubkey->is_string()) {
            return std::unexpected(std::string("the updater pubkey must be a string"));
        }
        settings.pubkey = pubkey->get<std::string>();
    }
    return settings;
}

std::expected<void, std::string> UpdaterModule::initialize(const runtime::AppHandle& /*app*/,
                                                           const nlohmann::json& config) {
    auto settings = updater_settings_from(config);
    if (!settings) {
        return std::unexpected(settings.error());
    }
    if (auto valid = update::validate_endpoints(*settings); !valid) {
        return std::unexpected(valid.error());
    }
    std::lock_guard lock(m_mutex);
    m_settings = std::move(*settings);
    return {};
}

runtime::CommandResult UpdaterModule::handle_command(std::string_view command,
                                                     const runtime::CommandRequest& /*request*/) {
    if (command == "check" || command == "download" || command == "download_and_install" ||
        command == "install") {
        return std::unexpected(
            nlohmann::json("updates are the shell's own business, not a page's"));
    }
    return std::unexpected(nlohmann::json("Command " + std::string(command) + " not found"));
}

update::UpdaterSettings UpdaterModule::settings() const {
    std::lock_guard lock(m_mutex);
    return m_settings;
}

}  // namespace tessaryn::modules
