#include "lib/engine_temporary_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "received_environment_check.h"
#include "runtime/engine_switches.h"
#include "support/scoped_environment.h"
#include "support/temporary_directory.h"

namespace tessaryn {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Made `age` ago, as far as the directory's own time says.
void age_by(const fs::path& path, std::chrono::seconds age) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

TEST(EngineTemporaryDirectory, AStartRemovesOnlyTheDirectoriesOfInstancesThatHaveEnded) {
    const test::TemporaryDirectory base;
    const test::TemporaryDirectory outside;
    write_file(outside.path() / "keep", "not the engine's");
    const auto old = run_directory_settling + std::chrono::seconds(5);

    // Another instance that runs, long since.
    auto running = RunDirectory::create(base.path());
    ASSERT_TRUE(running) << running.error();
    write_file(running->path() / "FileSystemWritableStream-a", "in use");
    age_by(running->path(), old);
    // One whose instance ended, with what the engine left.
    const fs::path ended = base.path() / "run-ended1";
    fs::create_directories(ended / "deeper");
    write_file(ended / "FileSystemWritableStream-b", "a save's copy");
    write_file(ended / "deeper" / "file", "x");
    age_by(ended, old);
    // One that an instance starting just now has made but not yet taken hold of.
    const fs::path starting = base.path() / "run-starting";
    fs::create_directory(starting);
    // Not the engine's: another name, and a link in the place of a run that leads elsewhere.
    const fs::path other = base.path() / "other";
    fs::create_directory(other);
    age_by(other, old);
    fs::create_directory_symlink(outside.path(), base.path() / "run-link");

    remove_ended_runs(base.path(), run_directory_settling);

    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(running->path() / "FileSystemWritableStream-a"));
    EXPECT_TRUE(fs::exists(starting));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(outside.path() / "keep"));
}

TEST(EngineTemporaryDirectory, TheEnginesProcessesGetTheInstancesOwnWhichGoesAtTheEnd) {
    const std::string name(runtime::temporary_directory_variable);
    const std::optional<std::string> received = runtime::received_temporary_directory();
    test::ScopedEnvironment environment;  // gives the variable back as it was
    const char* before = std::getenv(name.c_str());
    environment.set_or_unset(name, before ? std::optional<std::string>(before) : std::nullopt);
    const test::TemporaryDirectory cache;

    ASSERT_TRUE(apply_engine_temporary_directory(cache.path() / "com.example.app"));
    const char* value = std::getenv(name.c_str());
    ASSERT_NE(value, nullptr);
    const fs::path run(value);
    EXPECT_EQ(run.parent_path(), cache.path() / "com.example.app" / "tmp");
    EXPECT_TRUE(run.filename().string().starts_with(run_directory_prefix));
    EXPECT_TRUE(fs::is_directory(run));
    EXPECT_EQ(fs::status(run).permissions() & fs::perms::all, fs::perms::owner_all);
    // Held: another start, however late, leaves it.
    age_by(run, run_directory_settling + std::chrono::seconds(5));
    remove_ended_runs(run.parent_path(), run_directory_settling);
    EXPECT_TRUE(fs::is_directory(run));

    test::expect_given_back_as_received(name, received);

    write_file(run / "FileSystemWritableStream-c", "left by the engine");
    remove_engine_temporary_directory();
    EXPECT_FALSE(fs::exists(run));
    EXPECT_TRUE(fs::is_directory(run.parent_path()));
}

}  // namespace
}  // namespace tessaryn
