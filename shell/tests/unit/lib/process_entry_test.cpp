#include "lib/process_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tessaryn {
namespace {

struct SwitchCase {
    const char* name;
    const char* value;  // null: unset
    bool kept;
};

TEST(RendererSwitch, KeepsOnlyValidUtf8Values) {
    const SwitchCase cases[] = {
        {"unset", nullptr, false},
        {"empty", "", true},
        {"zero", "0", true},
        {"one", "1", true},
        {"other text", "yes please", true},
        {"non-ASCII UTF-8", "\xc3\xa7ok", true},
        {"invalid UTF-8", "\xff\xfe", false},
        {"truncated sequence", "abc\xc3", false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(keeps_renderer_switch(row.value), row.kept) << row.name;
    }
}

TEST(RendererSwitch, SetsOneWhenUnsetOrInvalid) {
    const std::string name(renderer_switch_variable);
    unsetenv(name.c_str());
    ASSERT_TRUE(apply_renderer_switch());
    EXPECT_STREQ(std::getenv(name.c_str()), "1");

    setenv(name.c_str(), "\xff", 1);
    ASSERT_TRUE(apply_renderer_switch());
    EXPECT_STREQ(std::getenv(name.c_str()), "1");

    setenv(name.c_str(), "", 1);
    ASSERT_TRUE(apply_renderer_switch());
    EXPECT_STREQ(std::getenv(name.c_str()), "");
    unsetenv(name.c_str());
}

}  // namespace
}  // namespace tessaryn
