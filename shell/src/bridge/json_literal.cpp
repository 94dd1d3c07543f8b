/*
 * Both functions serialise compactly through nlohmann's dump, whose replace handler keeps invalid
 * UTF-8 from throwing an exception.
 */
#include "bridge/json_literal.h"

namespace tessaryn::bridge {

std::string json_literal(const nlohmann::json& value) {
    return value.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

std::string json_string_literal(std::string_view text) {
    return json_literal(nlohmann::json(std::string(text)));
}

}  // namespace tessaryn::bridge
