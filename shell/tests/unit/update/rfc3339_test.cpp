/*
 * Checks the RFC 3339 reader and writer against two tables of date-times. Texts that must be read
 * go through parse_rfc3339 and are compared with an expected DateTime, then the parsed value goes
 * through format_rfc3339 and is compared with one canonical spelling. Texts that must be refused
 * only have to yield an error that is not empty. The tests share no state, so a new case is a new
 * row in the matching table.
 */
#include "update/rfc3339.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/print_to.h"

namespace tessaryn::update {
namespace {

using test::PrintTo;

struct ValidCase {
    const char* name;
    const char* text;
    // Year, month, day, hour, minute, second, nanoseconds and offset in minutes, in that order:
    // .12+02:00 ends in 120000000, 120, and -09:30 in -570, since 9 * 60 + 30 = 570 and the sign
    // covers the minutes too.
    DateTime expected;
    // Differs from the input where the writer keeps only one spelling: lower-case t and z come
    // back in upper case, the offset -00:00 as Z, and ten fraction digits as nine.
    const char* canonical;
};

class Rfc3339Valid : public testing::TestWithParam<ValidCase> {};

TEST_P(Rfc3339Valid, ReadsEveryField) {
    const ValidCase& row = GetParam();
    const auto value = parse_rfc3339(row.text);
    // Leaves the test on failure, so the dereferences below have a value; the streamed error is
    // evaluated only when the parse failed.
    ASSERT_TRUE(value) << row.text << ": " << value.error();
    EXPECT_EQ(*value, row.expected) << row.text;
    EXPECT_EQ(format_rfc3339(*value), row.canonical);
}

// A second of 60 is accepted where the time in UTC is 23:59: 15:59:60 at -08:00 is 23:59:60Z,
// while 12:30:60Z is among the refused texts. Row names become test names, so they must be unique
// within the table and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Rfc3339Valid,
                         testing::Values(ValidCase{"Utc",
                                                   "2024-05-01T12:30:05Z",
                                                   {2024, 5, 1, 12, 30, 5, 0, 0},
                                                   "2024-05-01T12:30:05Z"},
                                         ValidCase{"LowerCaseSeparators",
                                                   "2024-05-01t12:30:05z",
                                                   {2024, 5, 1, 12, 30, 5, 0, 0},
                                                   "2024-05-01T12:30:05Z"},
                                         ValidCase{"FractionAndOffset",
                                                   "2024-05-01T12:30:05.12+02:00",
                                                   {2024, 5, 1, 12, 30, 5, 120000000, 120},
                                                   "2024-05-01T12:30:05.12+02:00"},
                                         ValidCase{"NegativeOffset",
                                                   "2024-05-01T12:30:05-09:30",
                                                   {2024, 5, 1, 12, 30, 5, 0, -570},
                                                   "2024-05-01T12:30:05-09:30"},
                                         ValidCase{"UnknownOffset",
                                                   "2024-05-01T00:00:00-00:00",
                                                   {2024, 5, 1, 0, 0, 0, 0, 0},
                                                   "2024-05-01T00:00:00Z"},
                                         ValidCase{"FractionBeyondNanoseconds",
                                                   "2024-05-01T00:00:00.1234567891Z",
                                                   {2024, 5, 1, 0, 0, 0, 123456789, 0},
                                                   "2024-05-01T00:00:00.123456789Z"},
                                         ValidCase{"LeapDay",
                                                   "2024-02-29T00:00:00Z",
                                                   {2024, 2, 29, 0, 0, 0, 0, 0},
                                                   "2024-02-29T00:00:00Z"},
                                         ValidCase{"LeapDayOf2000",
                                                   "2000-02-29T00:00:00Z",
                                                   {2000, 2, 29, 0, 0, 0, 0, 0},
                                                   "2000-02-29T00:00:00Z"},
                                         ValidCase{"LeapSecond",
                                                   "1990-12-31T23:59:60Z",
                                                   {1990, 12, 31, 23, 59, 60, 0, 0},
                                                   "1990-12-31T23:59:60Z"},
                                         ValidCase{"LeapSecondWithOffset",
                                                   "1990-12-31T15:59:60-08:00",
                                                   {1990, 12, 31, 15, 59, 60, 0, -480},
                                                   "1990-12-31T15:59:60-08:00"}),
                         [](const auto& row) { return std::string(row.param.name); });

struct InvalidCase {
    const char* name;
    const char* text;
};

class Rfc3339Invalid : public testing::TestWithParam<InvalidCase> {};

TEST_P(Rfc3339Invalid, IsRefusedWithAReason) {
    const auto value = parse_rfc3339(GetParam().text);
    // A parsed value would leave no error to read, so the test stops before the next check.
    ASSERT_FALSE(value) << GetParam().text;
    EXPECT_FALSE(value.error().empty());
}

// Near misses mark the limits: 1900 is divisible by 100 but not by 400 and so has no February 29,
// unlike 2000 in the table above; hour 24 is refused in the time and in the offset; a fraction
// needs a digit after its point. The whole text has to match, so one trailing space is enough to
// refuse it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rfc3339Invalid,
    testing::Values(InvalidCase{"Empty", ""}, InvalidCase{"MonthThirteen", "2024-13-01T00:00:00Z"},
                    InvalidCase{"MonthZero", "2024-00-01T00:00:00Z"},
                    InvalidCase{"NoLeapDay", "2023-02-29T00:00:00Z"},
                    InvalidCase{"NoLeapDayIn1900", "1900-02-29T00:00:00Z"},
                    InvalidCase{"ThirtyFirstOfApril", "2024-04-31T00:00:00Z"},
                    InvalidCase{"Hour24", "2024-05-01T24:00:00Z"},
                    InvalidCase{"Minute60", "2024-05-01T12:60:00Z"},
                    InvalidCase{"LeapSecondMidDay", "2024-05-01T12:30:60Z"},
                    InvalidCase{"SpaceSeparator", "2024-05-01 12:30:00Z"},
                    InvalidCase{"DateOnly", "2024-05-01"},
                    InvalidCase{"NoOffset", "2024-05-01T12:30:00"},
                    InvalidCase{"OffsetWithoutColon", "2024-05-01T12:30:00+0200"},
                    InvalidCase{"OffsetHour24", "2024-05-01T12:30:00+24:00"},
                    InvalidCase{"ShortMonth", "2024-5-01T12:30:00Z"},
                    InvalidCase{"EmptyFraction", "2024-05-01T12:30:00.Z"},
                    InvalidCase{"TrailingText", "2024-05-01T12:30:00Z "},
                    InvalidCase{"FiveDigitYear", "20240-05-01T12:30:00Z"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tessaryn::update
