/*
 * Turns a page's "log" command into a record of the logging facility. The JSON body is checked
 * step by step, and each failure returns a JSON string as the error; success answers with null.
 * The target is fixed here, so a page chooses only the level and the message.
 */
#include "modules/log_module.h"

#include <array>
#include <utility>

#include "logging/log.h"

namespace tessaryn::modules {

namespace {

// Records that pages write carry this target.
constexpr std::string_view page_target = "webview";

// Matches the exact lower-case word: "warn" is a level, "Warn" and "warning" are not.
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

runtime::CommandResult LogModule::handle_command(std::string_view command,
                                                 const runtime::CommandRequest& request) {
    // Null when the body holds something other than JSON; the pointer is tested below before its
    // first use.
    const auto* arguments = std::get_if<nlohmann::json>(&request.body);
    if (command != "log") {
        return runtime::command_not_found(command);
    }
    if (arguments == nullptr || !arguments->is_object()) {
        return std::unexpected(nlohmann::json("a record needs a level and a message"));
    }
    const auto level = arguments->find("level");
    const auto message = arguments->find("message");
    // The end() tests must come first, as an end iterator may not be dereferenced.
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
