// A log sink that keeps every record, for tests that check what the program logged.
#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log.h"

namespace tessaryn::test {

struct Record {
    logging::Level level;
    std::string target;
    std::string message;

    bool operator==(const Record&) const = default;
    // "LEVEL target message", as assertions on a whole record read best.
    std::string text() const;
};

// "[LEVEL] [target] message" in failure reports.
std::ostream& operator<<(std::ostream& out, const Record& record);

// Safe to write from any thread.
class RecordingSink final : public logging::Sink {
  public:
    void write(logging::Level level, std::string_view target, std::string_view message) override;

    std::vector<Record> records() const;
    std::vector<Record> records_of(std::string_view target) const;
    // Each record's text(), in order.
    std::vector<std::string> texts() const;

  private:
    mutable std::mutex m_mutex;
    std::vector<Record> m_records;
};

// Installs a fresh recording sink as the process-wide facility, every level admitted, and returns
// it. `logging::install(nullptr, logging::Level::Off)` puts the facility back to discarding.
std::shared_ptr<RecordingSink> install_recording_sink();

}  // namespace tessaryn::test
