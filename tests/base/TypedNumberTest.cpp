#include "base/TypedNumber.h"

#include "base/NumberText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ombrive {

namespace {

struct Typed {
    const char* text;
    const char* plain; // nullptr: refused
};

class TypedNumbers : public ::testing::TestWithParam<Typed> {};

// The whole text, blanks around it aside, is one number; ',' or '.' is its
// decimal mark; the result is the same number with '.'.
TEST_P(TypedNumbers, ReadWholeOrRefused) {
    const std::optional<std::string> read = typedNumberText(GetParam().text);
    if (!GetParam().plain) {
        EXPECT_FALSE(read.has_value()) << GetParam().text << " gave " << read.value_or("");
        return;
    }
    ASSERT_TRUE(read.has_value()) << GetParam().text;
    EXPECT_EQ(*read, GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TypedNumbers,
    ::testing::Values(Typed{"12,5", "12.5"}, Typed{"0,12", "0.12"}, Typed{"12.5", "12.5"},
                      Typed{" -3e2 ", "-3e2"}, Typed{"+1,5E-3", "+1.5E-3"}, Typed{",5", ".5"},
                      Typed{"7,", "7."}, Typed{"\t4\t", "4"}, Typed{"", nullptr},
                      Typed{"   ", nullptr}, Typed{"abc", nullptr}, Typed{"2,5x", nullptr},
                      Typed{"x2,5", nullptr}, Typed{"1.234,5", nullptr}, Typed{"1,2,3", nullptr},
                      Typed{"1 234", nullptr}, Typed{"-", nullptr}, Typed{",", nullptr},
                      Typed{"1e", nullptr}, Typed{"1e39", nullptr}, Typed{"nan", nullptr},
                      Typed{"inf", nullptr}, Typed{"0x10", nullptr}));

// What the rule gives for a '.' text is what the program's own read-back of
// the Beta box gives: the bits of beta do not depend on the mark typed.
TEST(TypedNumber, CommaAndPointGiveTheSameBits) {
    for (const char* text : {"0,1", "0,123457", "12,5", "1,5e-2", "-0,000001"}) {
        std::string point = text;
        point[point.find(',')] = '.';
        EXPECT_EQ(betaFromText(*typedNumberText(text)), betaFromText(point)) << text;
    }
}

TEST(TypedNumber, MessageQuotesTheTextOrSaysItIsEmpty) {
    EXPECT_EQ(notANumberMessage("2,5x").rfind("\"2,5x\" non è un numero.", 0), 0u);
    EXPECT_NE(notANumberMessage("2,5x").find("12,5 o 12.5"), std::string::npos);
    EXPECT_EQ(notANumberMessage("  ").rfind("Manca il numero", 0), 0u);
}

} // namespace

} // namespace ombrive
