// A page's command request and the answer it gets, as the window shell passes them around.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaryn::runtime {

struct Header {
    std::string name;
    std::string value;
};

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

}  // namespace tessaryn::runtime
