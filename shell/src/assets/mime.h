// The MIME type of an asset: content signatures first, then the name's extension.
#pragma once

#include <optional>
#include <string_view>

namespace tessaryn::assets {

// The type that the body's first bytes identify by a well-known signature: the scriptable
// (HTML, XML, PDF), image, audio, video, font and archive patterns of the MIME Sniffing Standard
// and a few common ones more. std::nullopt when no signature matches.
std::optional<std::string_view> sniff_mime_type(std::string_view body);

// The type from the text after the name's last "." (the whole name when it has none);
// "text/html" for any extension the table does not know.
std::string_view mime_type_from_extension(std::string_view name);

// The asset's type: the sniffed type unless it is "text/plain" or the name ends with ".svg"
// (an SVG file is XML text and would be sniffed as such); otherwise by extension.
std::string_view mime_type_for(std::string_view body, std::string_view name);

}  // namespace tessaryn::assets
