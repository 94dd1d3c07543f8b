// The basic URL parser, written straight into the URL's serialisation.
// https://url.spec.whatwg.org/#concept-basic-url-parser
//
// The state machine follows the standard's states and their names. Where a state only collects
// code points into its buffer until a delimiter (authority, file host, query, fragment, a path
// segment), it scans ahead to the delimiter and writes the whole run at once; the pointer then
// continues from the delimiter exactly as it would have code point by code point. The components
// are appended to one output string in the order they are serialised, so the finished URL needs
// no separate serialising step.
#include <charconv>
#include <cstddef>

#include "base/ascii.h"
#include "url/byte_set.h"
#include "url/host.h"
#include "url/percent_encoding.h"
#include "url/url.h"

namespace tessaryn::url {
namespace {

constexpr ParseError missing_scheme{"relative URL without a base URL"};
constexpr ParseError host_missing{"URL has no host"};
constexpr ParseError port_invalid{"port is not a number"};
constexpr ParseError port_out_of_range{"port is out of range"};
constexpr ParseError input_too_long{"URL is too long"};

// Offsets are 32-bit; percent-encoding at most triples a byte, and a base adds its own length.
constexpr std::size_t max_input_length = std::size_t{1} << 28;

constexpr int eof = -1;

using detail::ByteSet;
// Where an authority, a file host or a path segment ends.
constexpr ByteSet special_delimiters("/?#\\");
constexpr ByteSet delimiters("/?#");
constexpr ByteSet tab_or_newline("\t\n\r");
constexpr ByteSet scheme_code_points =
    ByteSet("+-.").add_range('a', 'z').add_range('A', 'Z').add_range('0', '9');

bool is_ascii_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c) {
    return c >= '0' && c <= '9';
}
bool is_c0_control_or_space(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}
bool is_ascii_tab_or_newline(char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) {
        return false;
    }
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) {
    if (s.empty() || (s[0] != '.' && s[0] != '%')) {
        return false;
    }
    return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
    if (s.empty() || (s[0] != '.' && s[0] != '%')) {
        return false;
    }
    return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
           equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// https://url.spec.whatwg.org/#host-state: the first ':' outside brackets starts the port.
std::size_t find_port_colon(std::string_view host_and_port) {
    const std::size_t first_colon = host_and_port.find(':');
    // With no '[' before it, the first ':' is outside brackets.
    if (first_colon == std::string_view::npos ||
        host_and_port.substr(0, first_colon).find('[') == std::string_view::npos) {
        return first_colon;
    }
    bool inside_brackets = false;
    for (std::size_t i = 0; i < host_and_port.size(); ++i) {
        const char ch = host_and_port[i];
        if (ch == '[') {
            inside_brackets = true;
        } else if (ch == ']') {
            inside_brackets = false;
        } else if (ch == ':' && !inside_brackets) {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

class Parser {
  public:
    Parser(std::string_view input, const Url* base) : m_input(input), m_base(base) {}

    std::expected<Url, ParseError> run();

  private:
    enum class State {
        SchemeStart,
        Scheme,
        NoScheme,
        SpecialRelativeOrAuthority,
        PathOrAuthority,
        Relative,
        RelativeSlash,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Authority,
        File,
        FileSlash,
        FileHost,
        PathStart,
        Path,
        OpaquePath,
        Query,
        Fragment,
    };
    // The parts of the base URL that a relative URL takes over, each with all those before it.
    enum class BasePart { Scheme, Authority, Path, Query };
    using Step = std::expected<void, ParseError>;

    std::string_view clean(std::string_view input);
    Step run_state();

    Step scheme_start_state();
    Step scheme_state();
    Step no_scheme_state();
    Step special_relative_or_authority_state();
    Step path_or_authority_state();
    Step relative_state();
    Step relative_slash_state();
    Step special_authority_slashes_state();
    Step special_authority_ignore_slashes_state();
    Step authority_state();
    Step file_state();
    Step file_slash_state();
    Step file_host_state();
    Step path_start_state();
    Step path_state();
    Step opaque_path_state();
    Step query_state();
    Step fragment_state();

    int c() const;
    bool remaining_starts_with(char ch) const;
    std::string_view rest() const;  // the input from the pointer on
    std::size_t pointer() const { return static_cast<std::size_t>(m_pointer); }
    std::size_t find_authority_end(std::size_t from) const;
    bool is_special() const { return m_url.m_scheme_kind != Url::SchemeKind::NotSpecial; }
    detail::HostSyntax host_syntax() const {
        return is_special() ? detail::HostSyntax::Special : detail::HostSyntax::Opaque;
    }
    bool base_is_file() const {
        return m_base != nullptr && m_base->m_scheme_kind == Url::SchemeKind::File;
    }

    std::string& out() { return m_url.m_href; }
    std::uint32_t out_size() const { return static_cast<std::uint32_t>(m_url.m_href.size()); }
    void set_scheme(std::string_view scheme);
    void copy_base(BasePart last);
    void set_empty_host();
    Step append_credentials(std::string_view credentials);
    Step append_port(std::string_view digits);
    void begin_query();
    void clear_query();
    void begin_fragment();
    void finish_segment(bool ends_with_slash);
    void shorten_path();
    void finish();

    std::string m_cleaned;  // the input without tabs and newlines, only when it had some
    std::string_view m_input;
    std::ptrdiff_t m_pointer = 0;
    const Url* m_base;
    Url m_url;
    State m_state = State::SchemeStart;
    std::size_t m_segment_start = std::string::npos;  // the '/' of the path segment being written
};

// https://url.spec.whatwg.org/#concept-basic-url-parser, steps 1.2 to 3; input that is not UTF-8
// is first read as UTF-8 with replacement, as a scalar value string would be.
std::string_view Parser::clean(std::string_view input) {
    while (!input.empty() && is_c0_control_or_space(input.front())) {
        input.remove_prefix(1);
    }
    while (!input.empty() && is_c0_control_or_space(input.back())) {
        input.remove_suffix(1);
    }
    // One pass without early exit (which the compiler can vectorise) tells whether the slower
    // steps are needed at all: tabs and newlines are all at or below '\r'.
    unsigned char lowest = 0xFF;
    unsigned char any_bits = 0;
    for (char ch : input) {
        const auto byte = static_cast<unsigned char>(ch);
        lowest = byte < lowest ? byte : lowest;
        any_bits |= byte;
    }
    const bool low_bytes = lowest <= '\r';
    const bool high_bytes = (any_bits & 0x80) != 0;
    if (low_bytes && tab_or_newline.find_in(input) != input.size()) {
        m_cleaned.reserve(input.size());
        for (char ch : input) {
            if (!is_ascii_tab_or_newline(ch)) {
                m_cleaned += ch;
            }
        }
        input = m_cleaned;
    }
    if (high_bytes && !is_valid_utf8(input)) {
        m_cleaned = utf8_lossy(input);
        input = m_cleaned;
    }
    return input;
}

int Parser::c() const {
    if (m_pointer < 0 || pointer() >= m_input.size()) {
        return eof;
    }
    return static_cast<unsigned char>(m_input[pointer()]);
}

bool Parser::remaining_starts_with(char ch) const {
    return pointer() + 1 < m_input.size() && m_input[pointer() + 1] == ch;
}

std::string_view Parser::rest() const {
    return pointer() < m_input.size() ? m_input.substr(pointer()) : std::string_view{};
}

// The end of the authority (credentials, host and port) that starts at `from`.
std::size_t Parser::find_authority_end(std::size_t from) const {
    return (is_special() ? special_delimiters : delimiters).find_in(m_input, from);
}

std::expected<Url, ParseError> Parser::run() {
    if (m_input.size() > max_input_length ||
        (m_base != nullptr && m_base->m_href.size() > max_input_length * 3)) {
        return std::unexpected(input_too_long);
    }
    m_input = clean(m_input);
    out().reserve(m_input.size() + 8);
    // Run the state machine; after a run at the EOF code point the URL is complete.
    for (;;) {
        const Step step = run_state();
        if (!step) {
            return std::unexpected(step.error());
        }
        if (m_pointer >= 0 && pointer() >= m_input.size()) {
            break;
        }
        ++m_pointer;
    }
    finish();
    return std::move(m_url);
}

Parser::Step Parser::run_state() {
    switch (m_state) {
        case State::SchemeStart:
            return scheme_start_state();
        case State::Scheme:
            return scheme_state();
        case State::NoScheme:
            return no_scheme_state();
        case State::SpecialRelativeOrAuthority:
            return special_relative_or_authority_state();
        case State::PathOrAuthority:
            return path_or_authority_state();
        case State::Relative:
            return relative_state();
        case State::RelativeSlash:
            return relative_slash_state();
        case State::SpecialAuthoritySlashes:
            return special_authority_slashes_state();
        case State::SpecialAuthorityIgnoreSlashes:
            return special_authority_ignore_slashes_state();
        case State::Authority:
            return authority_state();
        case State::File:
            return file_state();
        case State::FileSlash:
            return file_slash_state();
        case State::FileHost:
            return file_host_state();
        case State::PathStart:
            return path_start_state();
        case State::Path:
            return path_state();
        case State::OpaquePath:
            return opaque_path_state();
        case State::Query:
            return query_state();
        case State::Fragment:
            return fragment_state();
    }
    return {};
}

// https://url.spec.whatwg.org/#scheme-start-state
Parser::Step Parser::scheme_start_state() {
    if (is_ascii_alpha(c())) {
        m_state = State::Scheme;
    } else {
        m_state = State::NoScheme;
        --m_pointer;
    }
    return {};
}

// https://url.spec.whatwg.org/#scheme-state
Parser::Step Parser::scheme_state() {
    // Scheme code points are collected; the run is taken at once.
    while (pointer() < m_input.size() && scheme_code_points.contains(m_input[pointer()])) {
        ++m_pointer;
    }
    const int ch = c();
    if (ch != ':') {
        // Not a scheme after all: start over as a relative URL.
        m_state = State::NoScheme;
        m_pointer = -1;
        return {};
    }
    set_scheme(m_input.substr(0, pointer()));
    if (m_url.m_scheme_kind == Url::SchemeKind::File) {
        m_state = State::File;
    } else if (is_special() && m_base != nullptr && m_base->scheme() == m_url.scheme()) {
        m_state = State::SpecialRelativeOrAuthority;
    } else if (is_special()) {
        m_state = State::SpecialAuthoritySlashes;
    } else if (remaining_starts_with('/')) {
        m_state = State::PathOrAuthority;
        ++m_pointer;
    } else {
        m_url.m_opaque_path = true;
        m_state = State::OpaquePath;
    }
    return {};
}

// https://url.spec.whatwg.org/#no-scheme-state
Parser::Step Parser::no_scheme_state() {
    if (m_base == nullptr || (m_base->m_opaque_path && c() != '#')) {
        return std::unexpected(missing_scheme);
    }
    if (m_base->m_opaque_path) {
        // Only a fragment can be added to a URL with an opaque path.
        copy_base(BasePart::Query);
        begin_fragment();
    } else if (!base_is_file()) {
        m_state = State::Relative;
        --m_pointer;
    } else {
        m_state = State::File;
        --m_pointer;
    }
    return {};
}

// https://url.spec.whatwg.org/#special-relative-or-authority-state
Parser::Step Parser::special_relative_or_authority_state() {
    if (c() == '/' && remaining_starts_with('/')) {
        m_state = State::SpecialAuthorityIgnoreSlashes;
        ++m_pointer;
    } else {
        m_state = State::Relative;
        --m_pointer;
    }
    return {};
}

// https://url.spec.whatwg.org/#path-or-authority-state
Parser::Step Parser::path_or_authority_state() {
    if (c() == '/') {
        m_state = State::Authority;
    } else {
        m_state = State::Path;
        --m_pointer;
    }
    return {};
}

// https://url.spec.whatwg.org/#relative-state
Parser::Step Parser::relative_state() {
    copy_base(BasePart::Scheme);
    const int ch = c();
    if (ch == '/' || (is_special() && ch == '\\')) {
        m_state = State::RelativeSlash;
        return {};
    }
    copy_base(BasePart::Query);
    if (ch == '?') {
        clear_query();
        begin_query();
    } else if (ch == '#') {
        begin_fragment();
    } else if (ch != eof) {
        clear_query();
        shorten_path();
        m_state = State::Path;
        --m_pointer;
    }
    return {};
}

// https://url.spec.whatwg.org/#relative-slash-state
Parser::Step Parser::relative_slash_state() {
    const int ch = c();
    if (is_special() && (ch == '/' || ch == '\\')) {
        m_state = State::SpecialAuthorityIgnoreSlashes;
    } else if (ch == '/') {
        m_state = State::Authority;
    } else {
        copy_base(BasePart::Authority);
        m_state = State::Path;
        --m_pointer;
    }
    return {};
}

// https://url.spec.whatwg.org/#special-authority-slashes-state
Parser::Step Parser::special_authority_slashes_state() {
    m_state = State::SpecialAuthorityIgnoreSlashes;
    if (c() == '/' && remaining_starts_with('/')) {
        ++m_pointer;
    } else {
        --m_pointer;
    }
    return {};
}

// https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
Parser::Step Parser::special_authority_ignore_slashes_state() {
    if (c() != '/' && c() != '\\') {
        m_state = State::Authority;
        --m_pointer;
    }
    return {};
}

// https://url.spec.whatwg.org/#authority-state together with the host and port states it hands
// over to: everything up to the last '@' of the authority is credentials, the rest host and port.
Parser::Step Parser::authority_state() {
    const std::size_t begin = pointer() <= m_input.size() ? pointer() : m_input.size();
    const std::size_t end = find_authority_end(begin);
    const std::string_view authority = m_input.substr(begin, end - begin);
    const std::size_t at_sign = authority.rfind('@');

    out() += "//";
    m_url.m_has_host = true;
    std::string_view host_and_port = authority;
    if (at_sign == std::string_view::npos) {
        m_url.m_username_end = out_size();
    } else {
        // An '@' with nothing after it: credentials without a host.
        if (at_sign + 1 == authority.size()) {
            return std::unexpected(host_missing);
        }
        if (const Step step = append_credentials(authority.substr(0, at_sign)); !step) {
            return step;
        }
        host_and_port = authority.substr(at_sign + 1);
    }
    m_url.m_host_start = out_size();

    const std::size_t colon = find_port_colon(host_and_port);
    const std::string_view host = host_and_port.substr(0, colon);
    if (host.empty() && (colon != std::string_view::npos || is_special())) {
        return std::unexpected(host_missing);
    }
    if (const auto parsed = detail::parse_host(host, host_syntax(), out()); !parsed) {
        return std::unexpected(parsed.error());
    }
    m_url.m_host_end = out_size();
    if (colon != std::string_view::npos) {
        if (const Step step = append_port(host_and_port.substr(colon + 1)); !step) {
            return step;
        }
    }
    m_url.m_path_start = out_size();
    m_state = State::PathStart;
    m_pointer = static_cast<std::ptrdiff_t>(end) - 1;
    return {};
}

// The credentials part of https://url.spec.whatwg.org/#authority-state: the first ':' separates
// username from password; every other code point, '@' included, is percent-encoded.
Parser::Step Parser::append_credentials(std::string_view credentials) {
    const std::size_t colon = credentials.find(':');
    const std::string_view username = credentials.substr(0, colon);
    const std::string_view password =
        colon == std::string_view::npos ? std::string_view{} : credentials.substr(colon + 1);
    append_percent_encoded(out(), username, EncodeSet::Userinfo);
    m_url.m_username_end = out_size();
    if (!password.empty()) {
        out() += ':';
        append_percent_encoded(out(), password, EncodeSet::Userinfo);
    }
    // Empty credentials are not serialised at all.
    if (out_size() != m_url.m_scheme_end + 3) {
        out() += '@';
    }
    return {};
}

// https://url.spec.whatwg.org/#port-state
Parser::Step Parser::append_port(std::string_view digits) {
    std::uint32_t port = 0;
    for (char ch : digits) {
        if (!is_ascii_digit(ch)) {
            return std::unexpected(port_invalid);
        }
        port = port * 10 + static_cast<std::uint32_t>(ch - '0');
        if (port > 0xFFFF) {
            return std::unexpected(port_out_of_range);
        }
    }
    if (digits.empty()) {
        return {};
    }
    const auto kind = m_url.m_scheme_kind;
    const bool is_default =
        (port == 80 && (kind == Url::SchemeKind::Http || kind == Url::SchemeKind::Ws)) ||
        (port == 443 && (kind == Url::SchemeKind::Https || kind == Url::SchemeKind::Wss)) ||
        (port == 21 && kind == Url::SchemeKind::Ftp);
    if (is_default) {
        return {};
    }
    char text[8];
    const auto result = std::to_chars(text, text + sizeof text, port);
    out() += ':';
    out().append(text, result.ptr);
    m_url.m_port = static_cast<std::uint16_t>(port);
    return {};
}

// https://url.spec.whatwg.org/#file-state
Parser::Step Parser::file_state() {
    if (out().empty()) {
        set_scheme("file");
    }
    set_empty_host();
    const int ch = c();
    if (ch == '/' || ch == '\\') {
        m_state = State::FileSlash;
        return {};
    }
    if (base_is_file()) {
        copy_base(BasePart::Query);
        if (ch == '?') {
            clear_query();
            begin_query();
        } else if (ch == '#') {
            begin_fragment();
        } else if (ch != eof) {
            clear_query();
            if (!starts_with_windows_drive_letter(rest())) {
                shorten_path();
            } else {
                out().resize(m_url.m_path_start);
            }
            m_state = State::Path;
            --m_pointer;
        }
        return {};
    }
    m_state = State::Path;
    --m_pointer;
    return {};
}

// https://url.spec.whatwg.org/#file-slash-state
Parser::Step Parser::file_slash_state() {
    const int ch = c();
    if (ch == '/' || ch == '\\') {
        m_state = State::FileHost;
        return {};
    }
    if (base_is_file()) {
        copy_base(BasePart::Authority);
        // The first segment of the base's path, when it is a drive letter, is kept.
        const std::string_view base_path =
            std::string_view(m_base->m_href)
                .substr(m_base->m_path_start, m_base->path_end() - m_base->m_path_start);
        const std::string_view first_segment =
            base_path.empty() ? base_path : base_path.substr(1, base_path.find('/', 1) - 1);
        if (!starts_with_windows_drive_letter(rest()) &&
            is_normalized_windows_drive_letter(first_segment)) {
            out() += '/';
            out() += first_segment;
        }
    }
    m_state = State::Path;
    --m_pointer;
    return {};
}

// https://url.spec.whatwg.org/#file-host-state
Parser::Step Parser::file_host_state() {
    const std::size_t begin = pointer() <= m_input.size() ? pointer() : m_input.size();
    const std::size_t end = special_delimiters.find_in(m_input, begin);
    const std::string_view buffer = m_input.substr(begin, end - begin);
    if (is_windows_drive_letter(buffer)) {
        // The drive letter is the first path segment, not a host: read it again as path.
        m_state = State::Path;
        --m_pointer;
        return {};
    }
    set_empty_host();
    if (!buffer.empty()) {
        if (const auto parsed = detail::parse_host(buffer, detail::HostSyntax::Special, out());
            !parsed) {
            return std::unexpected(parsed.error());
        }
        if (std::string_view(out()).substr(m_url.m_host_start) == "localhost") {
            out().resize(m_url.m_host_start);
        }
        m_url.m_host_end = out_size();
        m_url.m_path_start = out_size();
    }
    m_state = State::PathStart;
    m_pointer = static_cast<std::ptrdiff_t>(end) - 1;
    return {};
}

// https://url.spec.whatwg.org/#path-start-state
Parser::Step Parser::path_start_state() {
    const int ch = c();
    if (is_special()) {
        m_state = State::Path;
        if (ch != '/' && ch != '\\') {
            --m_pointer;
        }
    } else if (ch == '?') {
        begin_query();
    } else if (ch == '#') {
        begin_fragment();
    } else if (ch != eof) {
        m_state = State::Path;
        if (ch != '/') {
            --m_pointer;
        }
    }
    return {};
}

// https://url.spec.whatwg.org/#path-state; the segment being read is written to the output as it
// goes, after its '/', and judged when its delimiter comes.
Parser::Step Parser::path_state() {
    if (m_segment_start == std::string::npos) {
        m_segment_start = out().size();
        out() += '/';
    }
    const int ch = c();
    const bool slash = ch == '/' || (is_special() && ch == '\\');
    if (ch == eof || slash || ch == '?' || ch == '#') {
        finish_segment(slash);
        m_segment_start = std::string::npos;
        if (ch == '?') {
            begin_query();
        } else if (ch == '#') {
            begin_fragment();
        }
        return {};
    }
    // Take the run of ordinary code points up to the next delimiter at once.
    const std::size_t end = find_authority_end(pointer());
    append_percent_encoded(out(), m_input.substr(pointer(), end - pointer()), EncodeSet::Path);
    m_pointer = static_cast<std::ptrdiff_t>(end) - 1;
    return {};
}

// Steps 1.2 to 1.4 of the path state, for the segment after m_segment_start.
void Parser::finish_segment(bool ends_with_slash) {
    const std::string_view segment = std::string_view(out()).substr(m_segment_start + 1);
    if (is_double_dot_segment(segment)) {
        out().resize(m_segment_start);
        shorten_path();
        if (!ends_with_slash) {
            out() += '/';
        }
    } else if (is_single_dot_segment(segment)) {
        out().resize(m_segment_start);
        if (!ends_with_slash) {
            out() += '/';
        }
    } else if (m_url.m_scheme_kind == Url::SchemeKind::File &&
               m_segment_start == m_url.m_path_start && is_windows_drive_letter(segment)) {
        out()[m_segment_start + 2] = ':';
    }
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void Parser::shorten_path() {
    const std::string_view path = std::string_view(out()).substr(m_url.m_path_start);
    if (path.empty()) {
        return;
    }
    const std::size_t last_slash = path.rfind('/');
    if (m_url.m_scheme_kind == Url::SchemeKind::File && last_slash == 0 &&
        is_normalized_windows_drive_letter(path.substr(1))) {
        return;
    }
    out().resize(m_url.m_path_start + last_slash);
}

// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
Parser::Step Parser::opaque_path_state() {
    for (std::size_t i = m_pointer < 0 ? 0 : pointer(); i < m_input.size(); ++i) {
        const char ch = m_input[i];
        if (ch == '?' || ch == '#') {
            m_pointer = static_cast<std::ptrdiff_t>(i);
            ch == '?' ? begin_query() : begin_fragment();
            return {};
        }
        if (ch == ' ') {
            const bool before_query_or_fragment =
                i + 1 < m_input.size() && (m_input[i + 1] == '?' || m_input[i + 1] == '#');
            out() += before_query_or_fragment ? "%20" : " ";
        } else {
            append_percent_encoded(out(), std::string_view(&ch, 1), EncodeSet::C0Control);
        }
    }
    m_pointer = static_cast<std::ptrdiff_t>(m_input.size());
    return {};
}

// https://url.spec.whatwg.org/#query-state (UTF-8 is the only encoding, so the buffer can be
// encoded as it is read).
Parser::Step Parser::query_state() {
    const std::size_t begin = pointer() <= m_input.size() ? pointer() : m_input.size();
    std::size_t end = m_input.find('#', begin);
    if (end == std::string_view::npos) {
        end = m_input.size();
    }
    append_percent_encoded(out(), m_input.substr(begin, end - begin),
                           is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
    m_pointer = static_cast<std::ptrdiff_t>(end);
    if (end < m_input.size()) {
        begin_fragment();
    }
    return {};
}

// https://url.spec.whatwg.org/#fragment-state
Parser::Step Parser::fragment_state() {
    const std::size_t begin = pointer() <= m_input.size() ? pointer() : m_input.size();
    append_percent_encoded(out(), m_input.substr(begin), EncodeSet::Fragment);
    m_pointer = static_cast<std::ptrdiff_t>(m_input.size());
    return {};
}

void Parser::set_scheme(std::string_view scheme) {
    out().clear();
    append_ascii_lowercase(scheme, out());
    const std::string_view lowered = out();
    using Kind = Url::SchemeKind;
    Kind kind = Kind::NotSpecial;
    if (lowered == "http") {
        kind = Kind::Http;
    } else if (lowered == "https") {
        kind = Kind::Https;
    } else if (lowered == "ws") {
        kind = Kind::Ws;
    } else if (lowered == "wss") {
        kind = Kind::Wss;
    } else if (lowered == "ftp") {
        kind = Kind::Ftp;
    } else if (lowered == "file") {
        kind = Kind::File;
    }
    m_url.m_scheme_kind = kind;
    m_url.m_scheme_end = out_size();
    out() += ':';
    const std::uint32_t after = out_size();
    m_url.m_username_end = m_url.m_host_start = m_url.m_host_end = m_url.m_path_start = after;
    m_url.m_has_host = false;
    m_url.m_port.reset();
}

// Makes the URL the base's components up to and including `last`, without fragment. Offsets carry
// over as they are, since the scheme, and so every position before the path, is the base's.
void Parser::copy_base(BasePart last) {
    const Url& base = *m_base;
    const std::string_view href = base.m_href;
    m_url.m_scheme_kind = base.m_scheme_kind;
    m_url.m_scheme_end = base.m_scheme_end;
    m_url.m_query_start = Url::npos;
    m_url.m_fragment_start = Url::npos;
    m_url.m_opaque_path = false;
    if (last == BasePart::Scheme) {
        set_scheme(href.substr(0, base.m_scheme_end));
        return;
    }
    // A "/." before the path belongs to the serialisation, not the path; finish() adds it again
    // when the path still needs it.
    out().assign(href.substr(0, base.authority_end()));
    m_url.m_has_host = base.m_has_host;
    m_url.m_username_end = base.m_username_end;
    m_url.m_host_start = base.m_host_start;
    m_url.m_host_end = base.m_host_end;
    m_url.m_port = base.m_port;
    m_url.m_path_start = out_size();
    if (last == BasePart::Authority) {
        return;
    }
    out().append(href.substr(base.m_path_start, base.path_end() - base.m_path_start));
    m_url.m_opaque_path = base.m_opaque_path;
    if (last == BasePart::Path || base.m_query_start == Url::npos) {
        return;
    }
    m_url.m_query_start = out_size();
    out().append(href.substr(base.m_query_start, base.query_end() - base.m_query_start));
}

void Parser::set_empty_host() {
    out().resize(m_url.m_scheme_end + 1);
    out() += "//";
    m_url.m_has_host = true;
    m_url.m_port.reset();
    m_url.m_username_end = m_url.m_host_start = m_url.m_host_end = m_url.m_path_start = out_size();
}

void Parser::begin_query() {
    m_url.m_query_start = out_size();
    out() += '?';
    m_state = State::Query;
}

void Parser::clear_query() {
    if (m_url.m_query_start != Url::npos) {
        out().resize(m_url.m_query_start);
        m_url.m_query_start = Url::npos;
    }
}

void Parser::begin_fragment() {
    m_url.m_fragment_start = out_size();
    out() += '#';
    m_state = State::Fragment;
}

// https://url.spec.whatwg.org/#url-serializing step 3: a null host and a path whose first segment
// is empty would read back as a host, so the path is preceded by "/.".
void Parser::finish() {
    if (m_url.m_has_host || m_url.m_opaque_path) {
        return;
    }
    if (std::string_view(out()).substr(m_url.m_path_start, 2) != "//") {
        return;
    }
    out().insert(m_url.m_path_start, "/.");
    m_url.m_path_start += 2;
    if (m_url.m_query_start != Url::npos) {
        m_url.m_query_start += 2;
    }
    if (m_url.m_fragment_start != Url::npos) {
        m_url.m_fragment_start += 2;
    }
}

std::expected<Url, ParseError> parse(std::string_view input, const Url* base) {
    return Parser(input, base).run();
}

}  // namespace tessaryn::url
