#include "lib/run.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "assets/window_icon.h"
#include "lib/config.h"
#include "lib/main_window.h"
#include "lib/web_sandbox.h"
#include "logging/log.h"
#include "modules/modules.h"
#include "runtime/app.h"
#include "update/update_check.h"
#include "update/updater_settings.h"

namespace tessaryn {

namespace {

[[noreturn]] void fail_start(const char* prefix, const std::string& description) {
    std::fprintf(stderr, "%s%s\n", prefix, description.c_str());
    std::fflush(nullptr);
    _exit(101);
}

// The module configuration: only the updater has a section of its own.
nlohmann::json module_configuration() {
    return nlohmann::json{{"updater",
                           {{"endpoints", {std::string(config::update_endpoint)}},
                            {"pubkey", std::string(config::update_pubkey)}}}};
}

// How long after the start page has loaded the update check begins. The page's first frame and
// its health probe come right after its load; the check's TLS set-up (libcurl and OpenSSL
// loaded, the certificate bundle read) would compete with them for processor and memory.
constexpr auto update_check_delay = std::chrono::seconds(2);

// Starts the update check on the task pool, detached, with its own copy of the handle.
void start_update_check(const runtime::AppHandle& app) {
    app.spawn([app] {
        std::this_thread::sleep_for(update_check_delay);
        auto updater = app.module_as<modules::UpdaterModule>("updater");
        guncelleme_denetle(updater ? updater->settings() : update::UpdaterSettings{});
    });
}

void warn(std::string_view message, std::string_view value) {
    if (logging::enabled(logging::Level::Warn)) {
        std::string text(message);
        text.append(value);
        logging::write(logging::Level::Warn, logging::program_target, text);
    }
}

// Awaits the sandbox check (its probe has run alongside the toolkit's start-up) and says so
// when the web process has to start without the sandbox.
bool sandbox_web_process(WebSandboxCheck& sandbox) {
    if (!sandbox.setting_recognised()) {
        warn("tanınmayan değer yok sayıldı: ", web_sandbox_variable);
    }
    const SandboxDecision decision = sandbox.decide();
    if (!decision.enabled) {
        warn("web süreci korumalı alan olmadan başlıyor: ", decision.reason_off);
    }
    return decision.enabled;
}

std::expected<void, std::string> setup(runtime::App& app, WebSandboxCheck& sandbox) {
    return build_main_window(
        app, [handle = app.handle()] { start_update_check(handle); }, sandbox_web_process(sandbox));
}

}  // namespace

void run() {
    // Started first, so that bubblewrap's trial run overlaps the toolkit's start-up.
    auto sandbox = std::make_shared<WebSandboxCheck>(
        WebSandboxCheck::begin(std::getenv(std::string(web_sandbox_variable).c_str())));

    runtime::Builder builder;
    builder.default_window_icon(assets::window_icon_rgba(), 32, 32);
    modules::register_modules(builder);
    builder.setup([sandbox](runtime::App& app) { return setup(app, *sandbox); });

    // The application context is static data compiled into the program, so it needs no
    // materialising thread of its own.
    auto app = builder.build(
        runtime::AppInfo{std::string(config::product_name), std::string(config::version),
                         std::string(config::identifier)},
        module_configuration());
    if (!app) {
        if (app.error().kind == runtime::BuildError::Kind::Toolkit) {
            fail_start("Failed to initialize gtk backend!: ", app.error().text);
        }
        fail_start("Tessaryn başlatılamadı: ", app.error().text);
    }
    app->run();
}

}  // namespace tessaryn
