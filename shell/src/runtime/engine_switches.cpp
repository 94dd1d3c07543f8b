#include "runtime/engine_switches.h"

#include <cstdlib>

namespace tessaryn::runtime {

namespace {

std::optional<std::string> current_value(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

// Each read once, at the first call: the program makes it before it sets the variable.
const std::optional<std::string>& received_shared_memory_switch() {
    static const std::optional<std::string> received = current_value(shared_memory_switch_variable);
    return received;
}

const std::optional<std::string>& received_temporary_directory() {
    static const std::optional<std::string> received = current_value(temporary_directory_variable);
    return received;
}

}  // namespace tessaryn::runtime
