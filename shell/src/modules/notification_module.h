// The notification module ("notification"): replaces the page's Notification interface with one
// that asks this module, whose commands the access list refuses to every page.
#pragma once

#include "runtime/app.h"
#include "runtime/module.h"

namespace tessaryn::modules {

class NotificationModule final : public runtime::Module {
  public:
    std::string_view name() const override { return "notification"; }
    // Nothing to set up: nothing connects to the desktop's notification service.
    std::expected<void, std::string> initialize(const runtime::AppHandle& app) override;
    runtime::CommandResult handle_command(std::string_view command,
                                          const runtime::CommandRequest& request) override;
    // The notification bridge.
    std::string page_script() const override;
};

}  // namespace tessaryn::modules
