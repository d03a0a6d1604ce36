/*
 * Checks the text format of a matrix in both directions, first through string streams and then
 * through real files. The text holds the three dimensions, two lines that the reader passes over,
 * and then data, either one line per row or one line per element. Writing tests compare exact
 * bytes; reading tests start from a matrix with known contents, so that an element left alone can
 * be told from one that was set. Later groups cover the round trip, the notes kept about values
 * that were not read whole, and strict reading, which either stores everything or changes nothing.
 */
#include "io/MatrixTextFile.h"

#include "tests/support/MatrixFixture.h"
#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <sstream>

namespace ombrive {

namespace {

const std::string exampleHeader = "2 3 1\r\n----\r\n----\r\n";

// Each value is exact in binary and has at most three decimals, so even the three-decimal text
// reads back to equal floats. The file test relies on this when it compares with no tolerance.
std::unique_ptr<matrix> exampleMatrix() {
    return matrixOf({{1.0f, 2.5f, -3.25f}, {40.0f, 0.125f, 123.5f}});
}

// Returns the raw bytes, including the CR LF line ends, so that expectations can check padding and
// trailing blanks too.
std::string written(const matrix& m, TextForm form, bool highPrecision = false) {
    std::ostringstream out;
    writeMatrixText(out, m, form, highPrecision);
    return out.str();
}

// Reads with the default options. The matrix must already have the size the header names, because
// the reader compares the two and does not resize; the result reports success and whether anything
// was stored.
FileResult<bool> readInto(matrix& m, const std::string& text, TextForm form) {
    std::istringstream in(text);
    return readMatrixText(in, m, form);
}

// ---- writing ----------------------------------------------------------------

TEST(MatrixTextWrite, MatrixFormOfTheTwoByThreeExample) {
    // The row number is padded to three characters and followed by a blank; each value is padded
    // to eight and followed by a blank as well, which is why a row ends in a blank before the CR
    // LF. The vector form has no such trailing blank.
    EXPECT_EQ(written(*exampleMatrix(), TextForm::matrixForm),
              exampleHeader + "  1    1.000    2.500   -3.250 \r\n"
                              "  2   40.000    0.125  123.500 \r\n");
}

TEST(MatrixTextWrite, VectorFormOfTheTwoByThreeExample) {
    EXPECT_EQ(written(*exampleMatrix(), TextForm::vectorForm), exampleHeader +
                                                                   "  1   1    1.000\r\n"
                                                                   "  1   2    2.500\r\n"
                                                                   "  1   3   -3.250\r\n"
                                                                   "  2   1   40.000\r\n"
                                                                   "  2   2    0.125\r\n"
                                                                   "  2   3  123.500\r\n");
}

// Six decimals keep the same width of eight: 2.500000 fills it exactly, so no padding is left and
// just the separating blank stands between values.
TEST(MatrixTextWrite, SixDecimalsUnderHighPrecision) {
    const auto m = matrixOf({{2.5f, 0.1f}});
    EXPECT_EQ(written(*m, TextForm::matrixForm, true),
              "1 2 1\r\n----\r\n----\r\n  1 2.500000 0.100000 \r\n");
    EXPECT_EQ(written(*m, TextForm::vectorForm, true),
              "1 2 1\r\n----\r\n----\r\n  1   1 2.500000\r\n  1   2 0.100000\r\n");
    EXPECT_EQ(written(*m, TextForm::matrixForm, false),
              "1 2 1\r\n----\r\n----\r\n  1    2.500    0.100 \r\n");
}

// Widths are minimums, not limits. Row 1000 needs four characters where three are set aside, and
// -12345.500 needs ten where eight are; both are written in full, and the separate blank between
// fields keeps them apart. Indices count from 0 in memory and from 1 in the text, so element 999,
// 0 appears as 1000, 1.
TEST(MatrixTextWrite, WideValuesAndNumbersOverflowTheirColumns) {
    auto m = std::make_unique<matrix>(1000, 1, 1);
    m->element(999, 0, 0) = -12345.5f;
    const std::string text = written(*m, TextForm::vectorForm);
    // Including the preceding line end in the search shows that nothing, not even padding, comes
    // before the 1000.
    EXPECT_NE(text.find("\r\n1000   1 -12345.500\r\n"), std::string::npos);
}

// The 1.0 exists in layer 0 alone, so its presence shows which layer was written, while the exact
// comparison shows that no rows of the other four follow.
TEST(MatrixTextWrite, HeaderNamesEveryLayerButOnlyLayerZeroIsWritten) {
    auto m = std::make_unique<matrix>(2, 3, 5);
    fillWith(*m, 7.0f);
    m->element(0, 0, 0) = 1.0f;
    const std::string text = written(*m, TextForm::matrixForm);
    EXPECT_EQ(text, "2 3 5\r\n----\r\n----\r\n"
                    "  1    1.000    7.000    7.000 \r\n"
                    "  2    7.000    7.000    7.000 \r\n");
}

// ---- header -----------------------------------------------------------------

class HeaderMismatch : public ::testing::TestWithParam<const char*> {};

// The data line after the header is well formed and holds nines, so a header accepted by mistake
// would show up as a changed first row.
TEST_P(HeaderMismatch, IsReportedAndNothingIsRead) {
    auto m = exampleMatrix();
    const auto before = layerValues(*m, 0);
    const auto result =
        readInto(*m, std::string(GetParam()) + "----\n----\n  1 9 9 9\n", TextForm::matrixForm);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "Formato file non compatibile");
    EXPECT_EQ(failureCaption(result), "Errore");
    EXPECT_FALSE(storedAny(result));
    EXPECT_EQ(layerValues(*m, 0), before);
}

// A dimension has to be a whole number from start to end: 2.0 is refused although it equals 2.
// With the empty parameter the reader meets dashes where the first dimension should stand.
INSTANTIATE_TEST_SUITE_P(, HeaderMismatch,
                         ::testing::Values("3 2 1\n",          // same element count, other shape
                                           "2 3 2\n",          // other layer count
                                           "2 3\n",            // too few numbers
                                           "2 x 1\n",          // not a number
                                           "",                 // empty file
                                           "+-2 3 1\n",        // a sign without digits
                                           "2 3 4294967297\n", // wraps to 1 in 32 bits
                                           "2.0 3 1\n"));

// Blank lines after the dimensions do not count towards the two skipped lines. If they did, the
// two lines of dashes would be taken for rows and turn both into zeros, instead of 7 8 9 landing
// in the first row and the second keeping its old values.
TEST(MatrixTextRead, HeaderNumbersMaySpreadOverLinesAndBlankLinesAfterThemAreSwallowed) {
    auto m = exampleMatrix();
    const auto result =
        readInto(*m, "  2\n3 +1\n\n\n----\n----\n  1 7 8 9\n", TextForm::matrixForm);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{7, 8, 9, 40, 0.125f, 123.5f}));
}

