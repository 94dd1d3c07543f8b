// Host parsing and serialising of the URL Standard (internal to the url component).
// https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "url/url.h"

namespace tessaryn::url::detail {

enum class HostKind : std::uint8_t { Domain, Ipv4, Ipv6, Opaque, Empty };

// Hosts of special URLs are domains or IP addresses; those of other URLs are opaque.
enum class HostSyntax : std::uint8_t { Special, Opaque };

// The host parser: parses `input` and appends the host's serialisation to `out`. On failure
// `out` may hold a partial host; the caller discards it with the whole URL.
// https://url.spec.whatwg.org/#concept-host-parser
std::expected<HostKind, ParseError> parse_host(std::string_view input, HostSyntax syntax,
                                               std::string& out);

// Unicode ToASCII (UTS #46) with the flags of the URL Standard's "domain parser ToASCII" for
// beStrict false, through ICU. Appends the ASCII form of the UTF-8 `domain` to `out`; false when
// ToASCII records an error that those flags do not waive.
// https://url.spec.whatwg.org/#concept-domain-to-ascii
bool append_unicode_to_ascii(std::string_view domain, std::string& out);

}  // namespace tessaryn::url::detail
