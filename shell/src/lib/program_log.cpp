/*
 * Opens the log file and puts a budget gate in front of it as the process-wide log facility. The
 * gate asks for a wake-up at a given time; a one-shot GLib timeout then calls back into it to
 * write the summaries due. Gate and wake-up refer to each other, so one direction is weak.
 */
#include "lib/program_log.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "config/config.h"
#include "logging/log.h"
#include "logging/log_facility.h"
#include "logging/page_record_gate.h"
#include "runtime/xdg.h"

namespace tessaryn {

namespace {

using logging::PageRecordGate;

// Writes the due summaries on the event loop when they fall due; one wake-up waits at a time.
class SummaryWake : public std::enable_shared_from_this<SummaryWake> {
  public:
    void set_gate(std::weak_ptr<PageRecordGate> gate) { m_gate = std::move(gate); }

    // Any thread: GLib's timeouts may be added from anywhere.
    void at(PageRecordGate::Clock::time_point when) {
        // A request made while a timeout is waiting is dropped, whatever its time.
        if (m_pending.exchange(true)) {
            return;
        }
        const auto delay =
            std::chrono::ceil<std::chrono::milliseconds>(when - PageRecordGate::Clock::now());
        // Rounded up, plus one, so the timeout can't fire early: 2.3 ms gives 3, then 4. A moment
        // already past gives 0, then 1, where a negative count would wrap to a huge unsigned
        // delay.
        const auto milliseconds = static_cast<guint>(std::max<std::int64_t>(delay.count(), 0));
        g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds + 1, fire,
                           new std::shared_ptr<SummaryWake>(shared_from_this()), [](gpointer data) {
                               delete static_cast<std::shared_ptr<SummaryWake>*>(data);
                           });
    }

  private:
    static gboolean fire(gpointer data) {
        const auto& wake = *static_cast<std::shared_ptr<SummaryWake>*>(data);
        // Cleared before the gate writes, so that a wake-up requested during the write gets a new
        // timeout.
        wake->m_pending = false;
        if (const auto gate = wake->m_gate.lock()) {
            gate->write_due_summaries();
        }
        return G_SOURCE_REMOVE;
    }

    // Weak because the gate's callback owns this object; a shared pointer would keep both alive
    // for ever.
    std::weak_ptr<PageRecordGate> m_gate;
    std::atomic<bool> m_pending{false};
};

}  // namespace

std::string page_records_summary(std::string_view kind, std::size_t left_out) {
    return "sayfa kayıt sınırı aşıldı, yazılmayan kayıt sayısı (" + std::string(kind) +
           "): " + std::to_string(left_out);
}

std::expected<void, std::string> install_program_log() {
    auto directory = runtime::resolve_directory(runtime::DirectoryKind::AppLog, config::identifier);
    if (!directory) {
        return std::unexpected(directory.error());
    }
    auto sink =
        logging::open_log_facility(*directory, config::product_name, config::log_file_limit);
    if (!sink) {
        return std::unexpected(sink.error());
    }
    auto wake = std::make_shared<SummaryWake>();
    auto gate = std::make_shared<PageRecordGate>(
        std::move(*sink), logging::RecordBudget(),
        PageRecordGate::Summaries{
            .text = page_records_summary,
            .level = logging::Level::Warn,
            .target = std::string(logging::program_target),
            .wake = [wake](PageRecordGate::Clock::time_point when) { wake->at(when); },
        });
    // Set before the gate is installed, since a timeout that finds no gate writes nothing.
    wake->set_gate(gate);
    logging::install(std::move(gate), logging::Level::Trace);
    return {};
}

}  // namespace tessaryn