// The two lines are skipped by count, not by content, so a line that looks like a row, 1 5 5 5, is
// passed over. The first line after them fills the first row although it is numbered 2.
TEST(MatrixTextRead, TheTwoSkippedLinesMayHoldAnything) {
    auto m = exampleMatrix();
    ASSERT_TRUE(readInto(*m, "2 3 1\r\n  1 5 5 5\r\nabc\r\n  2 7 8 9\r\n", TextForm::matrixForm));
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{7, 8, 9, 40, 0.125f, 123.5f}));
}

// ---- matrix form ------------------------------------------------------------

struct RowCase {
    const char* name;
    const char* dataLines;
    std::vector<float> expected; // the 2 x 3 matrix after reading
};

void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.name;
}

class MatrixFormLines : public ::testing::TestWithParam<RowCase> {};

TEST_P(MatrixFormLines, AreReadFieldByField) {
    // Nonzero starting values separate two outcomes: a field missing from a line becomes 0,
    // whereas a row with no line at all keeps its -1 or -2.
    auto m = matrixOf({{-1, -1, -1}, {-2, -2, -2}});
    const auto result = readInto(*m, "2 3 1\n----\n----\n" + std::string(GetParam().dataLines),
                                 TextForm::matrixForm);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(layerValues(*m, 0), GetParam().expected);
}

