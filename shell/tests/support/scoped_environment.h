// Environment variables changed for one test and restored afterwards.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaryn::test {

// Sets or unsets environment variables and restores their former values on destruction.
class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);
    // Sets `name` to `value`, or unsets it for nullopt.
    void set_or_unset(const std::string& name, const std::optional<std::string>& value);

  private:
    void remember(const std::string& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace tessaryn::test
