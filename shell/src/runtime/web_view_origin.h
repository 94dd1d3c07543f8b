// The origin a web view answers for, fixed when the view is built from its start URL.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tessaryn::runtime {

// The Access-Control-Allow-Origin value of a web view started at `start_url`: scheme, host and
// a port other than the scheme's default ("https://play.example", "http://localhost:8080"), or
// "null" for a URL without a host. An error for a string that is not a URL and for a data URL.
std::expected<std::string, std::string> web_view_origin(std::string_view start_url);

}  // namespace tessaryn::runtime
