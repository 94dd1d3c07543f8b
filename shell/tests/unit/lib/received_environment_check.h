// A check shared by the tests of the variables the program sets for the engine.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "navigation/external_open.h"

namespace tessaryn::test {

// What a program started for the player gets of the variable `name`: the value as it came, once,
// or nothing when it came unset.
inline void expect_given_back_as_received(const std::string& name,
                                          const std::optional<std::string>& received) {
    const std::vector<std::string> entries = received_environment();
    const auto named_entries = std::ranges::count_if(
        entries, [&](const std::string& entry) { return entry.starts_with(name + "="); });
    EXPECT_EQ(named_entries, received ? 1 : 0) << name;
    if (received) {
        EXPECT_NE(std::ranges::find(entries, name + "=" + *received), entries.end()) << name;
    }
}

}  // namespace tessaryn::test
