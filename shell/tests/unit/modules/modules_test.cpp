#include "modules/modules.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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
    EXPECT_EQ(has_script, (std::vector<bool>{false, true, true, true, false, false}));
    EXPECT_TRUE(OpenerModule(LinkInterception::Off).page_script().empty());
}

TEST(OsModule, GathersItsFactsAtConstruction) {
    const std::vector<std::filesystem::path> release = {
        std::filesystem::path(MODULES_FIXTURES_DIR) / "debian-12"};
    OsModule os(release);
    EXPECT_EQ(os.facts(), (nlohmann::json{{"eol", "\n"},
                                          {"os_type", "linux"},
                                          {"platform", "linux"},
                                          {"family", "unix"},
                                          {"version", "12.0.0"},
                                          {"arch", "x86_64"},
                                          {"exe_extension", ""}}));
    EXPECT_NE(os.page_script().find(R"("version":"12.0.0")"), std::string::npos);
}

TEST(UpdaterModule, StartsWithHttpsEndpointsOnly) {
    const update::UpdaterSettings secure{{"https://play.tessaryn.example/u?v={{current_version}}"},
                                         "KEY"};
    EXPECT_TRUE(UpdaterModule(secure).initialize(no_app).has_value());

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
    store.on_exit(no_app);
    EXPECT_TRUE(sink->texts().empty());

    const auto good = directory.path() / "settings.json";
    const auto bad = directory.path() / "missing" / "other.json";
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
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "settings.json.tmp"));
    logging::install(nullptr, logging::Level::Off);
}

TEST(ModuleCommands, AnswerWithoutEffect) {
    runtime::CommandRequest request;
    request.body = nlohmann::json::object();
    auto modules = extension_modules({});
    for (const auto& [module, command] : std::vector<std::pair<std::size_t, std::string>>{
             {1, "open_url"}, {3, "notify"}, {4, "get"}, {5, "check"}}) {
        EXPECT_FALSE(modules[module]->handle_command(command, request).has_value()) << command;
    }
    EXPECT_EQ(modules[2]->handle_command("nothing", request).error(), "Command nothing not found");
}

}  // namespace
}  // namespace tessaryn::modules
