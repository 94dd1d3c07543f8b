// Z85, the ZeroMQ Base-85 encoding: https://rfc.zeromq.org/spec/32/
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tessaryn::bridge {

// Five characters for every four bytes; nullopt when the length is not a multiple of four.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace tessaryn::bridge
