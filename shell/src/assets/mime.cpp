// Content sniffing follows the MIME Sniffing Standard, "Identifying a resource with an unknown
// MIME type" with the sniff-scriptable flag set:
// https://mimesniff.spec.whatwg.org/#identifying-a-resource-with-an-unknown-mime-type
// Its last two steps (any text is "text/plain", anything else "application/octet-stream") are
// left out: a body without a signature is typed by its name instead.
#include "assets/mime.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace tessaryn::assets {

namespace {

using namespace std::literals;

// https://mimesniff.spec.whatwg.org/#reading-the-resource-header
constexpr std::size_t resource_header_limit = 1445;

enum class Lead { Exact, SkipWhitespace };
enum class Letters { Exact, AnyCase };
enum class End { Open, TagTerminated };

// One row of the Standard's tables. An empty mask means 0xFF for every byte (0xDF for letters
// when the row ignores case); a 0x00 mask byte matches any input byte.
struct Signature {
    std::string_view pattern;
    std::string_view mask;
    Lead lead;
    Letters letters;
    End end;
    std::string_view type;
};

constexpr Signature html(std::string_view tag) {
    return {tag, {}, Lead::SkipWhitespace, Letters::AnyCase, End::TagTerminated, "text/html"};
}

constexpr Signature exact(std::string_view pattern, std::string_view type) {
    return {pattern, {}, Lead::Exact, Letters::Exact, End::Open, type};
}

constexpr Signature masked(std::string_view pattern, std::string_view mask, std::string_view type) {
    return {pattern, mask, Lead::Exact, Letters::Exact, End::Open, type};
}

constexpr std::string_view riff_mask = "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv;

// In the order the Standard tries them: scriptable types, the other text rules, images, then
// (after the audio/video algorithms below) fonts and archives. The Standard lets user agents
// extend the tables; the rows marked "added" are common types it does not list.
constexpr std::array scriptable_and_text_signatures = {
    html("<!DOCTYPE HTML"),
    html("<HTML"),
    html("<HEAD"),
    html("<SCRIPT"),
    html("<IFRAME"),
    html("<H1"),
    html("<DIV"),
    html("<FONT"),
    html("<TABLE"),
    html("<A"),
    html("<STYLE"),
    html("<TITLE"),
    html("<B"),
    html("<BODY"),
    html("<BR"),
    html("<P"),
    Signature{"<!--", {}, Lead::SkipWhitespace, Letters::Exact, End::TagTerminated, "text/html"},
    Signature{"<?xml", {}, Lead::SkipWhitespace, Letters::Exact, End::Open, "text/xml"},
    exact("%PDF-", "application/pdf"),
    exact("%!PS-Adobe-", "application/postscript"),
    masked("\xFE\xFF\0\0"sv, "\xFF\xFF\0\0"sv, "text/plain"),      // UTF-16BE BOM
    masked("\xFF\xFE\0\0"sv, "\xFF\xFF\0\0"sv, "text/plain"),      // UTF-16LE BOM
    masked("\xEF\xBB\xBF\0"sv, "\xFF\xFF\xFF\0"sv, "text/plain"),  // UTF-8 BOM
};

// https://mimesniff.spec.whatwg.org/#matching-an-image-type-pattern
constexpr std::array image_signatures = {
    exact("\0\0\1\0"sv, "image/x-icon"),
    exact("\0\0\2\0"sv, "image/x-icon"),
    exact("BM", "image/bmp"),
    exact("GIF87a", "image/gif"),
    exact("GIF89a", "image/gif"),
    masked("RIFF\0\0\0\0WEBPVP"sv, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF"sv,
           "image/webp"),
    exact("\x89PNG\r\n\x1A\n", "image/png"),
    exact("\xFF\xD8\xFF", "image/jpeg"),
    exact("II*\0"sv, "image/tiff"),  // added
    exact("MM\0*"sv, "image/tiff"),  // added
};

// https://mimesniff.spec.whatwg.org/#matching-an-audio-or-video-type-pattern (table part)
constexpr std::array audio_video_signatures = {
    masked("FORM\0\0\0\0AIFF"sv, riff_mask, "audio/aiff"),
    exact("ID3", "audio/mpeg"),
    exact("OggS\0"sv, "application/ogg"),
    exact("MThd\0\0\0\6"sv, "audio/midi"),
    masked("RIFF\0\0\0\0AVI "sv, riff_mask, "video/avi"),
    masked("RIFF\0\0\0\0WAVE"sv, riff_mask, "audio/wave"),
    exact("fLaC", "audio/flac"),  // added
};

// https://mimesniff.spec.whatwg.org/#matching-a-font-type-pattern
constexpr std::array font_signatures = {
    masked("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0LP"sv,
           "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xFF\xFF"sv,
           "application/vnd.ms-fontobject"),
    exact("\0\1\0\0"sv, "font/ttf"),
    exact("OTTO", "font/otf"),
    exact("ttcf", "font/collection"),
    exact("wOFF", "font/woff"),
    exact("wOF2", "font/woff2"),
};

static_assert(font_signatures[0].pattern.size() == 36 && font_signatures[0].mask.size() == 36);

// https://mimesniff.spec.whatwg.org/#matching-an-archive-type-pattern
constexpr std::array archive_signatures = {
    exact("\x1F\x8B\x08", "application/x-gzip"),
    exact("PK\3\4", "application/zip"),
    exact("Rar!\x1A\x07\0"sv, "application/x-rar-compressed"),
    exact("7z\xBC\xAF\x27\x1C", "application/x-7z-compressed"),  // added
    exact("BZh", "application/x-bzip2"),                         // added
    exact("\xFD"
          "7zXZ\0"sv,
          "application/x-xz"),                      // added
    exact("\x28\xB5\x2F\xFD", "application/zstd"),  // added
    exact("\0asm"sv, "application/wasm"),           // added
};

bool is_whitespace_byte(std::uint8_t byte) {
    return byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D || byte == 0x20;
}

bool is_tag_terminating_byte(std::uint8_t byte) {
    return byte == 0x20 || byte == 0x3E;
}

std::uint8_t mask_byte(const Signature& signature, std::size_t p) {
    if (!signature.mask.empty()) {
        return static_cast<std::uint8_t>(signature.mask[p]);
    }
    const char c = signature.pattern[p];
    const bool letter = c >= 'A' && c <= 'Z';
    return signature.letters == Letters::AnyCase && letter ? 0xDF : 0xFF;
}

// https://mimesniff.spec.whatwg.org/#pattern-matching-algorithm, with the tag-terminating byte
// that ends the HTML rows as one more byte to match. The Standard's loop reads past the input
// when leading white space leaves too few bytes; that case is a mismatch here.
bool matches(std::span<const std::uint8_t> input, const Signature& signature) {
    const std::size_t length = signature.pattern.size();
    // 1-2. An input shorter than the pattern does not match.
    if (input.size() < length) {
        return false;
    }
    // 3-4. Skip the leading bytes the row ignores.
    std::size_t s = 0;
    if (signature.lead == Lead::SkipWhitespace) {
        while (s < input.size() && is_whitespace_byte(input[s])) {
            ++s;
        }
    }
    // 5-6. Compare byte by byte under the mask.
    for (std::size_t p = 0; p < length; ++p, ++s) {
        if (s >= input.size()) {
            return false;
        }
        if ((input[s] & mask_byte(signature, p)) !=
            static_cast<std::uint8_t>(signature.pattern[p])) {
            return false;
        }
    }
    if (signature.end == End::TagTerminated) {
        return s < input.size() && is_tag_terminating_byte(input[s]);
    }
    return true;
}

template <std::size_t N>
std::optional<std::string_view> first_match(std::span<const std::uint8_t> input,
                                            const std::array<Signature, N>& table) {
    for (const Signature& signature : table) {
        if (matches(input, signature)) {
            return signature.type;
        }
    }
    return std::nullopt;
}

bool bytes_equal(std::span<const std::uint8_t> input, std::size_t at, std::string_view text) {
    return at + text.size() <= input.size() &&
           std::equal(text.begin(), text.end(), input.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// https://mimesniff.spec.whatwg.org/#signature-for-mp4
bool is_mp4(std::span<const std::uint8_t> input) {
    // 1-3. At least 12 bytes.
    if (input.size() < 12) {
        return false;
    }
    // 4-5. The box size, big-endian, must fit and be a multiple of 4.
    const std::uint32_t box_size = (std::uint32_t{input[0]} << 24) |
                                   (std::uint32_t{input[1]} << 16) |
                                   (std::uint32_t{input[2]} << 8) | std::uint32_t{input[3]};
    if (input.size() < box_size || box_size % 4 != 0) {
        return false;
    }
    // 6. "ftyp".
    if (!bytes_equal(input, 4, "ftyp")) {
        return false;
    }
    // 7. The major brand is "mp4".
    if (bytes_equal(input, 8, "mp4")) {
        return true;
    }
    // 8-9. Or one of the compatible brands, skipping the major brand's version.
    for (std::size_t bytes_read = 16; bytes_read < box_size; bytes_read += 4) {
        if (bytes_equal(input, bytes_read, "mp4")) {
            return true;
        }
    }
    return false;
}

// The size of the variable-length integer starting at input[at]: one more than the number of
// leading zero bits of its first byte (at most 8), bounded by the bytes left.
// https://mimesniff.spec.whatwg.org/#parse-a-vint
std::size_t vint_size(std::span<const std::uint8_t> input, std::size_t at) {
    const std::size_t left = input.size() - at;
    std::uint8_t mask = 128;
    std::size_t number_size = 1;
    while (number_size < 8 && number_size < left && (input[at] & mask) == 0) {
        mask >>= 1;
        ++number_size;
    }
    return number_size;
}

// https://mimesniff.spec.whatwg.org/#matching-a-padded-sequence
bool matches_padded_webm(std::span<const std::uint8_t> input, std::size_t at) {
    while (at < input.size() && input[at] == 0x00) {
        ++at;
    }
    return bytes_equal(input, at, "webm");
}

// https://mimesniff.spec.whatwg.org/#signature-for-webm
bool is_webm(std::span<const std::uint8_t> input) {
    // 1-3. The EBML header.
    if (input.size() < 4 || !bytes_equal(input, 0, "\x1A\x45\xDF\xA3")) {
        return false;
    }
    // 4-5. Look for the DocType element (0x42 0x82) in the first 38 bytes.
    for (std::size_t iter = 4; iter < input.size() && iter < 38; ++iter) {
        if (!bytes_equal(input, iter, "\x42\x82")) {
            continue;
        }
        iter += 2;
        if (iter >= input.size()) {
            return false;
        }
        iter += vint_size(input, iter);
        if (iter + 4 >= input.size()) {
            return false;
        }
        return matches_padded_webm(input, iter);
    }
    return false;
}

// https://mimesniff.spec.whatwg.org/#signature-for-mp3-without-id3
// The Standard's prose here has known slips (an "and" where the frame sync needs both bytes, a
// version test that swaps the two rate tables, an inverted bounds test); this reads it as the
// check it describes: a valid MPEG audio frame header, and a second one right after the frame
// that the first announces (Layer III frame sizes, as its tables are Layer III's).
struct Mp3Frame {
    bool valid;
    std::size_t size;
};

Mp3Frame parse_mp3_frame(std::span<const std::uint8_t> input, std::size_t s) {
    static constexpr std::array<std::uint32_t, 15> mp3_rates = {
        0,      32000,  40000,  48000,  56000,  64000,  80000, 96000,
        112000, 128000, 160000, 192000, 224000, 256000, 320000};
    static constexpr std::array<std::uint32_t, 15> mp25_rates = {
        0,     8000,  16000, 24000,  32000,  40000,  48000, 56000,
        64000, 80000, 96000, 112000, 128000, 144000, 160000};
    static constexpr std::array<std::uint32_t, 3> sample_rates = {44100, 48000, 32000};
    constexpr unsigned mpeg1 = 3;
    constexpr unsigned reserved_version = 1;

    // Match an mp3 header: frame sync, a version, a layer, a usable bit rate and sample rate.
    if (s + 4 > input.size() || input[s] != 0xFF || (input[s + 1] & 0xE0) != 0xE0) {
        return {false, 0};
    }
    const unsigned version = (input[s + 1] & 0x18) >> 3;
    const unsigned layer = (input[s + 1] & 0x06) >> 1;
    const unsigned bitrate_index = (input[s + 2] & 0xF0) >> 4;
    const unsigned samplerate_index = (input[s + 2] & 0x0C) >> 2;
    if (version == reserved_version || layer == 0 || bitrate_index == 15 || samplerate_index == 3) {
        return {false, 0};
    }
    // Parse the frame and compute its size.
    const std::uint32_t bitrate =
        version == mpeg1 ? mp3_rates[bitrate_index] : mp25_rates[bitrate_index];
    const std::uint32_t frequency = sample_rates[samplerate_index];
    const std::uint32_t scale = version == mpeg1 ? 144 : 72;
    const bool pad = (input[s + 2] & 0x02) != 0;
    return {true, bitrate * scale / frequency + (pad ? 1 : 0)};
}

bool is_mp3_without_id3(std::span<const std::uint8_t> input) {
    const Mp3Frame first = parse_mp3_frame(input, 0);
    if (!first.valid || first.size < 4 || first.size >= input.size()) {
        return false;
    }
    return parse_mp3_frame(input, first.size).valid;
}

// https://mimesniff.spec.whatwg.org/#matching-an-audio-or-video-type-pattern
std::optional<std::string_view> audio_or_video_type(std::span<const std::uint8_t> input) {
    if (auto type = first_match(input, audio_video_signatures)) {
        return type;
    }
    if (is_mp4(input)) {
        return "video/mp4";
    }
    if (is_webm(input)) {
        return "video/webm";
    }
    if (is_mp3_without_id3(input)) {
        return "audio/mpeg";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> sniff_mime_type(std::string_view body) {
    const std::span<const std::uint8_t> header(reinterpret_cast<const std::uint8_t*>(body.data()),
                                               std::min(body.size(), resource_header_limit));
    if (auto type = first_match(header, scriptable_and_text_signatures)) {
        return type;
    }
    if (auto type = first_match(header, image_signatures)) {
        return type;
    }
    if (auto type = audio_or_video_type(header)) {
        return type;
    }
    if (auto type = first_match(header, font_signatures)) {
        return type;
    }
    return first_match(header, archive_signatures);
}

std::string_view mime_type_from_extension(std::string_view name) {
    struct Row {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Row table[] = {
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"html", "text/html"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"svg", "image/svg+xml"},
        {"ico", "image/vnd.microsoft.icon"},
        {"csv", "text/csv"},
        {"txt", "text/plain"},
        {"rtf", "application/rtf"},
        {"mp4", "video/mp4"},
        {"bin", "application/octet-stream"},
    };
    const std::size_t dot = name.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
    for (const Row& row : table) {
        if (row.extension == extension) {
            return row.type;
        }
    }
    return "text/html";
}

std::string_view mime_type_for(std::string_view body, std::string_view name) {
    if (!name.ends_with(".svg")) {
        const std::optional<std::string_view> sniffed = sniff_mime_type(body);
        if (sniffed && *sniffed != "text/plain") {
            return *sniffed;
        }
    }
    return mime_type_from_extension(name);
}

}  // namespace tessaryn::assets
