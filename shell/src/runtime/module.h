// The extension-module interface of the window shell.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "runtime/command.h"

namespace tessaryn::runtime {

class AppHandle;

class Module {
  public:
    virtual ~Module() = default;

    // Unique registered name ("log", "opener", ...).
    virtual std::string_view name() const = 0;

    // Run once at start-up, in registration order; an error aborts start-up.
    virtual std::expected<void, std::string> initialize(const AppHandle& app) = 0;

    // A page command addressed to this module ("plugin:<name>|<command>"), already admitted by
    // the access list.
    virtual CommandResult handle_command(std::string_view command,
                                         const CommandRequest& request) = 0;

    // Script injected into every page, or empty for none.
    virtual std::string page_script() const { return {}; }

    // Run during the event loop's exit processing.
    virtual void on_exit(const AppHandle& /*app*/) {}
};

}  // namespace tessaryn::runtime
