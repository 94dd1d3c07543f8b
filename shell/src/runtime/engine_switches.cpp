#include "runtime/engine_switches.h"

#include <cstdlib>

namespace tessaryn::runtime {

const std::optional<std::string>& received_shared_memory_switch() {
    // Read once, at the first call: the program makes it before it sets the switch.
    static const std::optional<std::string> received = [] {
        const char* value = std::getenv(std::string(shared_memory_switch_variable).c_str());
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }();
    return received;
}

}  // namespace tessaryn::runtime