// Lines fill rows in order, and the first field is dropped whatever it holds, so 1 2 3 without a
// row number gives 2, 3, 0. Only blanks separate fields here: in "1 7<tab>8 9 10" the second field
// is 7, tab, 8, which reads as 7, followed by 9 and 10. A number ends at the first character that
// does not fit, so 2x gives 2 and 1,5 gives 1, and a field with no number gives 0.
INSTANTIATE_TEST_SUITE_P(
    , MatrixFormLines,
    ::testing::Values(
        RowCase{"Complete", "  1 1 2 3 \n  2 4 5 6 \n", {1, 2, 3, 4, 5, 6}},
        RowCase{"EmptyLineZeroesItsRow", "\n  2 4 5 6\n", {0, 0, 0, 4, 5, 6}},
        RowCase{"ShortLineZeroesTheRest", "  1 1.5\n  2 4 5 6\n", {1.5f, 0, 0, 4, 5, 6}},
        RowCase{"MissingRowNumberShiftsLeft", "1 2 3\n  2 4 5 6\n", {2, 3, 0, 4, 5, 6}},
        RowCase{"FewerLinesKeepTheOtherRows", "  1 1 2 3\n", {1, 2, 3, -2, -2, -2}},
        RowCase{"NoDataLinesAtAll", "", {-1, -1, -1, -2, -2, -2}},
        RowCase{"NonNumbersGiveZero", "  1 abc 2x 3\n  2 - 5e1 .5\n", {0, 2, 3, 0, 50, 0.5f}},
        RowCase{"TabIsPartOfAField", "  1 7\t8 9 10\n  2 4 5 6\n", {7, 9, 10, 4, 5, 6}},
        RowCase{"TabAfterTheRowNumber", "  1\t7 8 9\n  2 4 5 6\n", {8, 9, 0, 4, 5, 6}},
        RowCase{"RowNumberIsIgnored", "  9 1 2 3\n  1 4 5 6\n", {1, 2, 3, 4, 5, 6}},
        RowCase{"ManySpacesAndExtraFields",
                "   1     1   2  3  99 98\n2 4 5 6\n3 7 7 7\n",
                {1, 2, 3, 4, 5, 6}},
        RowCase{"CrLfAndLfMixed", "  1 1 2 3\r\n  2 4 5 6", {1, 2, 3, 4, 5, 6}},
        RowCase{"LoneCrIsNotALineEnd", "  1 1 2\r3\n  2 4 5 6\n", {1, 2, 0, 4, 5, 6}},
        RowCase{"CommaDecimalStopsTheNumber", "  1 1,5 2 3\n  2 4 5 6\n", {1, 2, 3, 4, 5, 6}},
        RowCase{"SignsAndExponents",
                "  1 -1.5 +2 1e2\n  2 -0 3E-1 -.25\n",
                {-1.5f, 2, 100, -0.0f, 0.3f, -0.25f}}),
    [](const auto& c) { return std::string(c.param.name); });

// Each written line has 4 characters for the row number and 9 for each of 120 values, 1084 before
// the line end. Every element has its own value, so a line cut or split at some buffer size could
// not pass unnoticed.
TEST(MatrixTextRead, LinesLongerThanFiveHundredCharactersAreReadWhole) {
    auto m = std::make_unique<matrix>(3, 120, 1);
    for (std::int32_t i = 0; i < 3; ++i)
        for (std::int32_t j = 0; j < 120; ++j)
            m->element(i, j, 0) = static_cast<float>(i * 1000 + j) + 0.5f;
    const std::string text = written(*m, TextForm::matrixForm);
    auto back = std::make_unique<matrix>(3, 120, 1);
    ASSERT_TRUE(readInto(*back, text, TextForm::matrixForm));
    EXPECT_EQ(layerValues(*back, 0), layerValues(*m, 0));
}

