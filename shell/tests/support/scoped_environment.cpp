/*
 * Saves the present value of a variable before each change, nullopt when it was unset, and puts
 * the saved values back on destruction.
 */
#include "support/scoped_environment.h"

#include <stdlib.h>

namespace tessaryn::test {

ScopedEnvironment::~ScopedEnvironment() {
    // Newest first, so that a variable changed twice ends at its oldest value: A=1 set to 2, then
    // to 3, saves 1 and 2; restoring 2, then 1, leaves 1.
    for (auto saved = m_saved.rbegin(); saved != m_saved.rend(); ++saved) {
        if (saved->second) {
            ::setenv(saved->first.c_str(), saved->second->c_str(), 1);
        } else {
            ::unsetenv(saved->first.c_str());
        }
    }
}

void ScopedEnvironment::remember(const std::string& name) {
    const char* value = ::getenv(name.c_str());
    m_saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
}

void ScopedEnvironment::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
}

void ScopedEnvironment::set_or_unset(const std::string& name,
                                     const std::optional<std::string>& value) {
    if (value) {
        set(name, *value);
    } else {
        unset(name);
    }
}

}  // namespace tessaryn::test
