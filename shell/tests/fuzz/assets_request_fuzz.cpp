// Any request URI gets an answer: the page asked for, the start page, or a 500 with a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assets/app_scheme.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view uri(reinterpret_cast<const char*>(data), size);
    tessaryn::assets::AssetSettings settings;
    settings.nonces = [] { return std::uint64_t{1}; };
    const tessaryn::assets::AssetResponse response =
        tessaryn::assets::answer_app_request(uri, "tessaryn://localhost", settings);
    // The start page exists, so every URI resolves.
    if (response.status != 200 || response.body.empty()) {
        std::abort();
    }
    return 0;
}