// The header has to name all five layers to match the matrix, yet the rows of one layer are a
// complete text; the others keep their 7.0.
TEST(MatrixTextRead, OnlyLayerZeroChanges) {
    auto m = std::make_unique<matrix>(2, 3, 5);
    fillWith(*m, 7.0f);
    const std::string text = "2 3 5\r\n----\r\n----\r\n  1 1 2 3 \r\n  2 4 5 6 \r\n";
    ASSERT_TRUE(readInto(*m, text, TextForm::matrixForm));
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    for (std::int32_t k = 1; k < 5; ++k)
        EXPECT_EQ(layerValues(*m, k), std::vector<float>(6, 7.0f)) << "layer " << k;
}

// The two texts differ by a single line end. An empty line counts as a row that was read, and sets
// that row to zero, while the end of the text does not.
TEST(MatrixTextRead, StoredTellsWhetherAnyRowWasRead) {
    auto m = exampleMatrix();
    EXPECT_FALSE(storedAny(readInto(*m, "2 3 1\n----\n----\n", TextForm::matrixForm)));
    EXPECT_TRUE(storedAny(readInto(*m, "2 3 1\n----\n----\n\n", TextForm::matrixForm)));
}

// ---- vector form ------------------------------------------------------------

const std::string vectorHeader = "2 3 1\r\n----\r\n----\r\n";

struct BadVectorLine {
    const char* name;
    const char* line;
};

void PrintTo(const BadVectorLine& c, std::ostream* os) {
    *os << c.name;
}

class VectorFormBadLine : public ::testing::TestWithParam<BadVectorLine> {};

TEST_P(VectorFormBadLine, StopsWithTheLineAndKeepsWhatCameBefore) {
    auto m = matrixOf({{0, 0, 0}, {0, 0, 0}});
    const std::string bad = GetParam().line;
    const auto result = readInto(
        *m, vectorHeader + "  1   1    5.000\r\n  2   3    6.000\r\n" + bad + "\r\n  1   2 9\r\n",
        TextForm::vectorForm);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.message(), bad);
    EXPECT_EQ(failureCaption(result), "Formato incompatibile");
    EXPECT_TRUE(storedAny(result));
    EXPECT_EQ(failedLine(result), 6);
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{5, 0, 0, 0, 0, 6}));
}

// Indices run from 1 to 2 for rows and 1 to 3 for columns, so 0 is as wrong as 3 or 4. The huge
// row would become 1 if it were cut to 32 bits, and then be stored in the wrong place. Commas do
// not separate fields.
INSTANTIATE_TEST_SUITE_P(, VectorFormBadLine,
                         ::testing::Values(BadVectorLine{"RowZero", "  0   1    1.000"},
                                           BadVectorLine{"ColumnZero", "  1   0    1.000"},
                                           BadVectorLine{"RowPastTheEnd", "  3   1    1.000"},
                                           BadVectorLine{"ColumnPastTheEnd", "  1   4    1.000"},
                                           BadVectorLine{"NegativeRow", " -1   1    1.000"},
                                           BadVectorLine{"HugeRow", "4294967297 1 1.0"},
                                           BadVectorLine{"NoValue", "  1   2"},
                                           BadVectorLine{"ValueNotANumber", "  1   2 abc"},
                                           BadVectorLine{"Text", "fine dei dati"},
                                           BadVectorLine{"CommaSeparated", "1,2,3.5"}),
                         [](const auto& c) { return std::string(c.param.name); });

// A line of nothing but blanks and tabs is passed over, unlike in matrix form, where an empty line
// zeroes a row.
TEST(MatrixTextRead, VectorFormBlankLinesChangeNothing) {
    auto m = matrixOf({{0, 0, 0}, {0, 0, 0}});
    const auto result = readInto(*m, vectorHeader + "\r\n  1 1 5\r\n   \t \r\n\r\n  2 2 6\r\n",
                                 TextForm::vectorForm);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{5, 0, 0, 0, 6, 0}));
}

