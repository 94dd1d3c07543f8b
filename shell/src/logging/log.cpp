#include "logging/log.h"

#include <atomic>
#include <utility>

namespace tessaryn::logging {

namespace {

// The log facility is the one piece of process-wide mutable state the program allows.
std::atomic<std::shared_ptr<Sink>> g_sink;
std::atomic<int> g_max_level{static_cast<int>(Level::Off)};

}  // namespace

std::string_view level_word(Level level) {
    switch (level) {
        case Level::Off:
            return "OFF";
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    return "UNKNOWN";
}

bool enabled(Level level) {
    const int number = static_cast<int>(level);
    return number > static_cast<int>(Level::Off) &&
           number <= g_max_level.load(std::memory_order_acquire);
}

void write(Level level, std::string_view target, std::string_view message) {
    if (!enabled(level)) {
        return;
    }
    // A local reference keeps the sink alive even if another thread installs a new one meanwhile.
    const std::shared_ptr<Sink> sink = g_sink.load(std::memory_order_acquire);
    if (sink) {
        sink->write(level, target, message);
    }
}

void finish() {
    if (const std::shared_ptr<Sink> sink = g_sink.load(std::memory_order_acquire)) {
        sink->finish();
    }
}

void install(std::shared_ptr<Sink> sink, Level max_level) {
    // The sink goes first so that a thread seeing the new maximum also finds a sink to write to.
    g_sink.store(std::move(sink), std::memory_order_release);
    g_max_level.store(static_cast<int>(max_level), std::memory_order_release);
}

}  // namespace tessaryn::logging
