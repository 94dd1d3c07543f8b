// Text from outside the program (an address, a key or value of an answer, a page's path) as it
// may stand inside a record's message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaryn::logging {

// Longest piece of outside text a record carries, in bytes, before the marker. Far below the
// log file's limit of 40000 bytes, so that one record cannot start the file afresh and take the
// records before it along.
inline constexpr std::size_t max_outside_text_bytes = 4096;

// `text` with every character that could end a line, or make the rest of one look like another
// record, written as an escape: line feed and carriage return as \n and \r, tab as \t, other
// control characters as \xNN, and the Unicode line breaks U+0085, U+2028 and U+2029 as \uNNNN.
// Everything else, invalid UTF-8 included, is kept as it is. Beyond `max_bytes` the text is cut
// (never inside a character or an escape) and "… (N bytes)" follows, N being the length of
// `text` as it came.
std::string outside_text(std::string_view text, std::size_t max_bytes = max_outside_text_bytes);

}  // namespace tessaryn::logging