// Element 2, 3 is named three times, with 1, -1 and 8, and ends as 8. Text after the third field
// is ignored, and tabs separate fields as well as blanks do, which they do not in matrix form.
TEST(MatrixTextRead, VectorFormUnnamedElementsKeepTheirValuesAndTheLastLineWins) {
    auto m = exampleMatrix();
    const auto result = readInto(*m, vectorHeader + "2 3 1\n  1 2 7.5 extra\n2\t3\t-1\n2 3 8\n",
                                 TextForm::vectorForm);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(storedAny(result));
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{1, 7.5f, -3.25f, 40, 0.125f, 8}));
}

TEST(MatrixTextRead, VectorFormValueIsRoundedOnceToTheNearestFloat) {
    // 1 + 2^-24 + 2^-60 lies just above the midpoint of two floats: rounded
    // through a double it would fall on the midpoint and round to even (1.0).
    auto m = matrixOf({{0}});
    const std::string value = "1.00000005960464477550519096";
    ASSERT_TRUE(readInto(*m, "1 1 1\n----\n----\n1 1 " + value + "\n", TextForm::vectorForm));
    EXPECT_EQ(m->element(0, 0, 0), std::nextafter(1.0f, 2.0f));
}

// Values beyond a float's range, some beyond a double's too: as scanf("%f")
// reads them, with their sign, zero included.
struct OutOfRangeValue {
    const char* text;
    float value;
};

void PrintTo(const OutOfRangeValue& c, std::ostream* os) {
    *os << c.text;
}

class VectorFormOutOfRange : public ::testing::TestWithParam<OutOfRangeValue> {};

// Starting from 9 shows that something was stored. A value out of range is not a failure: it
// becomes zero or infinity and reading succeeds.
TEST_P(VectorFormOutOfRange, SaturatesWithItsSign) {
    auto m = matrixOf({{9}});
    ASSERT_TRUE(readInto(*m, std::string("1 1 1\n----\n----\n1 1 ") + GetParam().text + "\n",
                         TextForm::vectorForm));
    const float v = m->element(0, 0, 0);
    EXPECT_EQ(v, GetParam().value);
    // Comparison with == treats 0.0 and -0.0 as equal, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(v), std::signbit(GetParam().value));
}

// Cases are named by index because GoogleTest allows no minus sign in a test name, and texts such
// as 1e-50 contain one.
INSTANTIATE_TEST_SUITE_P(
    , VectorFormOutOfRange,
    ::testing::Values(OutOfRangeValue{"1e-50", 0.0f}, OutOfRangeValue{"-1e-50", -0.0f},
                      OutOfRangeValue{"1e-400", 0.0f}, OutOfRangeValue{"-1e-400", -0.0f},
                      OutOfRangeValue{"1e39", INFINITY}, OutOfRangeValue{"-1e400", -INFINITY}),
    [](const auto& c) { return "Case" + std::to_string(c.index); });

TEST(MatrixTextRead, LineNumberOfABadVectorLineCountsTheHeaderLines) {
    auto m = exampleMatrix();
    const auto result = readInto(*m, "2 3 1\n\n\n----\n----\n1 1 1\n9 9 9\n", TextForm::vectorForm);
    EXPECT_EQ(failedLine(result), 7);
}

// ---- round trip -------------------------------------------------------------

struct RoundTripCase {
    TextForm form;
    bool highPrecision;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << (c.form == TextForm::vectorForm ? "vector" : "matrix")
        << (c.highPrecision ? " form, six decimals" : " form, three decimals");
}

class MatrixTextRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The filled values are multiples of 0.125, which three decimals express exactly. The exceptions
// are 0.1f, whose text 0.100 still reads back to the same float, and the third, which loses digits
// and gets its own expected value.
TEST_P(MatrixTextRoundTrip, ReadsBackWhatWasWrittenToTheDecimalsWritten) {
    auto m = std::make_unique<matrix>(12, 7, 2);
    for (std::int32_t i = 0; i < 12; ++i)
        for (std::int32_t j = 0; j < 7; ++j)
            m->element(i, j, 0) =
                static_cast<float>(i - 6) * 37.125f + static_cast<float>(j) * 0.25f;
    m->element(3, 4, 0) = 1.0f / 3.0f;
    m->element(5, 6, 0) = 0.1f;
    const std::string text = written(*m, GetParam().form, GetParam().highPrecision);
    auto back = std::make_unique<matrix>(12, 7, 2);
    ASSERT_TRUE(readInto(*back, text, GetParam().form));

    // Values with at most three decimals come back exactly; a third comes
    // back as the decimals that were written.
    auto expected = layerValues(*m, 0);
    // Layer values are listed row by row, so element 3, 4 of a matrix with 7 columns is at index
    // 25.
    expected[3 * 7 + 4] = GetParam().highPrecision ? 0.333333f : 0.333f;
    EXPECT_EQ(layerValues(*back, 0), expected);
    EXPECT_EQ(layerValues(*back, 1), std::vector<float>(84, 0.0f));
}

INSTANTIATE_TEST_SUITE_P(, MatrixTextRoundTrip,
                         ::testing::Values(RoundTripCase{TextForm::matrixForm, false},
                                           RoundTripCase{TextForm::matrixForm, true},
                                           RoundTripCase{TextForm::vectorForm, false},
                                           RoundTripCase{TextForm::vectorForm, true}));

// ---- files ------------------------------------------------------------------

TEST(MatrixTextFiles, SaveThenLoadThroughAFile) {
    TempDir dir;
    const auto path = (dir.path() / "DATI.TXT").string();
    const auto m = exampleMatrix();
    ASSERT_TRUE(saveMatrixText(*m, path, TextForm::vectorForm, false));
    // Equality with the stream output shows that line ends reach the disk unchanged.
    EXPECT_EQ(fileText(path), written(*m, TextForm::vectorForm));
    auto back = matrixOf({{0, 0, 0}, {0, 0, 0}});
    const auto result = loadMatrixText(*back, path, TextForm::vectorForm);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(storedAny(result));
    EXPECT_EQ(layerValues(*back, 0), layerValues(*m, 0));
}

// The old file is far longer than the new text, so overwriting without truncating would leave a
// tail of x characters.
TEST(MatrixTextFiles, SavingReplacesALongerFileCompletely) {
    TempDir dir;
    const auto path = dir.path() / "old.txt";
    dir.write("old.txt", std::string(5000, 'x'));
    ASSERT_TRUE(saveMatrixText(*exampleMatrix(), path.string(), TextForm::matrixForm, false));
    EXPECT_EQ(fileText(path), written(*exampleMatrix(), TextForm::matrixForm));
}

TEST(MatrixTextFiles, SaveIntoAMissingFolderIsReportedAndLeavesNoFile) {
    TempDir dir;
    const auto path = dir.path() / "manca" / "dati.txt";
    const auto result =
        saveMatrixText(*exampleMatrix(), path.string(), TextForm::matrixForm, false);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(failureCaption(result), "Errore");
    EXPECT_NE(result.message().find(path.string()), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// On Linux, writing to /dev/full fails as on a disk with no space left. The test asks for a
// failure with the usual caption and leaves the reason open.
TEST(MatrixTextFiles, WriteErrorIsReportedNotTakenForSuccess) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    const auto result = saveMatrixText(*exampleMatrix(), "/dev/full", TextForm::matrixForm, false);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(failureCaption(result), "Errore");
}

TEST(MatrixTextFiles, UnreadableFilesAreReportedAndTheMatrixIsUntouched) {
    TempDir dir;
    auto m = exampleMatrix();
    const auto before = layerValues(*m, 0);
    // A folder is a case apart from a missing file, because on Linux opening one for reading can
    // succeed and fail only at the first read. Both must give the same kind of message.
    for (const auto& path : {dir.path() / "manca.txt", dir.path()}) {
        const auto result = loadMatrixText(*m, path.string(), TextForm::matrixForm);
        EXPECT_FALSE(result.ok()) << path;
        EXPECT_EQ(failureCaption(result), "Errore");
        EXPECT_NE(result.message().find("Impossibile aprire il file"), std::string::npos);
        EXPECT_FALSE(storedAny(result));
    }
    EXPECT_EQ(layerValues(*m, 0), before);
}

TEST(MatrixTextFiles, FileWithoutReadPermissionIsReported) {
    // Root bypasses permission bits, so the file would open and the test would prove nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    TempDir dir;
    dir.write("chiuso.txt", exampleHeader);
    std::filesystem::permissions(dir.path() / "chiuso.txt", std::filesystem::perms::none);
    auto m = exampleMatrix();
    const auto result =
        loadMatrixText(*m, (dir.path() / "chiuso.txt").string(), TextForm::matrixForm);
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.message().find("accesso negato"), std::string::npos);
}

