#include "runtime/scheme_response_headers.h"

#include <algorithm>
#include <iterator>

#include "base/ascii.h"

namespace tessaryn::runtime {

namespace {

bool holds_any_of(std::string_view text, std::string_view characters) {
    return text.find_first_of(characters) != std::string_view::npos;
}

constexpr std::string_view nul{"\0", 1};

// libsoup's own rule for soup_message_headers_append, which refuses (with a critical warning)
// what fails it; NUL added, since the name and value are handed over as C strings.
bool is_acceptable_header(const Header& header) {
    return !header.name.empty() && !holds_any_of(header.name, " \t\r\n:") &&
           !holds_any_of(header.name, nul) && !holds_any_of(header.value, "\r\n") &&
           !holds_any_of(header.value, nul);
}

std::optional<std::string> content_type_of(const std::vector<Header>& headers) {
    for (const auto& header : headers) {
        if (equals_ignoring_ascii_case(header.name, "Content-Type")) {
            if (is_visible_ascii_text(header.value)) {
                return header.value;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

EngineResponseHeaders engine_response_headers(const std::vector<Header>& headers) {
    EngineResponseHeaders answer{.content_type = content_type_of(headers), .headers = {}};
    std::ranges::copy_if(headers, std::back_inserter(answer.headers), is_acceptable_header);
    return answer;
}

}  // namespace tessaryn::runtime
