/*
 * Checks the conversions between text and numbers: parseLeadingNumber for the longest decimal
 * prefix, betaFromText for the same rule narrowed to float, and formatFixed against the output of
 * printf. The last test repeats a few conversions under a locale with a decimal comma, as neither
 * direction may follow the process locale.
 */
#include "NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace {

struct ParseCase {
    const char* text;
    double value;
    std::size_t consumed;
};

class ParseLeading : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLeading, ReadsLongestDecimalPrefix) {
    // Starts at a count no case expects, so a call that leaves it unwritten fails even where 0 is
    // due.
    std::size_t consumed = 99;
    EXPECT_EQ(parseLeadingNumber(GetParam().text, &consumed), GetParam().value)
        << GetParam().text;
    EXPECT_EQ(consumed, GetParam().consumed) << GetParam().text;
}

// An exponent without digits is given back, so "1e+" consumes 1 character, while "1e-400" consumes
// all 6 although its value underflows to 0. Leading blanks count as consumed: two blanks and a tab
// before "-1.5" make 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLeading,
    ::testing::Values(ParseCase{"0.25", 0.25, 4}, ParseCase{"", 0.0, 0},
                      ParseCase{"2,5", 2.0, 1}, ParseCase{"1e-3", 0.001, 4},
                      ParseCase{"abc", 0.0, 0}, ParseCase{"  \t-1.5x", -1.5, 7},
                      ParseCase{"+.5", 0.5, 3}, ParseCase{".", 0.0, 0}, ParseCase{"-", 0.0, 0},
                      ParseCase{"1e", 1.0, 1}, ParseCase{"1e+", 1.0, 1},
                      ParseCase{"5.", 5.0, 2}, ParseCase{"+-1", 0.0, 0},
                      ParseCase{"0x10", 0.0, 1}, ParseCase{"1e-400", 0.0, 6},
                      ParseCase{"12 34", 12.0, 2}));

TEST(ParseLeading, OverflowSaturates) {
    EXPECT_TRUE(std::isinf(parseLeadingNumber("1e400")));
    EXPECT_LT(parseLeadingNumber("-1e400"), 0.0);
}

TEST(BetaText, FollowsTheBoxRule) {
    EXPECT_EQ(betaFromText("0.25"), 0.25f);
    EXPECT_EQ(betaFromText(""), 0.0f);
    EXPECT_EQ(betaFromText("2,5"), 2.0f);
    EXPECT_EQ(betaFromText("1e-3"), 0.001f);
    EXPECT_EQ(betaFromText("abc"), 0.0f);
    // Only the first 99 characters are read.
    EXPECT_EQ(betaFromText(std::string(98, ' ') + "7"), 7.0f);
    // The 7 is now character 100 and is cut off, leaving only blanks, which read as 0.
    EXPECT_EQ(betaFromText(std::string(99, ' ') + "7"), 0.0f);
}

TEST(FormatFixed, MatchesPrintf) {
    const double values[] = {1.0, 0.123456, 2.5, -3.25, 123.5, 0.0005, 0.0015, -0.0,
                             1e20, 0.1f, 1.0 / 3.0, 99999.9999};
    for (double v : values)
        for (int decimals : {3, 6}) {
            char expected[128];
            std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
            EXPECT_EQ(formatFixed(v, decimals), expected) << v;
            std::snprintf(expected, sizeof expected, "%8.*f", decimals, v);
            EXPECT_EQ(formatFixed(v, 8, decimals), expected) << v;
        }
}

TEST(FormatFixed, IgnoresTheProcessLocale) {
    if (!std::setlocale(LC_NUMERIC, "it_IT.UTF-8"))
        GTEST_SKIP() << "no Italian locale installed";
    EXPECT_EQ(formatFixed(1.0, 6), "1.000000");
    EXPECT_EQ(parseLeadingNumber("0.25"), 0.25);
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace
