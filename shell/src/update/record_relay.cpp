/*
 * Turns log records into length-prefixed frames and cuts them back out of a byte stream. The
 * reading side collects arriving pieces in a buffer, and its caller repeats next() until nothing
 * comes back, since one piece may hold several frames or only part of one. A broken head stops the
 * decoder for good, because without usable lengths the start of the following frame cannot be
 * found.
 */
#include "update/record_relay.h"

#include <charconv>

namespace tessaryn::update {
namespace {

using logging::Level;

// A decimal number of at most seven digits, the whole of `text`.
std::optional<std::size_t> read_length(std::string_view text) {
    std::size_t value = 0;
    // Seven digits are enough for the largest message, 1048576 bytes, and cannot overflow the
    // value.
    if (text.empty() || text.size() > 7) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // For "12a" from_chars reports success but stops at the 'a', so the end position has to be
    // compared too.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Level> read_level(std::string_view text) {
    if (text.size() != 1 || text[0] < '1' || text[0] > '5') {
        return std::nullopt;
    }
    return static_cast<Level>(text[0] - '0');
}

}  // namespace

std::string encode_record(Level level, std::string_view target, std::string_view message) {
    std::string frame = std::to_string(static_cast<int>(level)) + ' ' +
                        std::to_string(target.size()) + ' ' + std::to_string(message.size()) + '\n';
    frame.append(target);
    frame.append(message);
    return frame;
}

std::optional<RelayedRecord> RecordDecoder::next() {
    if (m_malformed) {
        return std::nullopt;
    }
    const std::size_t head_end = m_buffer.find('\n');
    if (head_end == std::string::npos) {
        // A head is a few bytes; a long one without its line feed is not a head.
        m_malformed = m_buffer.size() > 32;
        return std::nullopt;
    }
    const std::string_view head(m_buffer.data(), head_end);
    const std::size_t first_space = head.find(' ');
    // Without a first space npos is passed on, as npos + 1 would wrap to 0 and search from the
    // start.
    const std::size_t second_space =
        first_space == std::string_view::npos ? first_space : head.find(' ', first_space + 1);
    const auto level = read_level(head.substr(0, first_space));
    const auto target_length =
        second_space == std::string_view::npos
            ? std::nullopt
            : read_length(head.substr(first_space + 1, second_space - first_space - 1));
    const auto message_length = second_space == std::string_view::npos
                                    ? std::nullopt
                                    : read_length(head.substr(second_space + 1));
    // Limits are checked before the body has arrived, so an oversized frame is refused without
    // buffering it.
    if (!level || !target_length || !message_length || *target_length > max_relayed_target_bytes ||
        *message_length > max_relayed_message_bytes) {
        m_malformed = true;
        return std::nullopt;
    }
    // For "5 3 2\nabchi" head_end is 5 and the frame ends at 5 + 1 + 3 + 2 = 11.
    const std::size_t frame_end = head_end + 1 + *target_length + *message_length;
    if (m_buffer.size() < frame_end) {
        return std::nullopt;
    }
    RelayedRecord record{*level, m_buffer.substr(head_end + 1, *target_length),
                         m_buffer.substr(head_end + 1 + *target_length, *message_length)};
    m_buffer.erase(0, frame_end);
    return record;
}

}  // namespace tessaryn::update
