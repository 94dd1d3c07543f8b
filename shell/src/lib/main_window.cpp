#include "lib/main_window.h"

#include <chrono>
#include <optional>
#include <utility>

#include "assets/app_scheme.h"
#include "base/directories.h"
#include "bridge/bridge.h"
#include "bridge/invoke_key.h"
#include "bridge/page_scripts.h"
#include "config/config.h"
#include "lib/game_platform.h"
#include "lib/navigation_decision.h"
#include "lib/program_log.h"
#include "lib/web_process_recovery.h"
#include "lib/window_records.h"
#include "logging/log.h"
#include "logging/page_cause.h"
#include "runtime/xdg.h"

namespace tessaryn {

namespace {

// The web view's data directory, created when missing. No home directory: the engine's own
// defaults apply.
std::expected<std::optional<std::filesystem::path>, std::string> prepare_data_directory() {
    auto directory = runtime::resolve_directory(runtime::DirectoryKind::AppLocalData,
                                                std::string(config::identifier));
    if (!directory) {
        return std::optional<std::filesystem::path>();
    }
    if (auto created = create_app_directory(*directory); !created) {
        return std::unexpected(created.error());
    }
    return std::optional<std::filesystem::path>(*directory);
}

// The engine's cache home (process_entry.h), made before the first web process starts: the
// engine gives the sandbox only a directory that exists. Without it the web process runs on,
// with no cache of its own, so a failure is no reason to stop.
void prepare_engine_cache_directory() {
    if (auto directory = runtime::resolve_directory(runtime::DirectoryKind::AppCache,
                                                    std::string(config::identifier))) {
        (void)create_app_directory(*directory);
    }
}

runtime::SchemeResponse serve_app_asset(const runtime::SchemeRequest& request,
                                        const runtime::WebView* view) {
    // Any page may ask for any name: what the answer records (a missing asset) is the page's.
    const logging::PageCause page(page_record::app_asset);
    const std::string_view origin =
        view != nullptr ? std::string_view(view->origin()) : config::app_origin;
    assets::AssetResponse answer = assets::answer_app_request(request.uri, origin);
    return runtime::SchemeResponse{answer.status, std::move(answer.headers),
                                   std::move(answer.body)};
}

// The page is gone with its process: one record, then the start page brings the player back,
// until the process keeps ending: then one ERROR record, and nothing is loaded any more.
runtime::WebProcessEndHandler recover_from_web_process_end() {
    auto recovery = std::make_shared<WebProcessRecovery>();
    return [recovery](runtime::WebProcessEnd reason, runtime::WebView& view) {
        const RecoveryStep step = recovery->on_web_process_ended(WebProcessRecovery::Clock::now());
        if (step == RecoveryStep::StayStopped) {
            return;
        }
        const logging::Level level =
            step == RecoveryStep::Stop ? logging::Level::Error : logging::Level::Warn;
        logging::write(level, logging::program_target,
                       web_process_end_record(reason, step, recovery->ends_within_period()));
        if (step != RecoveryStep::Stop) {
            view.load_uri(std::string(start_page_address(step)));
        }
    };
}

// How long a page may go without answering before its web process is ended, so that the
// recovery brings the player back. The engine notices a process that gives no answer within 3 s;
// browsers then offer to stop the page after some ten to twenty seconds and let the player
// choose. Nobody is asked here, so the shell waits longer: a real game's loading (compiling its
// WebAssembly, decoding its assets, building its scene) holds the page's thread for seconds, not
// half a minute, and a player facing a window frozen that long has lost the game already. A page
// waiting for the player on its own dialog is never counted.
constexpr std::chrono::seconds unanswering_page_limit{30};

// A record of what a page did in the window, held to the log's budget of `kind`.
void write_page_record(std::string_view kind, const WindowRecord& record) {
    const logging::PageCause page(kind);
    logging::write(record.level, logging::program_target, record.message);
}

runtime::SaveDialogTexts save_dialog_texts() {
    return {
        .title = "İndirilen dosyayı kaydet",
        .accept_label = "_Kaydet",
        .cancel_label = "_Vazgeç",
        .fallback_file_name = "indirilen-dosya",
    };
}

}  // namespace

std::expected<void, std::string> build_main_window(runtime::App& app, MainWindowStart start) {
    auto data_directory = prepare_data_directory();
    if (!data_directory) {
        return std::unexpected(data_directory.error());
    }
    prepare_engine_cache_directory();
    const std::string label(config::main_window_label);
    // Without this run's key the bridge admits no request at all.
    const auto& invoke_key = bridge::run_invoke_key();
    auto bridge = std::make_shared<bridge::Bridge>(
        invoke_key ? std::optional<std::string>(*invoke_key) : std::nullopt, app.handle().modules(),
        bridge::system_directories());

    runtime::WindowOptions options;
    options.label = label;
    options.title = std::string(config::main_window_title);
    options.width = config::main_window_width;
    options.height = config::main_window_height;
    // The page "index.html" is the app-local origin itself.
    options.start_url = std::string(config::app_origin);
    options.data_directory = std::move(*data_directory);
    options.sandbox_web_process = start.sandbox_web_process;
    options.schemes.push_back(
        runtime::UriScheme{std::string(config::app_scheme),
                           [](const runtime::SchemeRequest& request, runtime::WebView* view) {
                               return std::optional(serve_app_asset(request, view));
                           }});
    options.schemes.push_back(
        runtime::UriScheme{std::string(config::ipc_scheme),
                           [bridge](const runtime::SchemeRequest& request, runtime::WebView* view) {
                               const logging::PageCause page(page_record::bridge);
                               return bridge->handle_ipc_request(request, view);
                           }});
    options.user_scripts = bridge->page_scripts(label, label);
    options.guard_scripts = {std::string(bridge::frame_guard_script())};
    options.message_handler_name = "ipc";
    options.on_message = [bridge](std::string_view text, runtime::WebView& view) {
        const logging::PageCause page(page_record::bridge);
        bridge->handle_channel_message(text, view);
    };
    options.on_navigation =
        [budget = std::make_shared<HandOffBudget>()](const runtime::NavigationTarget& target) {
            return gezinme_karari(target, open_in_system_browser, budget.get());
        };
    options.on_drag = [bridge](const runtime::DragEvent& event, runtime::WebView& view) {
        bridge->report_drag(event, view);
    };
    options.on_web_process_ended = recover_from_web_process_end();
    options.on_download = [](const runtime::DownloadOutcome& outcome) {
        write_page_record(page_record::download, download_record(outcome));
    };
    options.save_dialog = save_dialog_texts();
    options.on_print_refused = [](std::string_view page_uri) {
        write_page_record(page_record::print, print_refused_record(page_uri));
    };
    options.on_responsiveness = [](runtime::ResponsivenessReport report,
                                   std::string_view page_uri) {
        write_page_record(page_record::responsiveness,
                          responsiveness_record(report, page_uri, unanswering_page_limit));
    };
    options.end_unanswering_web_process_after = unanswering_page_limit;
    options.full_screen_keys = true;
    use_game_platform(options);
    options.on_start_loaded = std::move(start.on_start_page_loaded);
    options.on_first_page_committed = std::move(start.on_first_page_committed);
    return app.create_window(std::move(options));
}

}  // namespace tessaryn
