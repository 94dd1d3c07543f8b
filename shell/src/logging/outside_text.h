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
// record, written as a readable escape: line feed, carriage return and tab as \n, \r and \t,
// the other C0 controls and DEL as \xNN, the C1 controls (U+0080 to U+009F), the Unicode line
// and paragraph separators (U+2028, U+2029) and the bidirectional embeddings, overrides and
// isolates (U+202A to U+202E, U+2066 to U+2069), which would show the line reversed, as
// \uNNNN, and every byte that is not part of a
// well-formed UTF-8 character as \xNN. Everything else is kept as it is, so text without such
// characters comes out unchanged. Beyond `max_bytes` the text is cut (never inside a character
// or an escape) and "… (N bytes)" follows, N being the length of `text` as it came.
std::string outside_text(std::string_view text, std::size_t max_bytes = max_outside_text_bytes);

}  // namespace tessaryn::logging
