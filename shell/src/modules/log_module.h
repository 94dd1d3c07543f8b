// The log module ("log"): installs the process-wide log facility at start-up.
#pragma once

#include "runtime/module.h"

namespace tessaryn::modules {

class LogModule final : public runtime::Module {
  public:
    std::string_view name() const override { return "log"; }
    // Opens the log file in the application's log directory (created when missing) and installs
    // the facility with every level admitted.
    std::expected<void, std::string> initialize(const runtime::AppHandle& app,
                                                const nlohmann::json& config) override;
    // "log": a record written by a page.
    runtime::CommandResult handle_command(std::string_view command,
                                          const runtime::CommandRequest& request) override;
};

}  // namespace tessaryn::modules
