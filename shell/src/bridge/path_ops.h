// Lexical operations on POSIX paths for the page API's path functions. None of them touches the
// file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaryn::bridge::path_ops {

// Removes "." segments, empty segments and trailing slashes, and resolves ".." against the
// segment before it ("/.." stays "/"). "" becomes ".".
std::string normalize(std::string_view path);
// The non-empty parts joined by "/", normalised; "." when there is nothing.
std::string join(const std::vector<std::string>& parts);
// The parts taken from the last one back until one is absolute, on top of `current_directory`
// when none is; normalised.
std::string resolve(const std::vector<std::string>& parts, std::string_view current_directory);
bool is_absolute(std::string_view path);
// The path without its last segment: "." when there is none, "/" for a segment under the root.
std::string dirname(std::string_view path);
// The last segment, without `suffix` when it ends with it (and is more than it).
std::string basename(std::string_view path, std::optional<std::string_view> suffix = {});
// The extension of the last segment without its dot; empty when there is none (".profile" has
// none).
std::string extname(std::string_view path);

}  // namespace tessaryn::bridge::path_ops
