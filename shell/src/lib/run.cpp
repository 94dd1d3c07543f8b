#include "lib/run.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "assets/window_icon.h"
#include "config/config.h"
#include "lib/engine_temporary_directory.h"
#include "lib/main_window.h"
#include "lib/process_entry.h"
#include "lib/program_log.h"
#include "lib/start_recovery.h"
#include "lib/web_sandbox.h"
#include "logging/log.h"
#include "logging/outside_text.h"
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
// when the web process has to start without the sandbox, or when an earlier start's evidence
// against it had to be set aside.
bool sandbox_web_process(WebSandboxCheck& sandbox, const EarlierStartFailure& earlier) {
    if (!sandbox.setting_recognised()) {
        warn("tanınmayan değer yok sayıldı: ", web_sandbox_variable);
    }
    if (earlier.set_aside) {
        warn("başlatma hatası kaydı silinemediği için yok sayıldı: ",
             logging::outside_text(*earlier.set_aside));
    }
    const SandboxDecision decision = sandbox.decide();
    if (!decision.enabled) {
        warn("web süreci korumalı alan olmadan başlıyor: ", decision.reason_off);
    }
    return decision.enabled;
}

// The record of a signal that asks the program to end: "SIGTERM".
std::string ending_signal_record(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    return "sinyal alındı, program kapanıyor: " +
           (abbreviation != nullptr ? "SIG" + std::string(abbreviation) : std::to_string(signal));
}

}  // namespace

void run(SharedMemory shared_memory) {
    // 1. The sandbox's trial run starts first, so that it overlaps the toolkit's start-up; the
    //    evidence of a start that failed in the sandbox before its first page rules it out.
    const StartFailureRecord failure_record(start_failure_path());
    const EarlierStartFailure earlier_failure = failure_record.take();
    auto sandbox = std::make_shared<WebSandboxCheck>(WebSandboxCheck::begin(
        std::getenv(std::string(web_sandbox_variable).c_str()), earlier_failure.evidence));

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
    watch_fatal_messages(start_state, failure_record);

    // 3. The window shell: the modules, the polite end on SIGTERM, SIGINT and SIGHUP, and the
    //    setup step that runs on the event loop's first turn: the main window on the start page,
    //    then the update check once that page has loaded. With the web process in the sandbox, a
    //    crash before the first page commits is evidence against it.
    const update::UpdaterSettings update_settings = update::from_config();
    runtime::Builder builder;
    builder.desktop_id(std::string(config::identifier), std::string(config::product_name));
    builder.default_window_icon(assets::window_icon_rgba(), 32, 32);
    builder.on_ending_signal([](int signal) {
        logging::write(logging::Level::Info, logging::program_target, ending_signal_record(signal));
    });
    // Records that found the log file locked by another process get their last chance, and the
    // files the engine left behind go.
    builder.at_exit([] {
        logging::finish();
        remove_engine_temporary_directory();
    });
    for (auto& module : modules::extension_modules(update_settings)) {
        builder.module(std::move(module));
    }
    builder.setup([sandbox, update_settings, start_state, failure_record,
                   earlier_failure](runtime::App& app) {
        const bool sandboxed = sandbox_web_process(*sandbox, earlier_failure);
        start_state->sandboxed = sandboxed;
        start_state->sandbox_by_choice = sandboxed && sandbox->found_out();
        if (sandboxed) {
            watch_fatal_signals(failure_record);
        }
        return build_main_window(app, MainWindowStart{
                                          .on_start_page_loaded =
                                              [handle = app.handle(), update_settings] {
                                                  start_update_check(handle, update_settings);
                                              },
                                          .on_first_page_committed =
                                              [start_state] {
                                                  start_state->first_page_shown = true;
                                                  stop_watching_fatal_signals();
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

    // 5. The event loop, until the last window is gone or an ending signal arrives.
    app->run();
}

}  // namespace tessaryn
