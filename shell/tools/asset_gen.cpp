// Build-time generator of the tables that assets/embedded.h declares.
//
//   asset_gen pages --host <site app host> --output <file.cpp> <page file>...
//       Fills the site application host into the HTML pages, computes the CSP hash source of every
//       inline script (after the host is filled in, so the digest follows the setting),
//       compresses every page with Brotli and writes the perfect-hash table of them.
//   asset_gen icon --output <file.cpp> <32x32 PNG>
//       Decodes the window icon into 32 x 32 RGBA pixels, rows top to bottom.
//
// An output file is replaced only when its text changes, so a rebuild after no change compiles
// nothing.
#include <brotli/encode.h>
#include <glib.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "assets/key_hash.h"

namespace {

namespace fs = std::filesystem;
using tessaryn::assets::find_perfect_hash_seed;
using tessaryn::assets::key_hash;
using tessaryn::assets::slot_count_for;

// Stands for the site application host in the page files.
constexpr std::string_view host_placeholder = "__TESSARYN_SITE_APP_HOST__";
constexpr int icon_side = 32;

struct Page {
    std::string key;                         // "/" + file name
    std::string bytes;                       // after the host is filled in
    std::vector<std::string> script_hashes;  // CSP hash sources, in page order
    std::string compressed;
};

std::expected<std::string, std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected("cannot read " + path.string());
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `text` to `path` unless the file already holds exactly that text.
std::expected<void, std::string> write_if_changed(const fs::path& path, const std::string& text) {
    if (auto current = read_file(path); current && *current == text) {
        return {};
    }
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            return std::unexpected("cannot write " + temporary.string());
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        return std::unexpected("cannot replace " + path.string() + ": " + error.message());
    }
    return {};
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return lower;
}

// The engine hashes a script's text after the HTML parser has turned CR LF and lone CR into LF.
std::string normalise_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The texts of the page's inline scripts (script elements without a src attribute).
std::expected<std::vector<std::string>, std::string> inline_scripts(std::string_view html) {
    const std::string lower = lower_ascii(html);
    std::vector<std::string> scripts;
    std::size_t at = 0;
    while ((at = lower.find("<script", at)) != std::string::npos) {
        const std::size_t tag_end = lower.find('>', at);
        if (tag_end == std::string::npos) {
            return std::unexpected("unterminated <script> tag");
        }
        const std::string_view tag = std::string_view(lower).substr(at, tag_end - at);
        const std::size_t content_end = lower.find("</script", tag_end);
        if (content_end == std::string::npos) {
            return std::unexpected("<script> without </script>");
        }
        const char after_name = lower[at + 7];
        const bool is_script_tag = after_name == '>' || after_name == ' ' || after_name == '\t' ||
                                   after_name == '\n' || after_name == '\r' || after_name == '/';
        if (is_script_tag && tag.find(" src=") == std::string_view::npos) {
            scripts.push_back(std::string(html.substr(tag_end + 1, content_end - tag_end - 1)));
        }
        at = content_end;
    }
    return scripts;
}

// CSP hash-source form: a quote, "sha256-", the Base64 digest, a quote.
// https://www.w3.org/TR/CSP3/#grammardef-hash-source
std::string sha256_hash_source(std::string_view text) {
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(
        g_checksum_new(G_CHECKSUM_SHA256), &g_checksum_free);
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(text.data()),
                      static_cast<gssize>(text.size()));
    guint8 digest[32];
    gsize digest_length = sizeof digest;
    g_checksum_get_digest(checksum.get(), digest, &digest_length);
    std::unique_ptr<gchar, decltype(&g_free)> base64(g_base64_encode(digest, digest_length),
                                                     &g_free);
    return "'sha256-" + std::string(base64.get()) + "'";
}

std::expected<std::string, std::string> brotli_compress(std::string_view bytes, bool is_text) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    std::size_t out_size = out.size();
    const bool ok = BrotliEncoderCompress(
        BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, is_text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
        bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()), &out_size,
        reinterpret_cast<std::uint8_t*>(out.data()));
    if (!ok) {
        return std::unexpected("Brotli compression failed");
    }
    out.resize(out_size);
    return out;
}

std::expected<Page, std::string> load_page(const fs::path& path, std::string_view host) {
    auto bytes = read_file(path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    Page page;
    page.key = "/" + path.filename().string();
    const bool is_html = path.extension() == ".html";
    const bool is_text = is_html || path.extension() == ".svg";
    page.bytes = is_html ? replace_all(std::move(*bytes), host_placeholder, host) : *bytes;
    if (is_html) {
        auto scripts = inline_scripts(page.bytes);
        if (!scripts) {
            return std::unexpected(path.string() + ": " + scripts.error());
        }
        for (const std::string& script : *scripts) {
            page.script_hashes.push_back(sha256_hash_source(normalise_newlines(script)));
        }
    }
    auto compressed = brotli_compress(page.bytes, is_text);
    if (!compressed) {
        return std::unexpected(path.string() + ": " + compressed.error());
    }
    page.compressed = std::move(*compressed);
    return page;
}

std::string identifier_for(std::size_t index) {
    return "page_" + std::to_string(index);
}

std::string cpp_string_literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out + "\"";
}

