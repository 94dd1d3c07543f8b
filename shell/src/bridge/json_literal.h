// JSON texts for splicing values into scripts that run in a page.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessaryn::bridge {

// `value` as a JavaScript expression: JSON with every non-ASCII character escaped, and invalid
// UTF-8 replaced by U+FFFD. Whatever a page or a module put into it, the text cannot end the
// literal early.
std::string json_literal(const nlohmann::json& value);
std::string json_string_literal(std::string_view text);

}  // namespace tessaryn::bridge
