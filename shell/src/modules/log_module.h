// The log module ("log"): pages write their records through it. The facility itself is
// installed by the program before any module starts.
#pragma once

#include "runtime/module.h"

namespace tessaryn::modules {

class LogModule final : public runtime::Module {
  public:
    std::string_view name() const override { return "log"; }
    std::expected<void, std::string> initialize(const runtime::AppHandle& /*app*/) override {
        return {};
    }
    // "log": a record written by a page.
    runtime::CommandResult handle_command(std::string_view command,
                                          const runtime::CommandRequest& request) override;
};

}  // namespace tessaryn::modules
