#include "modules/updater_module.h"

namespace tessaryn::modules {

std::expected<void, std::string> UpdaterModule::initialize(const runtime::AppHandle& /*app*/) {
    return update::validate_endpoints(m_settings);
}

runtime::CommandResult UpdaterModule::handle_command(std::string_view command,
                                                     const runtime::CommandRequest& /*request*/) {
    if (command == "check" || command == "download" || command == "download_and_install" ||
        command == "install") {
        return std::unexpected(
            nlohmann::json("updates are the shell's own business, not a page's"));
    }
    return runtime::command_not_found(command);
}

}  // namespace tessaryn::modules
