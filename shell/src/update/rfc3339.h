// Date-time texts of RFC 3339 section 5.6, https://www.rfc-editor.org/rfc/rfc3339#section-5.6
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tessaryn::update {

// A calendar date and time of day with the UTC offset it was written with.
struct DateTime {
    int year = 0;   // 0000 to 9999
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to the month's length
    int hour = 0;
    int minute = 0;
    int second = 0;                // 60 only for a leap second, which lies at 23:59 UTC
    std::uint32_t nanosecond = 0;  // digits beyond the ninth are dropped
    int offset_minutes = 0;        // local time minus UTC; "Z" and "-00:00" are 0

    bool operator==(const DateTime&) const = default;
};

// Parses the complete text as an RFC 3339 "date-time". "T" and "Z" may be written in lower case
// (section 5.6, NOTE).
std::expected<DateTime, std::string> parse_rfc3339(std::string_view text);

// The text form used in diagnostics: "YYYY-MM-DDThh:mm:ss[.fraction](Z|+hh:mm|-hh:mm)".
std::string format_rfc3339(const DateTime& value);

}  // namespace tessaryn::update
