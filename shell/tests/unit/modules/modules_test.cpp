#include "modules/modules.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "logging/log.h"

namespace tessaryn::modules {
namespace {

class RecordingSink : public logging::Sink {
  public:
    void write(logging::Level level, std::string_view target, std::string_view message) override {
        records.push_back(std::string(logging::level_word(level)) + " " + std::string(target) +
                          " " + std::string(message));
    }
    std::vector<std::string> records;
};

// A directory of its own for one test, removed afterwards.
class TemporaryDirectory {
  public:
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "modules-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

const runtime::AppHandle no_app{nullptr};

TEST(ExtensionModules, ComeInRegistrationOrderWithTheirPageScripts) {
    const auto modules = extension_modules();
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

TEST(UpdaterModule, KeepsHttpsSettingsAndRefusesInsecureEndpoints) {
    UpdaterModule updater;
    const nlohmann::json secure = {
        {"endpoints", {"https://play.tessaryn.example/u?v={{current_version}}"}},
        {"pubkey", "KEY"}};
    ASSERT_TRUE(updater.initialize(no_app, secure).has_value());
    EXPECT_EQ(updater.settings().endpoints, secure["endpoints"].get<std::vector<std::string>>());
    EXPECT_EQ(updater.settings().pubkey, "KEY");

    UpdaterModule insecure;
    auto refused = insecure.initialize(
        no_app, {{"endpoints", {"https://a.example/", "http://play.tessaryn.example/u"}}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "The configured updater endpoint must use a secure protocol like `https`.");

    for (const nlohmann::json& malformed :
         {nlohmann::json("x"), nlohmann::json{{"endpoints", "https://a.example/"}},
          nlohmann::json{{"endpoints", {1}}}, nlohmann::json{{"pubkey", 5}}}) {
        EXPECT_FALSE(UpdaterModule().initialize(no_app, malformed).has_value()) << malformed;
    }
}

TEST(StoreModule, ExitSavesOpenStoresAndLogsEachFailure) {
    TemporaryDirectory directory;
    auto sink = std::make_shared<RecordingSink>();
    logging::install(sink, logging::Level::Trace);

    StoreModule store;
    ASSERT_TRUE(store.initialize(no_app, nlohmann::json::object()).has_value());
    store.on_exit(no_app);
    EXPECT_TRUE(sink->records.empty());

    const auto good = directory.path() / "settings.json";
    const auto bad = directory.path() / "missing" / "other.json";
    store.open(good)->set("volume", 3);
    store.open(bad)->set("x", true);
    store.on_exit(no_app);

    std::ifstream saved(good);
    std::stringstream text;
    text << saved.rdbuf();
    EXPECT_EQ(nlohmann::json::parse(text.str()), (nlohmann::json{{"volume", 3}}));
    ASSERT_EQ(sink->records.size(), 1u);
    EXPECT_EQ(sink->records[0], "ERROR store failed to save store " + bad.string() +
                                    " with error No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "settings.json.tmp"));
    logging::install(nullptr, logging::Level::Off);
}

TEST(LogModule, InstallsTheFacilityInTheApplicationsLogDirectory) {
    TemporaryDirectory data_home;
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);

    LogModule log;
    ASSERT_TRUE(log.initialize(no_app, nlohmann::json::object()).has_value());
    logging::write(logging::Level::Trace, "test", "kayıt");
    logging::install(nullptr, logging::Level::Off);

    const auto file = data_home.path() / "com.corvane.tessaryn" / "logs" / "Tessaryn.log";
    std::ifstream stream(file);
    std::stringstream text;
    text << stream.rdbuf();
    EXPECT_TRUE(text.str().ends_with("[test][TRACE] kayıt\n")) << text.str();

    if (previous != nullptr) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

TEST(ModuleCommands, AnswerWithoutEffect) {
    runtime::CommandRequest request;
    request.body = nlohmann::json::object();
    auto modules = extension_modules();
    for (const auto& [module, command] : std::vector<std::pair<std::size_t, std::string>>{
             {1, "open_url"}, {3, "notify"}, {4, "get"}, {5, "check"}}) {
        EXPECT_FALSE(modules[module]->handle_command(command, request).has_value()) << command;
    }
    EXPECT_EQ(modules[2]->handle_command("nothing", request).error(), "Command nothing not found");
}

}  // namespace
}  // namespace tessaryn::modules
