#include "built_package.h"

#include <string>
#include <system_error>
#include <vector>

namespace tessaryn::test {

std::filesystem::path find_built_package(const std::filesystem::path& build_dir) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(build_dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("tessaryn_") && name.ends_with(".deb")) {
            found.push_back(entry.path());
        }
    }
    return found.size() == 1 ? found.front() : std::filesystem::path();
}

}  // namespace tessaryn::test
