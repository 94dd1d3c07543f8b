#include "modules/log_module.h"

#include <array>
#include <utility>

#include "lib/config.h"
#include "logging/file_logger.h"
#include "logging/log.h"
#include "runtime/xdg.h"

namespace tessaryn::modules {

namespace {

// Records that pages write carry this target.
constexpr std::string_view page_target = "webview";

std::optional<logging::Level> level_named(std::string_view word) {
    constexpr std::array<std::pair<std::string_view, logging::Level>, 5> levels = {{
        {"error", logging::Level::Error},
        {"warn", logging::Level::Warn},
        {"info", logging::Level::Info},
        {"debug", logging::Level::Debug},
        {"trace", logging::Level::Trace},
    }};
    for (const auto& [name, level] : levels) {
        if (name == word) {
            return level;
        }
    }
    return std::nullopt;
}

}  // namespace

std::expected<void, std::string> LogModule::initialize(const runtime::AppHandle& /*app*/,
                                                       const nlohmann::json& /*config*/) {
    auto directory = runtime::resolve_directory(runtime::DirectoryKind::AppLog, config::identifier);
    if (!directory) {
        return std::unexpected(directory.error());
    }
    auto sink = logging::open_log_facility(*directory, config::product_name);
    if (!sink) {
        return std::unexpected(sink.error());
    }
    logging::install(std::move(*sink), logging::Level::Trace);
    return {};
}

runtime::CommandResult LogModule::handle_command(std::string_view command,
                                                 const runtime::CommandRequest& request) {
    const auto* arguments = std::get_if<nlohmann::json>(&request.body);
    if (command != "log") {
        return std::unexpected(nlohmann::json("Command " + std::string(command) + " not found"));
    }
    if (arguments == nullptr || !arguments->is_object()) {
        return std::unexpected(nlohmann::json("a record needs a level and a message"));
    }
    const auto level = arguments->find("level");
    const auto message = arguments->find("message");
    if (level == arguments->end() || !level->is_string() || message == arguments->end() ||
        !message->is_string()) {
        return std::unexpected(nlohmann::json("a record needs a level and a message"));
    }
    const auto parsed = level_named(level->get<std::string>());
    if (!parsed) {
        return std::unexpected(nlohmann::json("unknown level " + level->get<std::string>()));
    }
    logging::write(*parsed, page_target, message->get<std::string>());
    return runtime::Payload(nlohmann::json(nullptr));
}

}  // namespace tessaryn::modules
