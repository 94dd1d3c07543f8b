// The policy step over an arbitrary configured policy (before the first NUL) and page (after it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assets/csp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view policy = input.substr(0, nul);
    const std::string_view page =
        nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    const tessaryn::assets::HashSource hashes[] = {
        {tessaryn::assets::HashKind::Script, "'sha256-AAAA'"}};
    std::uint64_t next = 0;
    const tessaryn::assets::PolicyOutput output =
        tessaryn::assets::apply_policy(page, policy, hashes, [&next] { return ++next; });
    // Every placeholder is filled, and the digest always reaches the header.
    if (output.page.find(tessaryn::assets::style_nonce_placeholder) != std::string::npos ||
        output.page.find(tessaryn::assets::script_nonce_placeholder) != std::string::npos ||
        output.policy.find("'sha256-AAAA'") == std::string::npos) {
        std::abort();
    }
    return 0;
}
