/*
 * Checks how a content type is chosen, first from the bytes alone and then from bytes and file
 * name together. The first table feeds bodies to `sniff_mime_type`, which answers with a type or
 * with nothing when no signature fits. The second calls `mime_type_for`, which always has to name
 * a type and so falls back to the extension and at last to text/html. Both tests walk a table of
 * rows and name the failing row in the trace.
 */
#include "assets/mime.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tessaryn::assets {
namespace {

using namespace std::literals;

// An MP4 file's first box: size 24, "ftyp", major brand "isom", version, compatible "mp41".
const std::string mp4_box =
    "\0\0\0\x18"s
    "ftypisom\0\0\0\0isommp41"s;
// An EBML header whose DocType is "webm".
const std::string webm_header = "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm\x42\x87"s;
// Two MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz): 417 bytes each.
std::string mp3_frames() {
    // The second frame has to begin exactly where the first one's header says it ends: 144 *
    // 128000 / 44100 is 417 when rounded down. Two frames are joined because a header with nothing
    // behind it is not taken for MP3, as a row below shows.
    std::string frame = "\xFF\xFB\x90\x00"s;
    frame.resize(417, '\0');
    return frame + frame;
}

TEST(MimeSniffing, SignaturesOfTheSniffingStandardAndCommonFiles) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string_view> type;
    };
    // Near misses stand beside the matches. "<htmlx>" fails because a tag name must be followed by
    // a space or ">", and "<p" because nothing follows it. The oversized MP4 box claims 0x104 =
    // 260 bytes but has 20. The `s` suffix keeps NUL bytes in a body, where a plain literal ends
    // at the first one. Literals are split after an escape such as "\x04" because a following "f"
    // would be read as another hex digit.
    const Case cases[] = {
        {"doctype", "<!DOCTYPE html>\n<html>", "text/html"},
        {"doctype any case after white space", " \t\r\n\x0C<!doctype HtMl>", "text/html"},
        {"html tag with space", "<HTML lang=tr>", "text/html"},
        {"p tag", "<p>Merhaba", "text/html"},
        {"comment", "<!-- x -->", "text/html"},
        {"tag needs a terminating byte", "<htmlx>", std::nullopt},
        {"b is not body", "<bod>", std::nullopt},
        {"comment needs a terminating byte", "<!--x", std::nullopt},
        {"white space leaves too few bytes", "    <p", std::nullopt},
        {"tag at the very end", "<p", std::nullopt},
        {"vertical tab is not white space", "\x0B<html>", std::nullopt},
        {"xml", "  <?xml version=\"1.0\"?><svg/>", "text/xml"},
        {"xml is case-sensitive", "<?XML ", std::nullopt},
        {"pdf", "%PDF-1.7", "application/pdf"},
        {"utf-8 bom", "\xEF\xBB\xBF<html>", "text/plain"},
        {"utf-16 bom", "\xFF\xFE<\0h\0"s, "text/plain"},
        {"png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
        {"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"gif", "GIF89a\x01\0", "image/gif"},
        {"webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
        {"icon", "\0\0\1\0\1\0"s, "image/x-icon"},
        {"bmp", "BM\x36\0", "image/bmp"},
        {"wave", "RIFF\x24\0\0\0WAVEfmt "s, "audio/wave"},
        {"ogg", "OggS\0\x02"s, "application/ogg"},
        {"id3", "ID3\x04\0", "audio/mpeg"},
        {"mp4 by compatible brand", mp4_box, "video/mp4"},
        {"mp4 box larger than the data",
         "\0\0\1\x04"
         "ftypmp42"s +
             std::string(8, '\0'),
         std::nullopt},
        {"webm", webm_header, "video/webm"},
        {"mp3 without id3", mp3_frames(), "audio/mpeg"},
        {"one mp3 frame header alone", "\xFF\xFB\x90\x00", std::nullopt},
        {"woff2", "wOF2\0\1\0\0"s, "font/woff2"},
        {"truetype", "\0\1\0\0\0\x10"s, "font/ttf"},
        {"gzip", "\x1F\x8B\x08\0"s, "application/x-gzip"},
        {"zip", "PK\3\4\x14\0"s, "application/zip"},
        {"plain text", "body { color: red; }", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares two optionals, so the rows that expect no type go through the same check as the
        // others.
        EXPECT_EQ(sniff_mime_type(c.body), c.type);
    }
}

TEST(MimeType, SignatureFirstThenExtensionAndSvgByNameAlone) {
    const std::string page = "<!DOCTYPE html><title>x</title>";
    const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;
    // Holds no signature, so in the rows that use it the name alone decides.
    const std::string text = "function f() {}";
    struct Case {
        const char* name;
        std::string_view body;
        std::string_view file;
        std::string_view type;
    };
    // An unknown extension gives text/html: "archive.json.gz" is looked up as "gz", "APP.JS" as
    // "JS", and neither is known. A name without a dot is looked up whole, so "json" counts as an
    // extension. The last row shows that plain text found by its byte order mark does not settle
    // the type; the name still turns it into text/css.
    const Case cases[] = {
        {"html signature wins over .png", page, "missing.png", "text/html"},
        {"html signature wins over .css", page, "missing.css", "text/html"},
        {".svg is never sniffed", page, "missing.svg", "image/svg+xml"},
        {".svg even with a png body", png, "a.svg", "image/svg+xml"},
        {"png by signature alone", png, "apple-touch-icon.png", "image/png"},
        {"png name without signature", text, "x.png", "text/html"},
        {"js", text, "app.js", "text/javascript"},
        {"mjs", text, "app.mjs", "text/javascript"},
        {"styl", text, "a.styl", "text/css"},
        {"jsonld", text, "a.jsonld", "application/ld+json"},
        {"ico by name", text, "a.ico", "image/vnd.microsoft.icon"},
        {"txt", text, "notes.txt", "text/plain"},
        {"bin", text, "blob.bin", "application/octet-stream"},
        {"mp4 by name", text, "v.mp4", "video/mp4"},
        {"extension is case-sensitive", text, "APP.JS", "text/html"},
        {"last dot decides", text, "archive.json.gz", "text/html"},
        {"no dot: the whole name", text, "json", "application/json"},
        {"no extension", text, "about", "text/html"},
        {"bom text falls back to the name", "\xEF\xBB\xBFx", "a.css", "text/css"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mime_type_for(c.body, c.file), c.type);
    }
}

}  // namespace
}  // namespace tessaryn::assets
