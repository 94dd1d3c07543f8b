// Reading, writing and inspecting files in tests.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tessaryn::test {

// The whole file; empty when it cannot be read (also when it ends in a read error).
std::string read_file(const std::filesystem::path& path);

// Replaces the file's content by `content`, creating the file if needed.
void write_file(const std::filesystem::path& path, std::string_view content);

// The permission bits of the file's mode (0755, ...), following a link to its target.
unsigned permission_bits(const std::filesystem::path& path);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Everything written to `stream` so far, read from its start.
std::string read_stream(std::FILE* stream);

}  // namespace tessaryn::test
