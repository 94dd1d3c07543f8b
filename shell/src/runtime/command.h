// A page's command request and the answer it gets, as the window shell passes them around.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/header.h"

namespace tessaryn::runtime {

using tessaryn::Header;

// Raw bytes (application/octet-stream) or a JSON value (application/json).
using Payload = std::variant<std::vector<std::uint8_t>, nlohmann::json>;

enum class ExecutionContext { Local, Remote };

struct CommandRequest {
    std::string command;  // e.g. "plugin:window|title"
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    std::string page_url;
    Payload body;
    std::vector<Header> headers;
    std::string invoke_key;
    std::string webview_label;  // the web view the request came from
    std::string window_label;   // the window holding that web view
};

// A command's result: a value for the success callback, or an error for the error callback.
using CommandResult = std::expected<Payload, nlohmann::json>;

// The answer to a command that no module or command group knows.
inline CommandResult command_not_found(std::string_view command) {
    return std::unexpected(nlohmann::json("Command " + std::string(command) + " not found"));
}

}  // namespace tessaryn::runtime
