// Release texts as an update endpoint answers them, for the tests of the query and its verdict.
#pragma once

#include <string>

namespace tessaryn::update::test_support {

// The platform entry of a release for this machine's target.
inline constexpr const char* linux_entry =
    R"("linux-x86_64": {"url": "https://dl.example/linux.tar.gz", "signature": "sig"})";

// A release of `version` with the linux entry.
inline std::string release(const std::string& version) {
    return R"({"version": ")" + version + R"(", "platforms": {)" + linux_entry + "}}";
}

}  // namespace tessaryn::update::test_support