// ---- values not written out whole ---------------------------------------------

struct InexactCase {
    const char* name;
    TextForm form;
    const char* dataLines;                  // after the 2 x 3 header, from line 4
    std::vector<std::pair<int, int>> noted; // line and column of each line's first one
    std::vector<std::string> texts;         // their texts
};

void PrintTo(const InexactCase& c, std::ostream* os) {
    *os << c.name;
}

class InexactValuesNoted : public ::testing::TestWithParam<InexactCase> {};

// The values are read by the usual rules; only the lines are noted.
TEST_P(InexactValuesNoted, OneNotePerLineWithItsFirstValue) {
    const InexactCase& c = GetParam();
    auto m = matrixOf({{-1, -1, -1}, {-2, -2, -2}});
    // A second matrix is read from the same text without collecting notes; equal results show that
    // asking for notes does not alter what is stored.
    auto plain = matrixOf({{-1, -1, -1}, {-2, -2, -2}});
    const std::string text = exampleHeader + c.dataLines;
    InexactValues inexact;
    std::istringstream in(text);
    readMatrixText(in, *m, c.form, {.strict = false, .inexact = &inexact});
    readInto(*plain, text, c.form);
    EXPECT_EQ(layerValues(*m, 0), layerValues(*plain, 0));
    // These two sizes are asserted rather than expected because the loop below indexes by them.
    ASSERT_EQ(inexact.lines, c.noted.size());
    ASSERT_EQ(inexact.first.size(), c.noted.size());
    for (std::size_t n = 0; n < c.noted.size(); ++n) {
        EXPECT_EQ(inexact.first[n].kind, FileErrorKind::inexactValue);
        EXPECT_EQ(inexact.first[n].line, c.noted[n].first) << n;
        EXPECT_EQ(inexact.first[n].column, c.noted[n].second) << n;
        EXPECT_EQ(inexact.first[n].detail, c.texts[n]) << n;
    }
}

