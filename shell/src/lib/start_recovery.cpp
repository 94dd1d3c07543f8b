#include "lib/start_recovery.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "config/config.h"
#include "logging/log.h"
#include "logging/outside_text.h"
#include "navigation/external_open.h"
#include "runtime/xdg.h"

namespace tessaryn {

namespace {

constexpr std::string_view marker_name = "first-page-pending";

struct FatalWatch {
    std::shared_ptr<StartState> state;
    StartMarker marker;
};

std::string_view field_text(const GLogField& field) {
    if (field.value == nullptr) {
        return {};
    }
    const auto* text = static_cast<const char*>(field.value);
    return field.length < 0 ? std::string_view(text)
                            : std::string_view(text, static_cast<std::size_t>(field.length));
}

// Replaces the program by a fresh start of itself, with the same process id. Returns only when
// that fails.
void restart_in_place() {
    std::vector<std::string> entries = received_environment();
    std::vector<char*> environment;
    for (std::string& entry : entries) {
        environment.push_back(entry.data());
    }
    environment.push_back(nullptr);
    char* const arguments[] = {program_invocation_name, nullptr};
    ::execve("/proc/self/exe", arguments, environment.data());
    logging::write(logging::Level::Error, logging::program_target,
                   std::string("yeniden başlatılamadı: ") + std::strerror(errno));
}

// Records the fatal message; answers whether the program is to start itself afresh.
bool record_fatal_message(const FatalWatch& watch, const GLogField* fields, gsize count) {
    std::string_view domain;
    std::string_view message;
    for (gsize i = 0; i < count; ++i) {
        const std::string_view key = fields[i].key;
        if (key == "GLIB_DOMAIN") {
            domain = field_text(fields[i]);
        } else if (key == "MESSAGE") {
            message = field_text(fields[i]);
        }
    }
    const bool restart = !watch.state->first_page_shown.load() &&
                         watch.state->sandbox_by_choice.load() && watch.marker.present();
    logging::write(logging::Level::Error, logging::program_target,
                   fatal_message_record(domain, message, restart));
    return restart;
}

GLogWriterOutput write_message(GLogLevelFlags level, const GLogField* fields, gsize count,
                               gpointer data) {
    const bool fatal = (level & (G_LOG_FLAG_FATAL | G_LOG_LEVEL_ERROR)) != 0;
    const bool restart =
        fatal && record_fatal_message(*static_cast<const FatalWatch*>(data), fields, count);
    const GLogWriterOutput written = g_log_writer_default(level, fields, count, nullptr);
    if (restart) {
        restart_in_place();
    }
    return written;
}

}  // namespace

std::optional<std::filesystem::path> start_marker_path() {
    auto directory = runtime::resolve_directory(runtime::DirectoryKind::AppLocalData,
                                                std::string(config::identifier));
    if (!directory) {
        return std::nullopt;
    }
    return *directory / marker_name;
}

bool StartMarker::present() const {
    struct stat status {};
    return m_path && ::lstat(m_path->c_str(), &status) == 0;
}

void StartMarker::set() const {
    if (m_path) {
        const UniqueFd written(
            ::open(m_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    }
}

void StartMarker::clear() const {
    if (m_path) {
        ::unlink(m_path->c_str());
    }
}

std::string fatal_message_record(std::string_view domain, std::string_view message,
                                 bool restarting) {
    std::string text = restarting ? "ölümcül hata, program korumalı alan olmadan yeniden başlıyor: "
                                  : "ölümcül hata, program sona eriyor: ";
    std::string what;
    if (!domain.empty()) {
        what.append(domain).append(": ");
    }
    what.append(message);
    text += logging::outside_text(what);
    return text;
}

void watch_fatal_messages(std::shared_ptr<StartState> state, StartMarker marker) {
    // The writer lives as long as the process: GLib keeps it and never lets it go.
    auto* watch = new FatalWatch{std::move(state), std::move(marker)};
    g_log_set_writer_func(write_message, watch, nullptr);
}

}  // namespace tessaryn
