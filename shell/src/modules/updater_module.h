// The updater module ("updater"): refuses every page command (updates are the shell's own
// business) and checks at start-up that the settings the update check uses are sound.
#pragma once

#include <utility>

#include "runtime/module.h"
#include "update/updater_settings.h"

namespace tessaryn::modules {

class UpdaterModule final : public runtime::Module {
  public:
    explicit UpdaterModule(update::UpdaterSettings settings) : m_settings(std::move(settings)) {}

    std::string_view name() const override { return "updater"; }
    // Refuses any endpoint that is not https, which stops the start.
    std::expected<void, std::string> initialize(const runtime::AppHandle& app) override;
    runtime::CommandResult handle_command(std::string_view command,
                                          const runtime::CommandRequest& request) override;

  private:
    const update::UpdaterSettings m_settings;
};

}  // namespace tessaryn::modules
