#include "base/Utf8Text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace ombrive {

namespace {

struct LabelCase {
    const char* name;
    std::string bytes;
    std::string expected;
};

// Labels as analysts' files hold them, and what a UTF-8 output must show.
const LabelCase labelCases[] = {
    {"ascii", "Civitavecchia", "Civitavecchia"},
    {"empty", "", ""},
    {"utf8 kept", "Citt\xC3\xA0", "Citt\xC3\xA0"},
    {"utf8 four bytes kept", "\xF0\x9F\x9A\x8C bus", "\xF0\x9F\x9A\x8C bus"},
    {"cp1252 latin letter", "Citt\xE0", "Citt\xC3\xA0"},
    {"cp1252 euro and quotes", "\x80 \x93x\x94", "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
    {"cp1252 undefined byte keeps its C1 point", "a\x81z", "a\xC2\x81z"},
    {"cp1252 y diaeresis at 0x9F", "\x9F", "\xC5\xB8"},
    // One bad byte makes the whole label Windows-1252: the valid-looking "à"
    // pair is then two characters, as the code page reads them.
    {"mixed", "Citt\xC3\xA0 e Cerveteri \xE8", "Citt\xC3\x83\xC2\xA0 e Cerveteri \xC3\xA8"},
    {"truncated sequence", "Citt\xC3", "Citt\xC3\x83"},
    {"overlong slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
    {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
};

class Utf8LabelTest : public testing::TestWithParam<LabelCase> {};

TEST_P(Utf8LabelTest, GivesValidUtf8AsExpected) {
    const LabelCase& c = GetParam();
    const std::string out = utf8Label(c.bytes);
    EXPECT_EQ(out, c.expected);
    EXPECT_TRUE(isValidUtf8(out));
}

INSTANTIATE_TEST_SUITE_P(Labels, Utf8LabelTest, testing::ValuesIn(labelCases),
                         [](const testing::TestParamInfo<LabelCase>& param) {
                             std::string name;
                             for (const char* p = param.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(Utf8Label, EveryByteDecodesToOneValidCharacter) {
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string out = utf8Label("x" + one + "\xFF");
        ASSERT_TRUE(isValidUtf8(out)) << b;
        EXPECT_EQ(out.substr(out.size() - 2), "\xC3\xBF") << b; // the last byte stays last
    }
}

} // namespace

} // namespace ombrive
