// A certificate authority made for one run of the service's stand-in, and the site's certificate
// signed by it. Nothing outside the run's private world ever trusts it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tessaryn::stand_in {

struct TlsFiles {
    std::filesystem::path authority_certificate;  // PEM; goes into the trusted bundle
    std::filesystem::path site_certificate;       // PEM, for every name in `host_names`
    std::filesystem::path site_key;               // PEM, unencrypted
};

// Writes a fresh authority and a server certificate with the given DNS names (and the address
// 127.0.0.1) as subject alternative names into `directory`.
std::expected<TlsFiles, std::string> make_run_authority(const std::filesystem::path& directory,
                                                        const std::vector<std::string>& host_names);

}  // namespace tessaryn::stand_in
