// Where the packaging tests find what the package build (scripts/package.sh) produced.
#pragma once

#include <filesystem>

namespace tessaryn::test {

// The one tessaryn_*.deb in `build_dir`; empty when there is none or more than one.
std::filesystem::path find_built_package(const std::filesystem::path& build_dir);

}  // namespace tessaryn::test
