#include "lib/process_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "config/config.h"
#include "navigation/external_open.h"
#include "runtime/xdg.h"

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

TEST(EngineCacheHome, IsTheProgramsCacheDirectoryWhileItsOwnDirectoriesStayAsTheyCame) {
    const std::string name(runtime::engine_cache_home_variable);
    const std::optional<std::string> received = runtime::received_cache_home();
    const auto own = runtime::resolve_directory(runtime::DirectoryKind::AppCache,
                                                std::string(config::identifier));
    ASSERT_TRUE(own) << own.error();

    ASSERT_TRUE(apply_engine_cache_home());
    EXPECT_EQ(std::getenv(name.c_str()), own->string());
    ASSERT_TRUE(apply_engine_cache_home());
    EXPECT_EQ(std::getenv(name.c_str()), own->string()) << "a second time changes nothing";
    EXPECT_EQ(runtime::resolve_directory(runtime::DirectoryKind::AppCache,
                                         std::string(config::identifier)),
              *own);
    // What a program started for the player gets: the value as it came, once.
    const std::vector<std::string> entries = received_environment();
    const auto cache_entries = std::ranges::count_if(
        entries, [&](const std::string& entry) { return entry.starts_with(name + "="); });
    EXPECT_EQ(cache_entries, received ? 1 : 0);
    if (received) {
        EXPECT_NE(std::ranges::find(entries, name + "=" + *received), entries.end());
    }

    if (received) {
        setenv(name.c_str(), received->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

}  // namespace
}  // namespace tessaryn
