// The updater module ("updater"): holds the updater settings through which the update check
// builds its query.
#pragma once

#include <mutex>

#include "runtime/module.h"
#include "update/updater_settings.h"

namespace tessaryn::modules {

class UpdaterModule final : public runtime::Module {
  public:
    std::string_view name() const override { return "updater"; }
    // Reads the updater section ({"endpoints": [...], "pubkey": "..."}) and refuses any
    // endpoint that is not https.
    std::expected<void, std::string> initialize(const runtime::AppHandle& app,
                                                const nlohmann::json& config) override;
    runtime::CommandResult handle_command(std::string_view command,
                                          const runtime::CommandRequest& request) override;

    // A copy of the settings; safe from any thread.
    update::UpdaterSettings settings() const;

  private:
    mutable std::mutex m_mutex;
    update::UpdaterSettings m_settings;
};

// The updater section of the module configuration as settings.
std::expected<update::UpdaterSettings, std::string> updater_settings_from(
    const nlohmann::json& section);

}  // namespace tessaryn::modules
