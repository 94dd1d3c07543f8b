// Small file-system helpers shared by the log facility's tests.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "support/temporary_directory.h"

namespace tessaryn::logging::testing {

using TempDir = test::TemporaryDirectory;

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline unsigned permission_bits(const std::filesystem::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Everything written to `stream` so far, read from its start.
inline std::string read_stream(std::FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string content;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
        content.append(buffer, n);
    }
    return content;
}

// One line of exactly `size` bytes (its line feed included), made of `fill`.
inline std::string line_of(std::size_t size, char fill = 'x') {
    return std::string(size - 1, fill) + '\n';
}

}  // namespace tessaryn::logging::testing
