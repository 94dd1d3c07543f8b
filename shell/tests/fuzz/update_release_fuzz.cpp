// Reads arbitrary bytes as the update endpoint's answer: parsing, interpretation and the debug
// rendering must never crash, whatever the document.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "update/release.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        return 0;
    }
    const auto release = tessaryn::update::read_release(document);
    if (release) {
        static_cast<void>(tessaryn::update::describe(*release));
    }
    return 0;
}
