// A certificate authority made for one test run, and the test site's certificate signed by it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tessaryn::e2e {

struct TlsFiles {
    std::filesystem::path authority_certificate;  // PEM; goes into the trusted bundle
    std::filesystem::path site_certificate;       // PEM, for every name in `host_names`
    std::filesystem::path site_key;               // PEM, unencrypted
};

// Writes a fresh authority and a server certificate with the given DNS names (and the address
// 127.0.0.1) as subject alternative names into `directory`.
std::expected<TlsFiles, std::string> make_test_authority(
    const std::filesystem::path& directory, const std::vector<std::string>& host_names);

}  // namespace tessaryn::e2e
