// Log records carried over a pipe, from the update helper process to the program's log.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "logging/log.h"

namespace tessaryn::update {

struct RelayedRecord {
    logging::Level level;
    std::string target;
    std::string message;

    bool operator==(const RelayedRecord&) const = default;
};

// Longest target and message a frame may carry; a record's outside texts are bounded far below.
inline constexpr std::size_t max_relayed_target_bytes = 64;
inline constexpr std::size_t max_relayed_message_bytes = 1024 * 1024;

// One record as a frame: "<level> <target length> <message length>\n", then the target and the
// message as they are, so that no byte of either needs escaping.
std::string encode_record(logging::Level level, std::string_view target, std::string_view message);

// Reads frames from a byte stream that arrives in pieces of any size.
class RecordDecoder {
  public:
    void feed(std::string_view bytes) { m_buffer.append(bytes); }

    // The next complete record, or nothing when its frame has not fully arrived or the stream
    // is malformed (after which nothing more is read).
    std::optional<RelayedRecord> next();

    bool malformed() const { return m_malformed; }
    // True when bytes of an unfinished frame are waiting.
    bool pending() const { return !m_buffer.empty(); }

  private:
    std::string m_buffer;
    bool m_malformed = false;
};

}  // namespace tessaryn::update
