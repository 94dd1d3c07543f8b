/*
 * Checks strict Semantic Versioning parsing, the order of versions and their equality, all
 * starting from parse_semver. One table pairs texts with whether they may be parsed, and accepted
 * ones must print back unchanged; the other holds pairs whose first version has to sort before the
 * second. The order goes further than the standard's precedence, which ignores build metadata:
 * here it breaks ties, so versions that differ in it alone are not equal.
 */
#include "update/semver.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/print_to.h"

namespace tessaryn::update {
namespace {

using test::PrintTo;

struct ParseCase {
    const char* name;
    const char* text;
    bool valid;
};

class SemVerParse : public testing::TestWithParam<ParseCase> {};

TEST_P(SemVerParse, AcceptsOnlyStrictVersionsAndKeepsTheirText) {
    const ParseCase& row = GetParam();
    const auto version = parse_semver(row.text);
    // Stops when the outcome is not the expected one, so the branch below follows the row's valid
    // flag.
    ASSERT_EQ(version.has_value(), row.valid) << row.text;
    if (version) {
        // Leading zeros in build metadata must survive too: +build.007 may not come back as
        // +build.7.
        EXPECT_EQ(version->to_string(), row.text);
    } else {
        EXPECT_FALSE(version.error().empty());
    }
}

// Core numbers must fit 64 unsigned bits: 18446744073709551615 is 2^64 - 1 and passes, one more is
// refused, while a numeric pre-release identifier may have 30 digits. Leading zeros are refused in
// core numbers and numeric pre-release identifiers but allowed in build metadata. In
// 1.0.0-x-y-z.--+- the first hyphen opens the pre-release x-y-z.-- and the plus opens the build, a
// lone hyphen.
INSTANTIATE_TEST_SUITE_P(
    Cases, SemVerParse,
    testing::Values(
        ParseCase{"Core", "0.1.0", true},
        ParseCase{"PreReleaseAndBuild", "1.2.3-alpha.1+build.007", true},
        ParseCase{"HyphensInIdentifiers", "1.0.0-x-y-z.--+-", true},
        ParseCase{"LargestNumber", "18446744073709551615.0.0", true},
        ParseCase{"HugeNumericPreRelease", "1.0.0-123456789012345678901234567890", true},
        ParseCase{"Empty", "", false}, ParseCase{"MajorOnly", "1", false},
        ParseCase{"NoPatch", "1.2", false}, ParseCase{"FourParts", "1.2.3.4", false},
        ParseCase{"LeadingZeroMajor", "01.2.3", false},
        ParseCase{"LeadingZeroMinor", "1.02.3", false},
        ParseCase{"LeadingZeroPatch", "1.2.03", false},
        ParseCase{"LeadingZeroPreReleaseNumber", "1.2.3-01", false},
        ParseCase{"EmptyPreRelease", "1.2.3-", false}, ParseCase{"EmptyBuild", "1.2.3+", false},
        ParseCase{"EmptyIdentifier", "1.2.3-a..b", false},
        ParseCase{"Underscore", "1.2.3+a_b", false}, ParseCase{"NonAscii", "1.2.3-\xC3\xA4", false},
        ParseCase{"LeadingSpace", " 1.2.3", false}, ParseCase{"TrailingSpace", "1.2.3 ", false},
        ParseCase{"LowerCaseV", "v1.0.0", false}, ParseCase{"UpperCaseV", "V1.0.0", false},
        ParseCase{"Overflow", "18446744073709551616.0.0", false},
        ParseCase{"Negative", "-1.0.0", false}),
    [](const auto& row) { return std::string(row.param.name); });

struct OrderCase {
    const char* name;
    const char* lower;
    const char* higher;
};

class SemVerOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(SemVerOrder, LowerComesStrictlyBeforeHigher) {
    const OrderCase& row = GetParam();
    const auto lower = parse_semver(row.lower);
    const auto higher = parse_semver(row.higher);
    // Both must have parsed, since the comparisons dereference them.
    ASSERT_TRUE(lower && higher);
    EXPECT_TRUE(*lower < *higher) << row.lower << " < " << row.higher;
    EXPECT_TRUE(*higher > *lower) << row.higher << " > " << row.lower;
    // Equality has to agree with the order, also for a pair that differs only in build metadata.
    EXPECT_FALSE(*lower == *higher);
}

// Numbers compare by value, even past 64 bits: twenty nines precede a 1 with twenty zeros, though
// text order would put the 1 first. Numeric build identifiers do the same, so 009 (9) precedes 10;
// at equal value fewer leading zeros come first, so 1 precedes 01.
INSTANTIATE_TEST_SUITE_P(
    Cases, SemVerOrder,
    testing::Values(OrderCase{"Patch", "0.1.0", "0.1.1"}, OrderCase{"Minor", "0.1.1", "0.2.0"},
                    OrderCase{"MinorNumerically", "0.9.0", "0.10.0"},
                    OrderCase{"Major", "0.99.99", "1.0.0"},
                    // The chain given by Semantic Versioning 2.0.0, item 11.4.
                    OrderCase{"PreReleaseBeforeRelease", "1.0.0-rc.1", "1.0.0"},
                    OrderCase{"LongerPreRelease", "1.0.0-alpha", "1.0.0-alpha.1"},
                    OrderCase{"NumericBeforeAlphanumeric", "1.0.0-alpha.1", "1.0.0-alpha.beta"},
                    OrderCase{"AsciiOrder", "1.0.0-alpha.beta", "1.0.0-beta"},
                    OrderCase{"LongerAfterShorter", "1.0.0-beta", "1.0.0-beta.2"},
                    OrderCase{"NumericByValue", "1.0.0-beta.2", "1.0.0-beta.11"},
                    OrderCase{"BetaBeforeRc", "1.0.0-beta.11", "1.0.0-rc.1"},
                    OrderCase{"BeyondSixtyFourBits", "1.0.0-99999999999999999999",
                              "1.0.0-100000000000000000000"},
                    OrderCase{"PreReleaseBeforeBuild", "1.0.0-beta+zzz", "1.0.0"},
                    // Build metadata decides only between otherwise equal versions.
                    OrderCase{"NoBuildFirst", "0.1.0", "0.1.0+1"},
                    OrderCase{"BuildNumbersByValue", "0.1.0+2", "0.1.0+10"},
                    OrderCase{"FewerLeadingZerosFirst", "0.1.0+1", "0.1.0+01"},
                    OrderCase{"ValueBeforeZeros", "0.1.0+009", "0.1.0+10"},
                    OrderCase{"DigitsBeforeOther", "0.1.0+99", "0.1.0+a"},
                    OrderCase{"BuildAscii", "0.1.0+A", "0.1.0+a"},
                    OrderCase{"LongerBuildAfterShorter", "0.1.0+a", "0.1.0+a.0"},
                    OrderCase{"BuildAfterPreRelease", "0.1.0-beta+9", "0.1.0"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SemVerEquality, OnlyIdenticalVersionsAreEqual) {
    EXPECT_TRUE(*parse_semver("1.0.0-rc.1+007") == *parse_semver("1.0.0-rc.1+007"));
    // Both builds have the value 7; the two leading zeros alone make the versions unequal.
    EXPECT_FALSE(*parse_semver("1.0.0+7") == *parse_semver("1.0.0+007"));
}

}  // namespace
}  // namespace tessaryn::update
