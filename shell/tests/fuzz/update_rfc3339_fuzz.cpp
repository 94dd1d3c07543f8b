// RFC 3339 dates: any text is refused or read, and what is read formats to a text that reads back
// to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/rfc3339.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessaryn::update;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = parse_rfc3339(text);
    if (!value) {
        return 0;
    }
    const auto again = parse_rfc3339(format_rfc3339(*value));
    if (!again || !(*again == *value)) {
        std::abort();
    }
    return 0;
}
