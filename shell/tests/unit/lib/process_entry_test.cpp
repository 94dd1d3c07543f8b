/*
 * Checks the environment variables that the program sets in its own process for the engine: the
 * renderer switch, the cache home and the shared memory switch. Each apply function is called and
 * its effect read back with getenv. For the cache home and the shared memory switch the value
 * received is fetched before the apply call, then compared with what a program started for the
 * player would get. The environment belongs to the whole test process, so what a test sets has to
 * be taken back.
 */
#include "lib/process_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "config/config.h"
#include "received_environment_check.h"
#include "runtime/engine_switches.h"
#include "runtime/xdg.h"
#include "support/scoped_environment.h"

namespace tessaryn {
namespace {

struct SwitchCase {
    const char* name;
    const char* value;  // null: unset
    bool kept;
};

// Validity of the encoding is the whole rule, not the meaning: "yes please" is kept, and the empty
// string is a value, unlike null. "abc\xc3" is refused because C3 announces a second byte that
// does not come.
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

    // An empty value counts as set, so it has to survive where the unset and the invalid one
    // became "1".
    setenv(name.c_str(), "", 1);
    ASSERT_TRUE(apply_renderer_switch());
    EXPECT_STREQ(std::getenv(name.c_str()), "");
    unsetenv(name.c_str());
}

TEST(EngineCacheHome, IsTheProgramsCacheDirectoryWhileItsOwnDirectoriesStayAsTheyCame) {
    const std::string name(runtime::engine_cache_home_variable);
    // Read before the first apply call overwrites the variable: the check below compares with it,
    // and the end of the test puts it back.
    const std::optional<std::string> received = runtime::received_cache_home();
    const auto own = runtime::resolve_directory(runtime::DirectoryKind::AppCache,
                                                std::string(config::identifier));
    ASSERT_TRUE(own) << own.error();

    ASSERT_TRUE(apply_engine_cache_home());
    EXPECT_EQ(std::getenv(name.c_str()), own->string());
    ASSERT_TRUE(apply_engine_cache_home());
    EXPECT_EQ(std::getenv(name.c_str()), own->string()) << "a second time changes nothing";
    // Asked again now that the variable has changed: the program's own directory must not follow
    // the value meant for the engine.
    EXPECT_EQ(runtime::resolve_directory(runtime::DirectoryKind::AppCache,
                                         std::string(config::identifier)),
              *own);
    test::expect_given_back_as_received(name, received);

    if (received) {
        setenv(name.c_str(), received->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

struct SharedMemoryCase {
    const char* name;
    SharedMemory setting;
    const char* before;  // null: unset
    const char* after;   // null: unset
};

// Off means "do not touch", not "switch off", so a "1" stays "1". On replaces even a valid "0",
// where the renderer switch would keep it.
TEST(SharedMemorySwitch, OnSetsOneOverWhateverItHeldAndOffLeavesItAsItCame) {
    const std::string name(runtime::shared_memory_switch_variable);
    const SharedMemoryCase cases[] = {
        {"on, unset", SharedMemory::On, nullptr, "1"},
        {"on over 0", SharedMemory::On, "0", "1"},
        {"on over empty", SharedMemory::On, "", "1"},
        {"on over invalid UTF-8", SharedMemory::On, "\xff", "1"},
        {"off, unset", SharedMemory::Off, nullptr, nullptr},
        {"off over 0", SharedMemory::Off, "0", "0"},
        {"off over 1", SharedMemory::Off, "1", "1"},
    };
    test::ScopedEnvironment environment;
    for (const auto& row : cases) {
        // The rows share one variable, so each one first undoes what the row before left.
        environment.set_or_unset(
            name, row.before ? std::optional<std::string>(row.before) : std::nullopt);
        ASSERT_TRUE(apply_shared_memory(row.setting)) << row.name;
        const char* value = std::getenv(name.c_str());
        if (row.after == nullptr) {
            EXPECT_EQ(value, nullptr) << row.name;
        } else {
            EXPECT_STREQ(value, row.after) << row.name;
        }
    }
}

TEST(SharedMemorySwitch, ProgramsStartedForThePlayerGetTheValueAsItCame) {
    const std::string name(runtime::shared_memory_switch_variable);
    test::ScopedEnvironment environment;
    environment.set(name, "0");
    const std::optional<std::string> received = runtime::received_shared_memory_switch();

    ASSERT_TRUE(apply_shared_memory(SharedMemory::On));
    EXPECT_STREQ(std::getenv(name.c_str()), "1");
    test::expect_given_back_as_received(name, received);
}

}  // namespace
}  // namespace tessaryn
