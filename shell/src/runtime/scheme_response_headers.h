// Which headers of a scheme answer the web engine is given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/command.h"

namespace tessaryn::runtime {

// What to set on the engine's response for a SchemeResponse's headers.
struct EngineResponseHeaders {
    // The response's MIME type: the value of the first Content-Type header (name compared
    // without regard to ASCII case) when it is visible ASCII text; none when that value is not,
    // or when there is no such header. Later Content-Type headers are never looked at.
    std::optional<std::string> content_type;
    // The headers for the engine's header list, in their order, duplicates kept: every header
    // except those the HTTP library refuses, a name that is empty or holds a space, tab, CR, LF
    // or ':', or a value that holds CR or LF. A name or value holding NUL is left out too, since
    // the library would read only the text before it.
    std::vector<Header> headers;

    bool operator==(const EngineResponseHeaders&) const = default;
};

EngineResponseHeaders engine_response_headers(const std::vector<Header>& headers);

}  // namespace tessaryn::runtime
