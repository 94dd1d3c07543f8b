// The opener module ("opener"): catches link clicks that would open a new window and turns them
// into requests of its own, which the access list refuses to every page.
#pragma once

#include "runtime/module.h"

namespace tessaryn::modules {

enum class LinkInterception { Off, On };

class OpenerModule final : public runtime::Module {
  public:
    explicit OpenerModule(LinkInterception interception) : m_interception(interception) {}

    std::string_view name() const override { return "opener"; }
    std::expected<void, std::string> initialize(const runtime::AppHandle& app) override;
    // "open_url", "open_path", "reveal_item_in_dir": this shell opens nothing for pages.
    runtime::CommandResult handle_command(std::string_view command,
                                          const runtime::CommandRequest& request) override;
    // The link-click script, when interception is on.
    std::string page_script() const override;

  private:
    LinkInterception m_interception;
};

}  // namespace tessaryn::modules
