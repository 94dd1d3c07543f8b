// The invoke key: a secret that only the top-frame page scripts of this run know. A request that
// does not carry it is dropped, which keeps frames and foreign callers out of the bridge.
#pragma once

#include <expected>
#include <string>

namespace tessaryn::bridge {

// 16 bytes from the operating system's random source, Z85-encoded (20 characters).
std::expected<std::string, std::string> draw_invoke_key();

// This run's key: drawn on first use, the same for every later call.
const std::expected<std::string, std::string>& run_invoke_key();

}  // namespace tessaryn::bridge