// A line with several faults gives one note, for the leftmost: abc is noted and 7.5xyz after it is
// not. With tabs instead of blanks the whole matrix line is one field, the row number, so the
// first value is missing and is noted with an empty text. A value too large is noted, but one too
// small, such as 1e-50, is not.
INSTANTIATE_TEST_SUITE_P(
    , InexactValuesNoted,
    ::testing::Values(
        InexactCase{"WrittenByTheProgram",
                    TextForm::matrixForm,
                    "  1 1.000 2.500 -3.250 \r\n"
                    "  2 40.000 0.125 123.500 \r\n",
                    {},
                    {}},
        InexactCase{"CommaDecimal",
                    TextForm::matrixForm,
                    "  1 1 3714,75 3\n  2 4 5 6\n",
                    {{4, 2}},
                    {"3714,75"}},
        InexactCase{"Letters",
                    TextForm::matrixForm,
                    "  1 abc 7.5xyz 3\n  2 4 5 nan\n",
                    {{4, 1}, {5, 3}},
                    {"abc", "nan"}},
        InexactCase{"TabsInsteadOfSpaces",
                    TextForm::matrixForm,
                    "  1\t1\t2\t3\n  2 4 5 6\n",
                    {{4, 1}},
                    {""}},
        InexactCase{
            "TabBeforeAValue", TextForm::matrixForm, "  1 1 \t2 3\n  2 4 5 6\n", {{4, 2}}, {"\t2"}},
        InexactCase{"BeyondTheFloatRange",
                    TextForm::matrixForm,
                    "  1 1 2 1e39\n  2 4 5 6\n",
                    {{4, 3}},
                    {"1e39"}},
        InexactCase{"MissingValues", TextForm::matrixForm, "  1 1\n\n", {{4, 2}, {5, 1}}, {"", ""}},
        InexactCase{
            "TinyValuesAreWhole", TextForm::matrixForm, "  1 1e-50 -0 .5\n  2 4 5 6\n", {}, {}},
        InexactCase{"VectorCommaDecimal",
                    TextForm::vectorForm,
                    "  1   2 3714,75\n  2 2 5\n",
                    {{4, 2}},
                    {"3714,75"}},
        InexactCase{"VectorTrailingLetters",
                    TextForm::vectorForm,
                    "1 1 7.5xyz\n2 3 1e39\n",
                    {{4, 1}, {5, 3}},
                    {"7.5xyz", "1e39"}},
        InexactCase{"VectorTabsSeparateWholeValues", TextForm::vectorForm, "1\t1\t2.5\n", {}, {}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(InexactValues, TheFirstTenAreKeptAndEveryLineCounted) {
    auto m = std::make_unique<matrix>(12, 1, 1);
    std::string text = "12 1 1\n----\n----\n";
    for (int n = 1; n <= 12; ++n)
        text += std::to_string(n) + " " + std::to_string(n) + ",5\n";
    InexactValues inexact;
    std::istringstream in(text);
    ASSERT_TRUE(
        readMatrixText(in, *m, TextForm::matrixForm, {.strict = false, .inexact = &inexact}).ok());
    EXPECT_EQ(inexact.lines, 12u);
    ASSERT_EQ(inexact.first.size(), InexactValues::kept);
    EXPECT_EQ(inexact.first.back().line, 13);
}

// --strict: any inexact value, or any failure, and the matrix stays as it was.
TEST(InexactValues, StrictReadingChangesNothingUnlessEveryValueIsWhole) {
    // Most cases open with a line that ordinary reading would store at once. Finding the matrix
    // unchanged, with the stored flag false, shows that strict reading holds values back until the
    // entire text has been accepted.
    const std::pair<TextForm, const char*> refused[] = {
        {TextForm::matrixForm, "  1 7 8 9\n  2 4 5,5 6\n"},
        {TextForm::vectorForm, "1 1 7\n2 2 5,5\n"},
        {TextForm::vectorForm, "1 1 7\n3 1 5\n"},                    // outside the matrix
        {TextForm::matrixForm, "  1 7 8 9\n"},                       // a row missing
        {TextForm::matrixForm, "  1 7 8 9 1\n  2 4 5 6\n"},          // a value too many
        {TextForm::matrixForm, "  1 7 8 9\n  2 4 5 6\n  3 1 2 3\n"}, // a row too many
    };
    for (const auto& [form, lines] : refused) {
        auto m = exampleMatrix();
        std::istringstream in(exampleHeader + lines);
        const FileResult<bool> result = readMatrixText(in, *m, form, {.strict = true});
        EXPECT_FALSE(result.ok()) << lines;
        EXPECT_FALSE(storedAny(result)) << lines;
        EXPECT_EQ(layerValues(*m, 0), layerValues(*exampleMatrix(), 0)) << lines;
    }
    auto m = exampleMatrix();
    // The empty line after the last row is not taken for a row too many, so strict reading accepts
    // it.
    std::istringstream in(exampleHeader + "  1 7 8 9\n  2 4 5 6\n\n");
    ASSERT_TRUE(readMatrixText(in, *m, TextForm::matrixForm, {.strict = true}).ok());
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{7, 8, 9, 4, 5, 6}));
}

} // namespace

} // namespace ombrive
