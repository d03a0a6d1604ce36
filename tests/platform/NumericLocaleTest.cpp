/*
 * Checks that starting the toolkit leaves C number formatting in force although the environment
 * names a locale with a decimal comma. The test builds that locale in a temporary folder, shows
 * that it takes effect, returns to C, then starts the toolkit and prints and reads numbers.
 */
#include "platform/CWinApp.h"

#include <vector>

#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ombrive {

namespace {

std::string printed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// Alone in its program: the toolkit must start after the environment asks
// for an Italian locale, which writes numbers with a decimal comma.
TEST(NumericLocale, StaysCUnderAnItalianEnvironment) {
    TempDir locales;
    const std::string italian = (locales.path() / "it_IT.UTF-8").string();
    const std::string build = "localedef -i it_IT -f UTF-8 " + italian + " >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0)
        GTEST_SKIP() << "cannot build the it_IT locale here (Debian package locales)";
    setenv("LOCPATH", locales.path().c_str(), 1);
    setenv("LC_ALL", "it_IT.UTF-8", 1);
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
    ASSERT_EQ(printed(1.0), "1,000000") << "the environment does ask for a decimal comma";
    // Back to C, so that a comma seen after this point can only come from the toolkit's start.
    std::setlocale(LC_ALL, "C");

    ensureToolkit();
    EXPECT_NE(std::string(std::setlocale(LC_CTYPE, nullptr)).find("it_IT"), std::string::npos)
        << "the toolkit took the locale from the environment";
    EXPECT_EQ(printed(1.0), "1.000000");
    EXPECT_EQ(std::strtod("0.25", nullptr), 0.25);
    // Reading stops at the comma and gives 2; under the Italian rules it would give 2.5.
    EXPECT_EQ(std::atof("2,5"), 2.0);
}

} // namespace

} // namespace ombrive
