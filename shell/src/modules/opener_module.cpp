#include "modules/opener_module.h"

#include "bridge/page_scripts.h"

namespace tessaryn::modules {

std::expected<void, std::string> OpenerModule::initialize(const runtime::AppHandle& /*app*/) {
    // The module object is the opener's whole state; the application holds it already.
    return {};
}

runtime::CommandResult OpenerModule::handle_command(std::string_view command,
                                                    const runtime::CommandRequest& /*request*/) {
    if (command == "open_url" || command == "open_path" || command == "reveal_item_in_dir") {
        return std::unexpected(nlohmann::json("this shell opens nothing on behalf of pages"));
    }
    return runtime::command_not_found(command);
}

std::string OpenerModule::page_script() const {
    if (m_interception == LinkInterception::Off) {
        return {};
    }
    return std::string(bridge::link_click_script());
}

}  // namespace tessaryn::modules
