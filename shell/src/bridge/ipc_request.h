// Turning what a page sent into a command request: a POST to the ipc scheme, or a text posted
// to the message channel.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/command.h"
#include "runtime/web_view.h"

namespace tessaryn::bridge {

// The value of the first header called `name` (compared without regard to case).
std::optional<std::string_view> find_header(const std::vector<runtime::Header>& headers,
                                            std::string_view name);

// Parses a POST in the order the checks must be made; the first failure's message is the error.
// The labels of the request are left empty for the caller to fill in.
std::expected<runtime::CommandRequest, std::string> parse_ipc_post(
    const runtime::SchemeRequest& request);

// Parses a text posted through the message channel, a JSON object with the members cmd,
// callback, error, payload, options (with optional headers) and the invoke key. The page URL and
// the labels are left empty for the caller to fill in.
std::expected<runtime::CommandRequest, std::string> parse_channel_message(std::string_view text);

}  // namespace tessaryn::bridge
