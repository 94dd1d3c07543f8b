/*
 * Checks the text of one log line: date, time, target and level in brackets, then the message and
 * a single line feed. The table covers stamps and awkward texts, with moments built from calendar
 * fields by a small helper. A separate test changes the process's time zone for a while to show
 * that the stamp stays in UTC.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "logging/log_facility.h"
#include "support/print_to.h"

namespace tessaryn::logging {
namespace {

using test::PrintTo;

using namespace std::chrono;
using namespace std::chrono_literals;

sys_time<milliseconds> at(int y, unsigned mo, unsigned d, hours h, minutes mi, seconds s,
                          milliseconds ms = 0ms) {
    return sys_days{year{y} / mo / d} + h + mi + s + ms;
}

// The views do not own their text, so rows must be built from string literals, which live as long
// as the program.
struct LineCase {
    const char* name;
    sys_time<milliseconds> when;
    Level level;
    std::string_view target;
    std::string_view message;
    std::string_view expected;
};

class LineFormat : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineFormat, WritesOneStampedLine) {
    const LineCase& c = GetParam();
    EXPECT_EQ(
        format_line(time_point_cast<system_clock::duration>(c.when), c.level, c.target, c.message),
        c.expected);
}

// The time is rounded down, not towards zero: 500 ms before the epoch is 23:59:59 on the last day
// of 1969, where rounding towards zero would give midnight of 1970. Line feeds inside a message or
// target are escaped, so the only real one ends the line.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineFormat,
    ::testing::Values(
        LineCase{"Example", at(2025, 3, 7, 9h, 4min, 5s), Level::Info, "tessaryn_lib",
                 "güncelleme yok", "[2025-03-07][09:04:05][tessaryn_lib][INFO] güncelleme yok\n"},
        LineCase{"EveryFieldBelowTen", at(2001, 2, 3, 4h, 5min, 6s), Level::Warn, "t", "m",
                 "[2001-02-03][04:05:06][t][WARN] m\n"},
        LineCase{"FractionDroppedNotRounded", at(1999, 12, 31, 23h, 59min, 59s, 999ms),
                 Level::Error, "t", "m", "[1999-12-31][23:59:59][t][ERROR] m\n"},
        LineCase{"Midnight", at(2000, 1, 1, 0h, 0min, 0s), Level::Debug, "t", "m",
                 "[2000-01-01][00:00:00][t][DEBUG] m\n"},
        LineCase{"BeforeTheEpoch", at(1969, 12, 31, 23h, 59min, 59s, 500ms), Level::Trace, "t", "m",
                 "[1969-12-31][23:59:59][t][TRACE] m\n"},
        LineCase{"MultiLineMessageStaysOneLine", at(2025, 3, 7, 9h, 4min, 5s), Level::Info, "t",
                 "first\nsecond\n", "[2025-03-07][09:04:05][t][INFO] first\\nsecond\\n\n"},
        LineCase{"TargetStaysOneLineToo", at(2025, 3, 7, 9h, 4min, 5s), Level::Info, "a]\n[b", "m",
                 "[2025-03-07][09:04:05][a]\\n[b][INFO] m\n"},
        LineCase{"EmptyMessage", at(2025, 3, 7, 9h, 4min, 5s), Level::Info, "t", "",
                 "[2025-03-07][09:04:05][t][INFO] \n"},
        LineCase{"MessageIsNotAFormat", at(2025, 3, 7, 9h, 4min, 5s), Level::Info, "%s",
                 "%n %s [x] \\ \"", "[2025-03-07][09:04:05][%s][INFO] %n %s [x] \\ \"\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// Restores TZ when the test ends.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            // The text is copied because the setenv below may invalidate the pointer from getenv.
            m_old = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_old) {
            setenv("TZ", m_old->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    // Empty when TZ was not set at all, which the destructor must restore with unsetenv and not
    // with an empty value.
    std::optional<std::string> m_old;
};

TEST(LineFormatTimeZone, StampIsUtcWhateverTzSays) {
    // Late enough that a local stamp would show: at UTC+14 it is already 13:30 on 8 March, at
    // UTC-11 it is 12:30.
    const auto when = time_point_cast<system_clock::duration>(at(2025, 3, 7, 23h, 30min, 0s));
    // POSIX zone strings, so no time zone database is needed: UTC+14 and UTC-11.
    for (const char* zone : {"XST-14", "YST11", "UTC0"}) {
        ScopedTimeZone scoped(zone);
        EXPECT_EQ(format_line(when, Level::Info, "t", "m"), "[2025-03-07][23:30:00][t][INFO] m\n")
            << "TZ=" << zone;
    }
}

}  // namespace
}  // namespace tessaryn::logging
