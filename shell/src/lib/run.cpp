#include "lib/run.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "assets/window_icon.h"
#include "lib/main_window.h"
#include "lib/process_entry.h"
#include "lib/program_log.h"
#include "lib/start_recovery.h"
#include "lib/web_sandbox.h"
#include "logging/log.h"
#include "modules/modules.h"
#include "runtime/app.h"
#include "update/update_helper.h"
#include "update/updater_settings.h"

namespace tessaryn {

namespace {

[[noreturn]] void fail_start(const char* prefix, const std::string& description) {
    std::fprintf(stderr, "%s%s\n", prefix, description.c_str());
    std::fflush(nullptr);
    _exit(start_failed_status);
}

// How long after the start page has loaded the update check begins. The page's first frame and
// its health probe come right after its load; the check's helper process and its TLS set-up
// (libcurl and OpenSSL loaded, the certificate bundle read) would compete with them for
// processor and memory.
constexpr auto update_check_delay = std::chrono::seconds(2);

// Starts the update check on the task pool, detached. It runs in its helper process, so that
// nothing it loads stays in this one.
void start_update_check(const runtime::AppHandle& app, update::UpdaterSettings settings) {
    app.spawn([settings = std::move(settings)] {
        std::this_thread::sleep_for(update_check_delay);
        update::check_in_update_helper(settings);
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

}  // namespace

void run(SharedMemory shared_memory) {
    // 1. The sandbox's trial run starts first, so that it overlaps the toolkit's start-up; a
    //    marker left by a start that ended before its first page rules the sandbox out.
    const StartMarker marker(start_marker_path());
    auto sandbox = std::make_shared<WebSandboxCheck>(WebSandboxCheck::begin(
        std::getenv(std::string(web_sandbox_variable).c_str()), marker.present()));

    // 2. The log, so that every record from here on is kept (with shared memory on, the first
    //    one says so), and then a record for a fatal message of the toolkit or the engine, before
    //    it ends the program.
    if (auto installed = install_program_log(); !installed) {
        fail_start("Tessaryn başlatılamadı: ", installed.error());
    }
    if (shared_memory == SharedMemory::On) {
        logging::write(logging::Level::Info, logging::program_target, shared_memory_record());
    }
    auto start_state = std::make_shared<StartState>();
    watch_fatal_messages(start_state, marker);

    // 3. The window shell: the modules, and the setup step that runs on the event loop's first
    //    turn: the main window on the start page, then the update check once that page has loaded.
    //    The marker stands from before the first web process starts until the first page commits.
    const update::UpdaterSettings update_settings = update::from_config();
    runtime::Builder builder;
    builder.default_window_icon(assets::window_icon_rgba(), 32, 32);
    for (auto& module : modules::extension_modules(update_settings)) {
        builder.module(std::move(module));
    }
    builder.setup([sandbox, update_settings, start_state, marker](runtime::App& app) {
        const bool sandboxed = sandbox_web_process(*sandbox);
        start_state->sandbox_by_choice = sandboxed && sandbox->found_out();
        marker.set();
        return build_main_window(app, MainWindowStart{
                                          .on_start_page_loaded =
                                              [handle = app.handle(), update_settings] {
                                                  start_update_check(handle, update_settings);
                                              },
                                          .on_first_page_committed =
                                              [start_state, marker] {
                                                  start_state->first_page_shown = true;
                                                  marker.clear();
                                              },
                                          .sandbox_web_process = sandboxed,
                                      });
    });

    // 4. The toolkit and the modules. The application context is static data compiled into the
    //    program, so it needs no materialising thread of its own.
    auto app = builder.build();
    if (!app) {
        if (app.error().kind == runtime::BuildError::Kind::Toolkit) {
            fail_start("Failed to initialize gtk backend!: ", app.error().text);
        }
        fail_start("Tessaryn başlatılamadı: ", app.error().text);
    }

    // 5. The event loop, until the last window is gone. A start that ends normally leaves no
    //    marker, even when its window was closed before the first page.
    app->run();
    marker.clear();
}

}  // namespace tessaryn
