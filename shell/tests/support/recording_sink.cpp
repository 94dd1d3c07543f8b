/*
 * Keeps log records in memory under a mutex, so that threads that log and the test that reads do
 * not collide. Readers work on copies: records() copies the list under the lock, and records_of()
 * and texts() start from that copy without locking again.
 */
#include "support/recording_sink.h"

namespace tessaryn::test {

std::string Record::text() const {
    std::string text(logging::level_word(level));
    text.append(" ").append(target).append(" ").append(message);
    return text;
}

std::ostream& operator<<(std::ostream& out, const Record& record) {
    return out << "[" << logging::level_word(record.level) << "] [" << record.target << "] "
               << record.message;
}

void RecordingSink::write(logging::Level level, std::string_view target, std::string_view message) {
    const std::lock_guard lock(m_mutex);
    m_records.push_back(Record{level, std::string(target), std::string(message)});
}

std::vector<Record> RecordingSink::records() const {
    const std::lock_guard lock(m_mutex);
    return m_records;
}

std::vector<Record> RecordingSink::records_of(std::string_view target) const {
    std::vector<Record> selected;
    // Moving out of the records is harmless here: records() returned a temporary copy, which lives
    // until the loop ends, and m_records stays as it was.
    for (Record& record : records()) {
        if (record.target == target) {
            selected.push_back(std::move(record));
        }
    }
    return selected;
}

std::vector<std::string> RecordingSink::texts() const {
    std::vector<std::string> texts;
    for (const Record& record : records()) {
        texts.push_back(record.text());
    }
    return texts;
}

std::shared_ptr<RecordingSink> install_recording_sink() {
    auto sink = std::make_shared<RecordingSink>();
    logging::install(sink, logging::Level::Trace);
    return sink;
}

}  // namespace tessaryn::test
