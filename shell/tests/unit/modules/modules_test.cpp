/*
 * Exercises the shell's extension modules without a running application: their order and page
 * scripts, the facts handed to pages, the start and exit steps, and the refusals that pages get.
 * Cases build a module directly or look it up by name in the list from extension_modules. The
 * store case installs a recording sink in the log facility, which is shared state, and takes it
 * out again at its end.
 */
#include "modules/modules.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "logging/log.h"
#include "support/recording_sink.h"
#include "support/temporary_directory.h"

namespace tessaryn::modules {
namespace {

using test::RecordingSink;
using test::TemporaryDirectory;

// Passed wherever a module wants the application, so the start and exit paths tested here have to
// work without one.
const runtime::AppHandle no_app{nullptr};

TEST(ExtensionModules, ComeInRegistrationOrderWithTheirPageScripts) {
    const auto modules = extension_modules({});
    std::vector<std::string> names;
    std::vector<bool> has_script;
    for (const auto& module : modules) {
        names.emplace_back(module->name());
        has_script.push_back(!module->page_script().empty());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"log", "opener", "os", "notification", "store",
                                               "updater"}));
    // Matched with the names by position: opener, os and notification bring a script. The opener's
    // depends on its setting, as the next check shows.
    EXPECT_EQ(has_script, (std::vector<bool>{false, true, true, true, false, false}));
    EXPECT_TRUE(OpenerModule(LinkInterception::Off).page_script().empty());
}

TEST(OsModule, GathersItsFactsAtConstruction) {
    const std::vector<std::filesystem::path> release = {
        std::filesystem::path(MODULES_FIXTURES_DIR) / "debian-12"};
    // The fixture takes the place of the machine's own release files, which keeps the expected
    // version fixed.
    OsModule os(release);
    EXPECT_EQ(os.facts(), (nlohmann::json{{"eol", "\n"},
                                          {"os_type", "linux"},
                                          {"platform", "linux"},
                                          {"family", "unix"},
                                          {"version", "12.0.0"},
                                          {"arch", "x86_64"},
                                          {"exe_extension", ""}}));
    // The search text has no space after the colon, so the facts must be embedded as compact JSON.
    EXPECT_NE(os.page_script().find(R"("version":"12.0.0")"), std::string::npos);
}

TEST(UpdaterModule, StartsWithHttpsEndpointsOnly) {
    const update::UpdaterSettings secure{{"https://play.tessaryn.example/u?v={{current_version}}"},
                                         "KEY"};
    EXPECT_TRUE(UpdaterModule(secure).initialize(no_app).has_value());

    // One insecure address refuses the whole list, even behind a good one.
    auto refused = UpdaterModule({{"https://a.example/", "http://play.tessaryn.example/u"}, "KEY"})
                       .initialize(no_app);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "The configured updater endpoint must use a secure protocol like `https`.");
}

TEST(StoreModule, ExitSavesOpenStoresAndLogsEachFailure) {
    TemporaryDirectory directory;
    auto sink = std::make_shared<RecordingSink>();
    logging::install(sink, logging::Level::Trace);

    StoreModule store;
    ASSERT_TRUE(store.initialize(no_app).has_value());
    // An exit with no store open must not log anything.
    store.on_exit(no_app);
    EXPECT_TRUE(sink->texts().empty());

    const auto good = directory.path() / "settings.json";
    // The directory is never created, so this save fails; the good store must be saved all the
    // same.
    const auto bad = directory.path() / "missing" / "other.json";
    // The result of open is not kept here, so the module has to hold each store until on_exit.
    store.open(good)->set("volume", 3);
    store.open(bad)->set("x", true);
    store.on_exit(no_app);

    std::ifstream saved(good);
    std::stringstream text;
    text << saved.rdbuf();
    EXPECT_EQ(nlohmann::json::parse(text.str()), (nlohmann::json{{"volume", 3}}));
    ASSERT_EQ(sink->texts().size(), 1u);
    EXPECT_EQ(sink->texts()[0], "ERROR store failed to save store " + bad.string() +
                                    " with error No such file or directory");
    // No temporary file may stay beside the saved one.
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "settings.json.tmp"));
    logging::install(nullptr, logging::Level::Off);
}

// The page commands that a module answers without doing anything are refused with its own
// reason; a command that it does not know is not found.
TEST(ModuleCommands, AnswerWithoutEffect) {
    runtime::CommandRequest request;
    request.body = nlohmann::json::object();
    const auto modules = extension_modules({});
    // The store does not know open_url although the opener does: each module answers for its own
    // commands.
    const struct {
        const char* module;
        const char* command;
        const char* refusal;
    } rows[] = {
        {"opener", "open_url", "this shell opens nothing on behalf of pages"},
        {"opener", "reveal_item_in_dir", "this shell opens nothing on behalf of pages"},
        {"notification", "notify", "this shell shows no notifications"},
        {"store", "get", "this shell keeps no stores for pages"},
        {"updater", "check", "updates are the shell's own business, not a page's"},
        {"updater", "download_and_install", "updates are the shell's own business, not a page's"},
        {"os", "nothing", "Command nothing not found"},
        {"store", "open_url", "Command open_url not found"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.module) + " " + row.command);
        const auto module =
            std::find_if(modules.begin(), modules.end(),
                         [&](const auto& candidate) { return candidate->name() == row.module; });
        // Stops before the iterator is dereferenced if no module has that name.
        ASSERT_NE(module, modules.end());
        const runtime::CommandResult result = (*module)->handle_command(row.command, request);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), nlohmann::json(row.refusal));
    }
}

}  // namespace
}  // namespace tessaryn::modules
