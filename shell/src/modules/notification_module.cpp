/*
 * Answers the notification commands with a refusal and supplies the script that pages get in place
 * of their own interface. No command has an effect, and the request's content is not looked at.
 */
#include "modules/notification_module.h"

#include <array>

#include "bridge/page_scripts.h"

namespace tessaryn::modules {

namespace {

// Being listed decides only which error a page gets: "notify" is refused with a message, an
// unlisted name is reported as not found.
constexpr std::array<std::string_view, 16> commands = {
    "batch",
    "cancel",
    "check_permissions",
    "create_channel",
    "delete_channel",
    "get_active",
    "get_pending",
    "is_permission_granted",
    "list_channels",
    "notify",
    "permission_state",
    "register_action_types",
    "register_listener",
    "remove_active",
    "request_permission",
    "show",
};

}  // namespace

std::expected<void, std::string> NotificationModule::initialize(const runtime::AppHandle& /*app*/) {
    return {};
}

runtime::CommandResult NotificationModule::handle_command(
    std::string_view command, const runtime::CommandRequest& /*request*/) {
    for (std::string_view known : commands) {
        if (known == command) {
            return std::unexpected(nlohmann::json("this shell shows no notifications"));
        }
    }
    return runtime::command_not_found(command);
}

std::string NotificationModule::page_script() const {
    return std::string(bridge::notification_script());
}

}  // namespace tessaryn::modules
