/*
 * Checks the reading and writing of numbers as text: parseLeadingNumber() against fixed values and
 * strtod, betaFromText() on what a user may type, and formatFixed() against printf. The parser
 * takes the longest decimal number at the start of the text and reports how many characters it
 * used; text without one gives 0 and uses none. The point is the decimal sign whatever the process
 * locale.
 */
#include "base/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>

namespace ombrive {

namespace {

struct ParseCase {
    const char* text;
    double value;
    // Counts leading blanks too: "  \t-1.5x" uses 3 blanks and 4 characters of number, 7 in all.
    std::size_t consumed;
};

class ParseLeading : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLeading, ReadsLongestDecimalPrefix) {
    // Starts at a value no case expects, so a parser that left it unset for empty or unreadable
    // text would fail.
    std::size_t consumed = 99;
    EXPECT_EQ(parseLeadingNumber(GetParam().text, &consumed), GetParam().value) << GetParam().text;
    EXPECT_EQ(consumed, GetParam().consumed) << GetParam().text;
}

// An exponent without digits is not part of the number, so "1e+" uses 1 character. Hexadecimal is
// not read: "0x10" is the 0 before the x.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLeading,
    ::testing::Values(ParseCase{"0.25", 0.25, 4}, ParseCase{"", 0.0, 0}, ParseCase{"2,5", 2.0, 1},
                      ParseCase{"1e-3", 0.001, 4}, ParseCase{"abc", 0.0, 0},
                      ParseCase{"  \t-1.5x", -1.5, 7}, ParseCase{"+.5", 0.5, 3},
                      ParseCase{".", 0.0, 0}, ParseCase{"-", 0.0, 0}, ParseCase{"1e", 1.0, 1},
                      ParseCase{"1e+", 1.0, 1}, ParseCase{"5.", 5.0, 2}, ParseCase{"+-1", 0.0, 0},
                      ParseCase{"0x10", 0.0, 1}, ParseCase{"1e-400", 0.0, 6},
                      ParseCase{"12 34", 12.0, 2}));

// Numbers beyond the range of a double: strtod gives infinity for those of
// magnitude 1 or more and 0 for the others, whatever the exponent's sign.
struct RangeCase {
    std::string text;
    double value;
    // gtest calls this to print a parameter; without it the object's bytes would be dumped.
    friend void PrintTo(const RangeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class ParseOutOfRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ParseOutOfRange, SaturatesLikeStrtod) {
    const RangeCase& c = GetParam();
    std::size_t consumed = 0;
    EXPECT_EQ(parseLeadingNumber(c.text, &consumed), c.value) << c.text;
    EXPECT_EQ(consumed, c.text.size()) << c.text;
    EXPECT_EQ(parseLeadingNumber(c.text), std::strtod(c.text.c_str(), nullptr)) << c.text;
}

const double inf = std::numeric_limits<double>::infinity();

// The size of the whole number decides, not the exponent alone: 1 with 400 zeros and e-5 is 1e395,
// still infinite, and 0.0001e-320 is 1e-324, which rounds to 0.
INSTANTIATE_TEST_SUITE_P(Cases, ParseOutOfRange,
                         ::testing::Values(RangeCase{"1e400", inf}, RangeCase{"-1e400", -inf},
                                           RangeCase{"1e-400", 0.0}, RangeCase{"-1e-400", -0.0},
                                           RangeCase{"0." + std::string(330, '0') + "1", 0.0},
                                           RangeCase{"1" + std::string(400, '0') + "e-5", inf},
                                           RangeCase{std::string(400, '9') + ".5", inf},
                                           RangeCase{"0.0001e-320", 0.0},
                                           RangeCase{"00000.1e310", inf},
                                           RangeCase{"1.7976931348623159e308", inf}),
                         [](const auto& param) { return "Case" + std::to_string(param.index); });

TEST(ParseLeading, SubnormalsAreKept) {
    EXPECT_EQ(parseLeadingNumber("4.9e-324"), std::strtod("4.9e-324", nullptr));
    // 1e-310 is below the smallest normal double, about 2.2e-308, but must not become 0.
    EXPECT_GT(parseLeadingNumber("1e-310"), 0.0);
}

TEST(BetaText, FollowsTheBoxRule) {
    EXPECT_EQ(betaFromText("0.25"), 0.25f);
    EXPECT_EQ(betaFromText(""), 0.0f);
    EXPECT_EQ(betaFromText("2,5"), 2.0f);
    EXPECT_EQ(betaFromText("1e-3"), 0.001f);
    EXPECT_EQ(betaFromText("abc"), 0.0f);
    // Only the first 99 characters are read.
    EXPECT_EQ(betaFromText(std::string(98, ' ') + "7"), 7.0f);
    // The 7 is now character 100 and is cut off, leaving only blanks.
    EXPECT_EQ(betaFromText(std::string(99, ' ') + "7"), 0.0f);
}

TEST(FormatFixed, MatchesPrintf) {
    const double values[] = {1.0,    0.123456, 2.5,  -3.25, 123.5,     0.0005,
                             0.0015, -0.0,     1e20, 0.1f,  1.0 / 3.0, 99999.9999};
    for (double v : values)
        for (int decimals : {3, 6}) {
            char expected[128];
            std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
            EXPECT_EQ(formatFixed(v, decimals), expected) << v;
            // The width is a minimum: 1.0 with 3 decimals becomes "   1.000", while 1e20 is longer
            // than 8 and stays whole.
            std::snprintf(expected, sizeof expected, "%8.*f", decimals, v);
            EXPECT_EQ(formatFixed(v, 8, decimals), expected) << v;
        }
}

TEST(FormatFixed, IgnoresTheProcessLocale) {
    if (!std::setlocale(LC_NUMERIC, "it_IT.UTF-8"))
        GTEST_SKIP() << "no Italian locale installed";
    EXPECT_EQ(formatFixed(1.0, 6), "1.000000");
    EXPECT_EQ(parseLeadingNumber("0.25"), 0.25);
    // Put back because strtod and snprintf, which other tests here compare with, follow this
    // locale.
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace

} // namespace ombrive
