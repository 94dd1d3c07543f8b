/*
 * Parses and prints RFC 3339 date-times. The parser walks the text once with a Reader that
 * remembers its first failure, so the grammar is written as a plain sequence of reads and the
 * error is looked at only at the end. Because failed reads return harmless in-range values, the
 * calendar and leap second checks between them can run regardless. Printing goes the other way and
 * shortens the fraction and a zero offset.
 */
#include "update/rfc3339.h"

#include <cstdio>
#include <optional>

namespace tessaryn::update {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Changes ASCII letters only and does not depend on the locale.
char to_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// By these rules 2000 and 2024 are leap years, while 1900 and 2023 are not.
bool is_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table. Reader::number ensures this even after a
// failure by returning its lower bound, 1.
int days_in_month(int year, int month) {
    static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
}

// Reads the text left to right. The first failure is kept and every later read does nothing, so
// the parser states the grammar in sequence and checks for an error once.
class Reader {
  public:
    explicit Reader(std::string_view text) : m_rest(text) {}

    const std::optional<std::string>& error() const { return m_error; }

    // Later messages are dropped, so the reported error is the one nearest the start of the text,
    // not a consequence of it.
    void fail(std::string message) {
        if (!m_error) {
            m_error = std::move(message);
        }
    }

    // `count` digits forming a number in [low, high].
    int number(std::size_t count, const char* element, int low, int high) {
        if (m_error) {
            return low;
        }
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // The digit count is exact: "7" is refused as a two-digit month, and nothing is
            // consumed on this path.
            if (i >= m_rest.size() || !is_digit(m_rest[i])) {
                fail("expected " + std::to_string(count) + " digits for the " + element);
                return low;
            }
            value = value * 10 + (m_rest[i] - '0');
        }
        m_rest.remove_prefix(count);
        if (value < low || value > high) {
            fail(std::string("the ") + element + " " + std::to_string(value) + " is out of range");
            return low;
        }
        return value;
    }

    // One character of `choices` (upper-case letters also match their lower case), or 0.
    char one_of(std::string_view choices, const char* element) {
        if (m_error) {
            return 0;
        }
        // Only the input is raised to upper case, so letters in `choices` must be upper case to
        // match.
        if (!m_rest.empty() && choices.find(to_upper(m_rest[0])) != std::string_view::npos) {
            const char c = to_upper(m_rest[0]);
            m_rest.remove_prefix(1);
            return c;
        }
        fail(std::string("expected ") + element);
        return 0;
    }

    // For optional parts: a missing character is no failure, unlike in one_of().
    bool skip(char c) {
        if (!m_error && m_rest.starts_with(c)) {
            m_rest.remove_prefix(1);
            return true;
        }
        return false;
    }

    // 1*DIGIT after the decimal point, as nanoseconds; digits past the ninth are dropped.
    std::uint32_t fraction() {
        // The digits are read as an integer and then scaled to nine places: ".5" gives 5,
        // multiplied by ten eight times to 500000000. Nine digits reach at most 999999999, which
        // fits 32 bits. No error test is needed at the start, since the caller comes here only
        // after skip() succeeded.
        std::uint32_t nanoseconds = 0;
        std::size_t count = 0;
        while (count < m_rest.size() && is_digit(m_rest[count])) {
            if (count < 9) {
                nanoseconds = nanoseconds * 10 + static_cast<std::uint32_t>(m_rest[count] - '0');
            }
            ++count;
        }
        if (count == 0) {
            fail("expected a digit after the decimal point");
            return 0;
        }
        for (std::size_t i = count; i < 9; ++i) {
            nanoseconds *= 10;
        }
        m_rest.remove_prefix(count);
        return nanoseconds;
    }

    void expect_end() {
        if (!m_error && !m_rest.empty()) {
            fail("unexpected text after the date and time");
        }
    }

  private:
    std::string_view m_rest;
    std::optional<std::string> m_error;
};

}  // namespace

std::expected<DateTime, std::string> parse_rfc3339(std::string_view text) {
    Reader reader(text);
    DateTime value;
    // full-date = date-fullyear "-" date-month "-" date-mday
    value.year = reader.number(4, "year", 0, 9999);
    reader.one_of("-", "'-' after the year");
    value.month = reader.number(2, "month", 1, 12);
    reader.one_of("-", "'-' after the month");
    value.day = reader.number(2, "day", 1, 31);
    // The range 1 to 31 alone would let 2023-02-29 through; here 29 exceeds 28 and fails.
    if (value.day > days_in_month(value.year, value.month)) {
        reader.fail("the day " + std::to_string(value.day) + " does not exist in the month");
    }
    reader.one_of("T", "'T' between the date and the time");
    // partial-time = time-hour ":" time-minute ":" time-second [time-secfrac]
    value.hour = reader.number(2, "hour", 0, 23);
    reader.one_of(":", "':' after the hour");
    value.minute = reader.number(2, "minute", 0, 59);
    reader.one_of(":", "':' after the minute");
    value.second = reader.number(2, "second", 0, 60);
    if (reader.skip('.')) {
        value.nanosecond = reader.fraction();
    }
    // time-offset = "Z" / ("+" / "-") time-hour ":" time-minute
    const char sign = reader.one_of("Z+-", "a UTC offset ('Z', '+hh:mm' or '-hh:mm')");
    // 'Z' and the 0 of a failed read both leave the offset at zero. For "-05:30" the result is -(5
    // * 60 + 30) = -330.
    if (sign == '+' || sign == '-') {
        const int hours = reader.number(2, "offset hour", 0, 23);
        reader.one_of(":", "':' in the UTC offset");
        const int minutes = reader.number(2, "offset minute", 0, 59);
        value.offset_minutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
    }
    reader.expect_end();
    // Leap seconds are inserted at the end of a UTC day only (section 5.7).
    if (value.second == 60) {
        // Subtracting the offset turns local time into UTC, which may fall on a neighbouring day.
        // 05:29:60+05:30 gives 329 - 330 = -1; % keeps the minus sign, so 1440 is added and the
        // remainder taken again, giving 1439, that is 23:59.
        const int utc_minute_of_day =
            ((value.hour * 60 + value.minute - value.offset_minutes) % 1440 + 1440) % 1440;
        if (utc_minute_of_day != 23 * 60 + 59) {
            reader.fail("a leap second must fall on 23:59:60 UTC");
        }
    }
    if (reader.error()) {
        return std::unexpected(*reader.error());
    }
    return value;
}

std::string format_rfc3339(const DateTime& value) {
    char buffer[64];
    int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", value.year,
                               value.month, value.day, value.hour, value.minute, value.second);
    std::string text(buffer, static_cast<std::size_t>(length));
    if (value.nanosecond != 0) {
        length = std::snprintf(buffer, sizeof buffer, ".%09u", value.nanosecond);
        std::string fraction(buffer, static_cast<std::size_t>(length));
        // 500000000 is printed as ".500000000" and cut to ".5". As the value is not zero, a digit
        // always remains after the point.
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += fraction;
    }
    if (value.offset_minutes == 0) {
        return text + "Z";
    }
    // The sign is printed once, so hours and minutes come from the absolute value: -330 gives 5
    // and 30, hence "-05:30".
    const int magnitude = value.offset_minutes < 0 ? -value.offset_minutes : value.offset_minutes;
    length = std::snprintf(buffer, sizeof buffer, "%c%02d:%02d",
                           value.offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text + std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace tessaryn::update