// `declaration` is the array's declaration up to " = {".
void append_byte_array(std::ostringstream& out, std::string_view declaration,
                       std::span<const std::uint8_t> bytes) {
    out << declaration << " = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(bytes[i]) << ",";
    }
    out << "\n};\n";
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string page_table_source(const std::vector<Page>& pages, std::size_t slot_count,
                              std::uint32_t seed) {
    std::ostringstream out;
    out << "// Generated by shell/tools/asset_gen.cpp from the frontend directory; do not edit.\n"
           "#include <cstdint>\n\n#include \"assets/embedded.h\"\n\n"
           "namespace tessaryn::assets::generated {\n\nnamespace {\n\n";
    std::vector<std::string> slots(slot_count, "{}");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const Page& page = pages[i];
        const std::string name = identifier_for(i);
        out << "// " << page.key << ": " << page.bytes.size() << " bytes, "
            << page.compressed.size() << " compressed\n";
        append_byte_array(out, "constexpr std::uint8_t " + name + "[]", as_bytes(page.compressed));
        std::string hashes = "{}";
        if (!page.script_hashes.empty()) {
            out << "constexpr HashSource " << name << "_hashes[] = {\n";
            for (const std::string& hash : page.script_hashes) {
                out << "    {HashKind::Script, " << cpp_string_literal(hash) << "},\n";
            }
            out << "};\n";
            hashes = name + "_hashes";
        }
        out << "\n";
        const std::size_t slot = key_hash(page.key, seed) & (slot_count - 1);
        slots[slot] = "{" + cpp_string_literal(page.key) + ", " + name + ", " + hashes + "}";
    }
    out << "constexpr EmbeddedAsset slots[] = {\n";
    for (const std::string& slot : slots) {
        out << "    " << slot << ",\n";
    }
    out << "};\n\n}  // namespace\n\nconst EmbeddedTable page_table = {slots, " << seed
        << "u};\n\n}  // namespace tessaryn::assets::generated\n";
    return out.str();
}

std::expected<std::string, std::string> generate_pages(std::string_view host,
                                                       std::span<const std::string> files) {
    std::vector<Page> pages;
    for (const std::string& file : files) {
        auto page = load_page(file, host);
        if (!page) {
            return std::unexpected(page.error());
        }
        pages.push_back(std::move(*page));
    }
    const std::size_t slot_count = slot_count_for(pages.size());
    std::vector<std::string_view> keys;
    for (const Page& page : pages) {
        keys.push_back(page.key);
    }
    const auto seed = find_perfect_hash_seed(keys, slot_count);
    if (!seed) {
        return std::unexpected(std::string("no perfect-hash seed found"));
    }
    return page_table_source(pages, slot_count, *seed);
}

// Reads the PNG as 8-bit RGBA with libpng's simplified API.
std::expected<std::vector<std::uint8_t>, std::string> decode_icon(const std::string& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        return std::unexpected(file + ": " + image.message);
    }
    if (image.width != icon_side || image.height != icon_side) {
        png_image_free(&image);
        return std::unexpected(file + ": the window icon must be 32 x 32 pixels");
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        return std::unexpected(file + ": " + image.message);
    }
    return pixels;
}

std::expected<std::string, std::string> generate_icon(const std::string& file) {
    auto pixels = decode_icon(file);
    if (!pixels) {
        return std::unexpected(pixels.error());
    }
    std::ostringstream out;
    out << "// Generated by shell/tools/asset_gen.cpp from " << fs::path(file).filename().string()
        << "; do not edit.\n#include <cstdint>\n\n#include \"assets/embedded.h\"\n\n"
           "namespace tessaryn::assets::generated {\n\n";
    append_byte_array(out, "const std::uint8_t window_icon_rgba[32 * 32 * 4]", *pixels);
    out << "\n}  // namespace tessaryn::assets::generated\n";
    return out.str();
}

struct Arguments {
    std::string command;
    std::string host;
    std::string output;
    std::vector<std::string> inputs;
};

std::expected<Arguments, std::string> parse_arguments(std::span<char*> argv) {
    if (argv.size() < 2) {
        return std::unexpected("usage: asset_gen pages|icon [--host H] --output FILE INPUT...");
    }
    Arguments arguments;
    arguments.command = argv[1];
    for (std::size_t i = 2; i < argv.size(); ++i) {
        const std::string_view argument = argv[i];
        if ((argument == "--host" || argument == "--output") && i + 1 < argv.size()) {
            (argument == "--host" ? arguments.host : arguments.output) = argv[++i];
        } else {
            arguments.inputs.emplace_back(argument);
        }
    }
    if (arguments.output.empty() || arguments.inputs.empty()) {
        return std::unexpected("an --output file and at least one input are required");
    }
    return arguments;
}

std::expected<void, std::string> run(std::span<char*> argv) {
    auto arguments = parse_arguments(argv);
    if (!arguments) {
        return std::unexpected(arguments.error());
    }
    std::expected<std::string, std::string> text;
    if (arguments->command == "pages" && !arguments->host.empty()) {
        text = generate_pages(arguments->host, arguments->inputs);
    } else if (arguments->command == "icon" && arguments->inputs.size() == 1) {
        text = generate_icon(arguments->inputs.front());
    } else {
        return std::unexpected("unknown command or missing --host: " + arguments->command);
    }
    if (!text) {
        return std::unexpected(text.error());
    }
    return write_if_changed(arguments->output, *text);
}

}  // namespace

int main(int argc, char** argv) {
    auto result = run(std::span<char*>(argv, static_cast<std::size_t>(argc)));
    if (!result) {
        std::fprintf(stderr, "asset_gen: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
