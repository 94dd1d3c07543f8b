// Percent-encoding and UTF-8 decoding as the URL and Encoding Standards define them.
// https://url.spec.whatwg.org/#percent-encoded-bytes
// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom
#pragma once

#include <string>
#include <string_view>

namespace tessaryn::url {

// The URL Standard's percent-encode sets. Every set includes the C0 controls and every byte
// above 0x7E, so encoding a UTF-8 text byte by byte equals encoding it code point by code point.
enum class EncodeSet {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
    Component,  // the set of JavaScript's encodeURIComponent()
    FormUrlencoded,
};

// True when `byte` is in `set` (and so must be written as %XX).
bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `text` to `out`, writing each byte of `set` as "%" and two upper-case hex digits.
// Bytes are taken as they are: text that is not UTF-8 comes back unchanged from percent_decode.
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set);
std::string percent_encode(std::string_view text, EncodeSet set);
std::string percent_encode_component(std::string_view text);

// "%" followed by two hex digits becomes that byte; every other byte, a lone "%" included,
// is kept as it is.
std::string percent_decode(std::string_view text);

// percent_decode, then utf8_lossy.
std::string percent_decode_utf8_lossy(std::string_view text);

// "UTF-8 decode without BOM": each maximal invalid sequence becomes U+FFFD; valid text is
// returned byte for byte (a leading BOM is kept).
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace tessaryn::url
