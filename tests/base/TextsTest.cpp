#include "base/Figures.h"
#include "base/FileError.h"
#include "base/Quoting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace ombrive {
namespace {

// Three significant digits in exponent form, whatever the sign; every NaN
// (also a negative one, which to_chars would write "-nan") is "nan".
TEST(ShortFigure, IsThreeDigitsInExponentFormAndNanForEveryNan) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.23456e-5, "1.235e-05"},
        {0.0, "0.000e+00"},
        {-2.5, "-2.500e+00"},
        {1e300, "1.000e+300"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortFigure(c.value), c.text) << c.value;
}

TEST(Quoting, QuotesAsItIsAndCountsWithTheRightWord) {
    EXPECT_EQ(inQuotes("Cij.TXT"), "\"Cij.TXT\"");
    EXPECT_EQ(inQuotes(""), "\"\"");
    EXPECT_EQ(inQuotes("a \"b\""), "\"a \"b\"\"");
    EXPECT_EQ(countText(1, "pressione", "pressioni"), "1 pressione");
    EXPECT_EQ(countText(0, "pressione", "pressioni"), "0 pressioni");
    EXPECT_EQ(countText(12, "valutazione", "valutazioni"), "12 valutazioni");
}

// The Python package picks its exception class from this alone: a file
// whose content does not fit, against a file that cannot be reached.
TEST(FileErrorKinds, ContentFaultsAreTheFilesContentOnly) {
    const struct {
        FileErrorKind kind;
        bool content;
    } cases[] = {
        {FileErrorKind::stateWrongSize, true},   {FileErrorKind::headerMismatch, true},
        {FileErrorKind::badVectorLine, true},    {FileErrorKind::badCsv, true},
        {FileErrorKind::layerMissing, true},     {FileErrorKind::nonFiniteValue, true},
        {FileErrorKind::inexactValue, true},     {FileErrorKind::badOmx, true},
        {FileErrorKind::isFolder, false},        {FileErrorKind::notRegular, false},
        {FileErrorKind::cannotOpen, false},      {FileErrorKind::cannotRead, false},
        {FileErrorKind::stateCannotOpen, false}, {FileErrorKind::cannotWrite, false},
        {FileErrorKind::readOnlyTarget, false},  {FileErrorKind::cannotReplace, false},
        {FileErrorKind::message, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isContentFault(c.kind), c.content) << static_cast<int>(c.kind);
}

// A failure of any kind keeps its message as the description, and a result
// with a value says nothing went wrong.
TEST(FileResult, CarriesAValueOrTheFailureWithItsKind) {
    const FileResult<bool> stored(true);
    EXPECT_TRUE(stored.ok());
    EXPECT_TRUE(storedAny(stored));
    EXPECT_EQ(stored.message(), "");
    EXPECT_EQ(failedLine(stored), 0);

    const FileResult<bool> refused = fileFailure(FileErrorKind::badOmx, "Il file OMX non va.");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, FileErrorKind::badOmx);
    EXPECT_EQ(refused.message(), "Il file OMX non va.");
    EXPECT_FALSE(storedAny(refused));
    EXPECT_EQ(failureCaption(refused), "Errore");

    // Without its value, the same outcome.
    const IoResult outcome = refused;
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, FileErrorKind::badOmx);
    const FileResult<bool> back = IoResult();
    EXPECT_TRUE(back.ok());
    EXPECT_FALSE(*back);
}

} // namespace
} // namespace ombrive
