#include "support/files.h"

#include <sys/stat.h>

#include <fstream>
#include <ios>
#include <iterator>

namespace tessaryn::test {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    try {
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    } catch (const std::ios_base::failure&) {
        // The iterators read the file buffer directly, which throws on a failed read: a /proc
        // file of a process that has just ended.
        return {};
    }
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

unsigned permission_bits(const std::filesystem::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

std::string read_stream(std::FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string content;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
        content.append(buffer, n);
    }
    return content;
}

}  // namespace tessaryn::test
