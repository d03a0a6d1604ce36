/*
 * Checks writing a matrix layer as CSV text and reading it back, through streams and through
 * files. The helpers at the top build label arrays and run the writer or the reader on strings;
 * the reader is used in two ways, by position with labels ignored, and by label with rows and
 * columns placed by name. Most reading tests start from a matrix filled with a known value, so
 * that a refused table can be shown to have stored nothing. Tables of cases cover accepted
 * layouts, refusals with their message and line, label faults and separators. The last tests cover
 * lazy layers and file errors.
 */
#include "io/MatrixCsvFile.h"

#include "model/LabelArray.h"
#include "tests/support/MatrixFixture.h"
#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

namespace ombrive {

namespace {

// The array is exactly as long as the names given, with no "$" marker at the end, unlike the lists
// that readLabelFile makes.
LabelArray labels(std::initializer_list<const char*> names) {
    LabelArray a(names.size());
    std::size_t n = 0;
    for (const char* name : names)
        a[n++] = name;
    return a;
}

// A null label array is allowed and gives empty labels on that axis.
std::string written(const matrix& m, std::int32_t layer = 0, const LabelArray* rows = nullptr,
                    const LabelArray* cols = nullptr) {
    std::ostringstream out;
    writeMatrixCsv(out, m, layer, rows, cols);
    return out.str();
}

// By position: the shape and value rules, whatever the labels.
FileResult<bool> readInto(matrix& m, const std::string& text, std::int32_t layer = 0,
                          bool allowNonFinite = false) {
    // The label arrays can be null here because reading by position does not consult them.
    std::istringstream in(text);
    CsvOptions byPosition;
    byPosition.byPosition = true;
    byPosition.allowNonFinite = allowNonFinite;
    return readMatrixCsv(in, m, layer, nullptr, nullptr, byPosition);
}

// With separator 0 the reader finds the separator from the text itself. The target is always layer
// 0, and values that are not finite stay refused.
FileResult<bool> readByLabel(matrix& m, const std::string& text, const LabelArray& rows,
                             const LabelArray& cols, char separator = 0) {
    std::istringstream in(text);
    CsvOptions options;
    options.separator = separator;
    return readMatrixCsv(in, m, 0, &rows, &cols, options);
}

// These values are all exact in binary, so their shortest decimal text is the one written here and
// the expected tables can be compared as plain strings.
std::unique_ptr<matrix> exampleMatrix() {
    return matrixOf({{1.0f, 2.5f, -3.25f}, {40.0f, 0.125f, 123.5f}});
}

// ---- writing ----------------------------------------------------------------

TEST(MatrixCsvWrite, LabelledTableWithShortestValues) {
    const auto rows = labels({"Ancona", "Jesi"});
    const auto cols = labels({"Agricoltura", "Industria", "Servizi"});
    EXPECT_EQ(written(*exampleMatrix(), 0, &rows, &cols), ",Agricoltura,Industria,Servizi\r\n"
                                                          "Ancona,1,2.5,-3.25\r\n"
                                                          "Jesi,40,0.125,123.5\r\n");
}

// A comma, a quote or a line end in a label brings quotes round the field, and a quote inside is
// doubled: Porto "S. Giorgio" becomes "Porto ""S. Giorgio""". Header labels follow the same rule.
TEST(MatrixCsvWrite, LabelsThatNeedItAreQuoted) {
    const auto rows = labels({"Porto \"S. Giorgio\"", "Fano, centro"});
    const auto cols = labels({"a\nb"});
    const auto m = matrixOf({{0.1f}, {1e-30f}});
    EXPECT_EQ(written(*m, 0, &rows, &cols), ",\"a\nb\"\r\n"
                                            "\"Porto \"\"S. Giorgio\"\"\",0.1\r\n"
                                            "\"Fano, centro\",1e-30\r\n");
}

// The row array has one label for two rows, so the second line starts with a bare comma. The null
// column array still gives the header its full three fields, written as two commas.
TEST(MatrixCsvWrite, MissingOrShortLabelArraysGiveEmptyLabels) {
    const auto rows = labels({"uno"});
    const auto m = matrixOf({{1, 2}, {3, 4}});
    EXPECT_EQ(written(*m, 0, &rows, nullptr), ",,\r\nuno,1,2\r\n,3,4\r\n");
}

// Layers count from zero, so 2 is the last of three. Writing another layer by mistake would not
// show 7 and -0.5.
TEST(MatrixCsvWrite, WritesTheChosenLayer) {
    auto m = std::make_unique<matrix>(1, 2, 3);
    m->element(0, 0, 2) = 7.0f;
    m->element(0, 1, 2) = -0.5f;
    EXPECT_EQ(written(*m, 2), ",,\r\n,7,-0.5\r\n");
}

// Shortest text reads back to the same 32-bit pattern (the infinities when
// they are let in).
class CsvFloatRoundTrip : public ::testing::TestWithParam<float> {};

TEST_P(CsvFloatRoundTrip, IsBitExact) {
    const auto m = matrixOf({{GetParam()}});
    // The start value is not among the parameters, so a read that stored nothing would be noticed.
    auto back = matrixOf({{12345.0f}});
    ASSERT_TRUE(readInto(*back, written(*m), 0, true));
    // Bits are compared because -0.0f == 0.0f holds, and plain equality would let a lost sign
    // through.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back->element(0, 0, 0)),
              std::bit_cast<std::uint32_t>(GetParam()))
        << written(*m);
}

// The values sit at the edges of the float range: the largest finite float, the smallest normal
// one with a minus sign, and the smallest subnormal. 16777217 is 2^24 + 1, which a float cannot
// hold, so the tested value is really 16777216.
INSTANTIATE_TEST_SUITE_P(, CsvFloatRoundTrip,
                         ::testing::Values(0.1f, 1.0f / 3.0f, -0.0f, 16777217.0f, 3.4028235e38f,
                                           -1.17549435e-38f,
                                           std::numeric_limits<float>::denorm_min(), 123456.79f,
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity()));

// nan and the infinities, in any spelling the number reader takes, are
// refused with the cell's place unless let in; nothing is stored.
TEST(MatrixCsvRead, NonFiniteValuesAreRefusedUnlessLetIn) {
    for (const char* text : {"nan", "NaN", "-nan", "inf", "+inf", "-Infinity", "INF"}) {
        auto m = matrixOf({{1.0f, 2.0f}});
        // The 7 ahead of the bad cell is a good value. It must not reach the matrix either, which
        // is why the layer is later compared with its first contents, 1 and 2.
        const std::string table = ",a,b\nr,7," + std::string(text) + "\n";
        const FileResult<bool> refused = readInto(*m, table);
        ASSERT_FALSE(refused.ok()) << text;
        EXPECT_EQ(refused.error().kind, FileErrorKind::nonFiniteValue) << text;
        EXPECT_EQ(refused.error().line, 2);
        EXPECT_EQ(refused.error().row, 1);
        EXPECT_EQ(refused.error().column, 2);
        EXPECT_EQ(refused.error().columnLabel, "b");
        // The cell's text is reported as it was typed, with its sign and case.
        EXPECT_EQ(refused.error().detail, text);
        EXPECT_FALSE(storedAny(refused));
        EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{1.0f, 2.0f}));
        // The same table is read again with the option set, so the refusal is shown to depend on
        // the option and not on the table's shape.
        ASSERT_TRUE(readInto(*m, table, 0, true).ok()) << text;
        EXPECT_FALSE(std::isfinite(m->element(0, 1, 0))) << text;
    }
}

TEST(MatrixCsvRoundTrip, WholeMatrixWithLabelsThroughAFile) {
    TempDir dir;
    const auto path = (dir.path() / "E.csv").string();
    // Two layers going out and one coming back: layer 1 is saved and then loaded into layer 0, so
    // the layer number belongs to the call and not to the file.
    auto m = std::make_unique<matrix>(23, 17, 2);
    // The sine gives values with long fractions and both signs, which the text must carry without
    // loss for the exact comparison at the end.
    for (std::int32_t i = 0; i < 23; ++i)
        for (std::int32_t j = 0; j < 17; ++j)
            m->element(i, j, 1) = std::sin(static_cast<float>(i * 17 + j)) * 1000.0f;
    // The three labels hold a separator, quotes and a line end. They must survive the trip through
    // the file, because loading matches them against this same array.
    const auto rows = labels({"a,b", "\"q\"", "line\r\nend"});
    ASSERT_TRUE(saveMatrixCsv(*m, path, 1, &rows, nullptr));
    auto back = std::make_unique<matrix>(23, 17, 1);
    // Rows beyond the three labels, and every column, have empty labels:
    // labels that repeat are matched in order.
    const auto result = loadMatrixCsv(*back, path, 0, &rows, nullptr);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(storedAny(result));
    EXPECT_EQ(layerValues(*back, 0), layerValues(*m, 1));
}

// ---- reading ----------------------------------------------------------------

struct AcceptedCsv {
    const char* name;
    const char* text;
};

// GoogleTest finds this by argument type and prints the case's name in failures instead of the raw
// content of the struct.
void PrintTo(const AcceptedCsv& c, std::ostream* os) {
    *os << c.name;
}

class CsvAccepted : public ::testing::TestWithParam<AcceptedCsv> {};

// All the texts in the table describe the same 2 by 2 matrix, so one expected list serves them
// all: the rows follow one another, 1 and 2.5, then -3 and 0.125.
TEST_P(CsvAccepted, FillsTheLayer) {
    auto m = matrixOf({{0, 0}, {0, 0}});
    const auto result = readInto(*m, GetParam().text);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{1, 2.5f, -3, 0.125f}));
}

// "QuotedFields" has a row label with a line end inside, so one record covers two lines of the
// file, and numbers may be quoted too. In "SpacesAroundNumbers" blanks and tabs beside a number
// are dropped. In the last case the corner field holds text and the labels match nothing, which
// reading by position ignores.
INSTANTIATE_TEST_SUITE_P(
    , CsvAccepted,
    ::testing::Values(
        AcceptedCsv{"CrLf", ",a,b\r\nr1,1,2.5\r\nr2,-3,0.125\r\n"},
        AcceptedCsv{"Lf", ",a,b\nr1,1,2.5\nr2,-3,0.125\n"},
        AcceptedCsv{"NoFinalLineEnd", ",a,b\nr1,1,2.5\nr2,-3,0.125"},
        AcceptedCsv{"EmptyLinesAtTheEnd", ",a,b\nr1,1,2.5\nr2,-3,0.125\n\n\r\n"},
        AcceptedCsv{"ByteOrderMark", "\xEF\xBB\xBF,a,b\r\nr1,1,2.5\r\nr2,-3,0.125\r\n"},
        AcceptedCsv{"QuotedFields",
                    "\"\",\"a,1\",\"b\"\"\"\n\"r\n1\",\"1\",2.5\nr2,-3,\"0.125\"\n"},
        AcceptedCsv{"SpacesAroundNumbers", ",a,b\nr1, 1 ,\t2.5\nr2,-3e0 ,1.25e-1\n"},
        AcceptedCsv{"ExponentForms", ",a,b\nr1,1E0,25e-1\nr2,-3.000,.125\n"},
        AcceptedCsv{"ByPositionLabelsAreNotLookedAt", "x,y,z\nfoo,1,2.5\nbar,-3,0.125\n"}),
    [](const auto& c) { return std::string(c.param.name); });

// The bytes of one text until the stream goes back to its start, those of
// another after: a file rewritten while it is read.
class ChangingBuffer : public std::streambuf {
  public:
    // The stream reads straight from the bytes of now, so the get pointers have to be set again
    // whenever that string changes.
    ChangingBuffer(std::string first, std::string then)
        : now(std::move(first)), next(std::move(then)) {
        setg(now.data(), now.data(), now.data() + now.size());
    }

  protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir way, std::ios_base::openmode) override {
        // This is how tellg asks for the position. It must be answered without moving, or merely
        // asking would bring in the second text.
        if (way == std::ios_base::cur && off == 0)
            return pos_type(gptr() - eback());
        return seekpos(pos_type(off), std::ios_base::in);
    }
    pos_type seekpos(pos_type at, std::ios_base::openmode) override {
        // A jump anywhere but to the start fails, and the stream reports it as a failed seek.
        if (at != pos_type(0))
            return pos_type(off_type(-1));
        // The swap happens at the first return to the start. next is then emptied, so later
        // returns read the second text again and do not bring the first one back.
        if (!next.empty())
            now.swap(next), next.clear();
        // Needed after the swap because the old pointers refer to the string that has just been
        // emptied.
        setg(now.data(), now.data(), now.data() + now.size());
        return at;
    }

  private:
    std::string now, next;
};

TEST(MatrixCsvRead, FileChangedWhileReadLeavesNoHalfTable) {
    const std::string whole = ",a,b\r\nx,1,2\r\ny,3,4\r\n";
    // The bad cell comes last. A reader that checked the first text, went back and stored from the
    // second would have put 5, 6 and 7 in the matrix before meeting the nan.
    const std::string spoilt = ",a,b\r\nx,5,6\r\ny,7,nan\r\n";
    const auto rows = labels({"x", "y"});
    const auto cols = labels({"a", "b"});
    auto m = matrixOf({{0, 0}, {0, 0}});
    ChangingBuffer changing(whole, spoilt);
    std::istream in(&changing);
    CsvOptions comma; // no look at the first line before the reading
    comma.separator = ',';
    const FileResult<bool> read = readMatrixCsv(in, *m, 0, &rows, &cols, comma);
    const std::vector<float> now(m->layerData(0), m->layerData(0) + 4);
    // The read succeeds with the first text's values: what is stored is what was checked, whatever
    // the stream would give on a second pass.
    EXPECT_TRUE(read) << read.message();
    EXPECT_EQ(now, (std::vector<float>{1, 2, 3, 4}));
}

// However many digits a value has, a decimal comma in a ';' file reads as a
// decimal point in a ',' file does.
TEST(MatrixCsvRead, LongValuesReadAlikeWithEitherDecimalMark) {
    // The value is 2.1, then 300 zeros and a 5. The last digit is far too small to matter to a
    // float, so both spellings must give 2.1f; the length is there to outgrow a short fixed
    // buffer.
    const std::string digits = "1" + std::string(300, '0') + "5";
    for (const auto& [separator, mark] : {std::pair{',', '.'}, std::pair{';', ','}}) {
        auto m = matrixOf({{0}});
        // For the comma this builds ",a", then "r,2.1000...5"; for the semicolon ";a", then
        // "r;2,1000...5".
        std::istringstream in(std::string(1, separator) + "a\nr" + separator + "2" + mark + digits +
                              "\n");
        CsvOptions options;
        options.separator = separator;
        options.byPosition = true;
        const FileResult<bool> read = readMatrixCsv(in, *m, 0, nullptr, nullptr, options);
        ASSERT_TRUE(read) << separator << read.message();
        EXPECT_EQ(m->element(0, 0, 0), 2.1f) << separator;
    }
}

// A single plus is taken. Two signs in a row are refused, as "TwoSigns" and "TwoPlusSigns" in the
// table below show.
TEST(MatrixCsvRead, PlusSignIsAccepted) {
    auto m = matrixOf({{0}});
    ASSERT_TRUE(readInto(*m, ",a\nr,+4.5\n"));
    EXPECT_EQ(m->element(0, 0, 0), 4.5f);
}

struct RejectedCsv {
    const char* name;
    const char* text;
    // A part of the message, not the whole of it, so a message may gain words elsewhere without
    // breaking the case.
    const char* messagePart;
    // Line of the file, counted from 1 with the header included. For a table that ends early it is
    // the line where the next row should have been: "TooFewRows" has two lines and expects 3.
    int line;
};

void PrintTo(const RejectedCsv& c, std::ostream* os) {
    *os << c.name;
}

class CsvRejected : public ::testing::TestWithParam<RejectedCsv> {};

// The matrix starts full of nines, which appear in none of the tables, so a single stored value
// would show. Several cases have good rows before the bad one, and those must not be stored
// either.
TEST_P(CsvRejected, SaysWhereAndStoresNothing) {
    auto m = matrixOf({{9, 9}, {9, 9}}, 2);
    const auto result = readInto(*m, GetParam().text);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(failureCaption(result), "Formato incompatibile");
    EXPECT_NE(result.message().find(GetParam().messagePart), std::string::npos) << result.message();
    EXPECT_EQ(failedLine(result), GetParam().line);
    EXPECT_FALSE(storedAny(result));
    EXPECT_EQ(layerValues(*m, 0), std::vector<float>(4, 9.0f));
}

// The field counts include the row label: a matrix of two columns needs three fields, and
// "r2,3,4,5" has four, which is how a decimal comma in a comma file comes to light. 1e39 is above
// the largest float, about 3.4e38, and is refused instead of turning into infinity. An unclosed
// quote is reported at the line where it opens.
INSTANTIATE_TEST_SUITE_P(
    , CsvRejected,
    ::testing::Values(
        RejectedCsv{"Empty", "", "vuoto", 1},
        RejectedCsv{"HeaderTooShort", ",a\nr1,1,2\nr2,3,4\n",
                    "Riga 1 del file (intestazione): 2 campi invece di 3", 1},
        RejectedCsv{"HeaderTooLong", ",a,b,c\nr1,1,2\nr2,3,4\n", "4 campi invece di 3", 1},
        RejectedCsv{"RowTooShort", ",a,b\nr1,1,2\nr2,3\n",
                    "Riga 3 del file (riga 2 della matrice, \"r2\"): 2 campi", 3},
        RejectedCsv{"RowTooLong", ",a,b\nr1,1,2,5\nr2,3,4\n", "riga 1 della matrice", 2},
        RejectedCsv{"DecimalComma", ",a,b\nr1,1,2\nr2,3,4,5\n", "4 campi invece di 3", 3},
        RejectedCsv{"TooManyRows", ",a,b\nr1,1,2\nr2,3,4\nr3,5,6\n", "la matrice ha solo 2 righe",
                    4},
        RejectedCsv{"TooFewRows", ",a,b\nr1,1,2\n",
                    "Il file ha 1 riga di valori, la matrice ne ha 2", 3},
        RejectedCsv{"BlankLineInside", ",a,b\nr1,1,2\n\nr2,3,4\n", "Riga 3 del file", 3},
        RejectedCsv{"NotANumber", ",a,b\nr1,1,2\nr2,3,abc\n",
                    "colonna 2 della matrice (\"b\"): \"abc\" non è un numero", 3},
        RejectedCsv{"EmptyValue", ",a,b\nr1,,2\nr2,3,4\n", "\"\" non è un numero", 2},
        RejectedCsv{"TrailingText", ",a,b\nr1,1,2x\nr2,3,4\n", "\"2x\"", 2},
        RejectedCsv{"TooLargeForAFloat", ",a,b\nr1,1,1e39\nr2,3,4\n", "\"1e39\"", 2},
        RejectedCsv{"TwoSigns", ",a,b\nr1,1,+-2.5\nr2,3,4\n", "\"+-2.5\"", 2},
        RejectedCsv{"TwoPlusSigns", ",a,b\nr1,1,2\nr2,++3,4\n", "\"++3\"", 3},
        RejectedCsv{"UnclosedQuote", ",a,b\nr1,1,2\n\"r2,3,4\n", "virgolette aperte", 3},
        RejectedCsv{"TextAfterClosingQuote", ",a,b\n\"r1\"x,1,2\nr2,3,4\n",
                    "virgolette di chiusura", 2}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(MatrixCsvRead, LineNumbersCountLineEndsInsideQuotes) {
    auto m = matrixOf({{0, 0}, {0, 0}});
    const auto result = readInto(*m, ",a,b\n\"riga\nsu due righe\",1,2\nr2,3,x\n");
    EXPECT_EQ(failedLine(result), 4);
}

// The smallest float above zero is about 1.4e-45, so both values round to zero. Too small is not
// an error as too large is, and the minus sign stays on the zero.
TEST(MatrixCsvRead, TinyValuesBecomeTheNearestFloat) {
    auto m = matrixOf({{9, 9}});
    ASSERT_TRUE(readInto(*m, ",a,b\nr,1e-50,-1e-46\n"));
    EXPECT_EQ(m->element(0, 0, 0), 0.0f);
    EXPECT_TRUE(std::signbit(m->element(0, 1, 0)));
}

TEST(MatrixCsvRead, ValuesTooSmallEvenForADoubleAreZero) {
    auto m = matrixOf({{9, 9, 9}});
    // This is 1e-401 written without an exponent, so a rule that looked just at the exponent would
    // miss it.
    const std::string tiny = "0." + std::string(400, '0') + "1";
    // These lie below the smallest double, about 4.9e-324. Number parsers tend to report "out of
    // range" for too small and too large alike, so the reader has to tell them apart: zero with
    // its sign here, a refusal for 1e39.
    ASSERT_TRUE(readInto(*m, ",a,b,c\nr,1e-850,-1e-400," + tiny + "\n"));
    EXPECT_EQ(m->element(0, 0, 0), 0.0f);
    EXPECT_FALSE(std::signbit(m->element(0, 0, 0)));
    EXPECT_EQ(m->element(0, 1, 0), 0.0f);
    EXPECT_TRUE(std::signbit(m->element(0, 1, 0)));
    EXPECT_EQ(m->element(0, 2, 0), 0.0f);
}

// The middle layer is the target, so a write that strayed to either side would change one of the
// fives.
TEST(MatrixCsvRead, ChangesOnlyTheChosenLayer) {
    auto m = std::make_unique<matrix>(2, 2, 3);
    fillWith(*m, 5.0f);
    ASSERT_TRUE(readInto(*m, ",a,b\nr1,1,2\nr2,3,4\n", 1));
    EXPECT_EQ(layerValues(*m, 0), std::vector<float>(4, 5.0f));
    EXPECT_EQ(layerValues(*m, 1), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(layerValues(*m, 2), std::vector<float>(4, 5.0f));
}

class CsvMissingLayer : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(CsvMissingLayer, IsReportedByEveryEntryPoint) {
    TempDir dir;
    const auto path = (dir.path() / "m.csv").string();
    dir.write("m.csv", ",a\nr,1\n");
    auto m = matrixOf({{7}}, 2);
    // The same bad layer number goes through reading from a stream, loading from a file and saving
    // to one. The text and the file are both valid, so the layer is the one possible cause of
    // failure.
    for (const FileResult<bool>& result :
         {readInto(*m, ",a\nr,1\n", GetParam()),
          loadMatrixCsv(*m, path, GetParam(), nullptr, nullptr),
          saveMatrixCsv(*m, (dir.path() / "out.csv").string(), GetParam(), nullptr, nullptr)}) {
        EXPECT_FALSE(result.ok());
        EXPECT_NE(result.message().find("la matrice ha 2 livelli"), std::string::npos)
            << result.message();
    }
    EXPECT_EQ(m->element(0, 0, 0), 7.0f);
    // The layer is checked before the output file is opened, so a refused save does not create a
    // file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.csv"));
}

// The matrix has layers 0 and 1: -1 is just below them, 2 just above, and 1000 far outside.
INSTANTIATE_TEST_SUITE_P(, CsvMissingLayer, ::testing::Values(-1, 2, 1000));

// ---- by label -----------------------------------------------------------------

class CsvByLabel : public ::testing::Test {
  protected:
    // Three rows by two columns, in an order that is not alphabetical, so sorting the rows in a
    // file really moves them.
    LabelArray places = labels({"Civitavecchia", "Allumiere", "Tolfa"});
    LabelArray sectors = labels({"Industria", "Servizi"});
    std::unique_ptr<matrix> m = matrixOf({{9, 9}, {9, 9}, {9, 9}});
};

// A table whose rows were sorted and whose columns were swapped in a
// spreadsheet: each value goes where its labels say, not where it stands.
TEST_F(CsvByLabel, RowsAndColumnsInAnyOrderLandUnderTheirLabels) {
    // The values carry their place: the tens follow the matrix row and the units the column.
    // "Allumiere,12,11" under "Servizi,Industria" puts 11 in Industria and 12 in Servizi of the
    // second row, which gives the 11, 12 in the middle of the expected list.
    const auto result = readByLabel(*m,
                                    ",Servizi,Industria\n"
                                    "Allumiere,12,11\n"
                                    "Civitavecchia,2,1\n"
                                    "Tolfa,22,21\n",
                                    places, sectors);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{1, 2, 11, 12, 21, 22}));
}

struct LabelFault {
    const char* name;
    const char* text;
    const char* messagePart;
    int line;
    // Compared with the error's labelsOnly. It is true where the table has the right shape and
    // just the labels are wrong, so that reading by position would succeed; a missing row makes it
    // false.
    bool byPositionWouldRead;
};

void PrintTo(const LabelFault& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in next to the fixture's own.
class CsvLabelFaults : public CsvByLabel, public ::testing::WithParamInterface<LabelFault> {};

TEST_P(CsvLabelFaults, NameTheLabelAndStoreNothing) {
    const auto result = readByLabel(*m, GetParam().text, places, sectors);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(failureCaption(result), "Formato incompatibile");
    EXPECT_NE(result.message().find(GetParam().messagePart), std::string::npos) << result.message();
    EXPECT_EQ(failedLine(result), GetParam().line);
    EXPECT_EQ(result.error().labelsOnly, GetParam().byPositionWouldRead);
    EXPECT_EQ(layerValues(*m, 0), std::vector<float>(6, 9.0f));
}

// Fields are counted with the label field as the first, so "Turismo", the second column, is field
// 3. A repeated row is reported at its second appearance, with the line of the first named in the
// message. Labels must agree in case: "industria" does not match "Industria".
INSTANTIATE_TEST_SUITE_P(
    , CsvLabelFaults,
    ::testing::Values(
        LabelFault{"UnknownColumn",
                   ",Industria,Turismo\nCivitavecchia,1,2\nAllumiere,3,4\nTolfa,5,6\n",
                   "Riga 1 del file (intestazione), campo 3: \"Turismo\" non è il nome di nessuna "
                   "colonna della matrice",
                   1, true},
        LabelFault{"RepeatedColumn",
                   ",Servizi,Servizi\nCivitavecchia,1,2\nAllumiere,3,4\nTolfa,5,6\n",
                   "campo 3: la colonna \"Servizi\" c'è già al campo 2", 1, true},
        LabelFault{
            "UnknownRow", ",Industria,Servizi\nCivitavecchia,1,2\nCerveteri,3,4\nTolfa,5,6\n",
            "Riga 3 del file: \"Cerveteri\" non è il nome di nessuna riga della matrice", 3, true},
        LabelFault{"RepeatedRow", ",Industria,Servizi\nTolfa,1,2\nAllumiere,3,4\nTolfa,5,6\n",
                   "Riga 4 del file: la riga \"Tolfa\" c'è già alla riga 2 del file", 4, true},
        LabelFault{"MissingRow", ",Industria,Servizi\nTolfa,1,2\nCivitavecchia,3,4\n",
                   "Manca la riga \"Allumiere\" (riga 2 della matrice): il file ha 2 righe di "
                   "valori, la matrice ne ha 3",
                   4, false},
        LabelFault{"LabelsDifferInCase",
                   ",industria,servizi\nCivitavecchia,1,2\nAllumiere,3,4\nTolfa,5,6\n",
                   "\"industria\" non è il nome", 1, true}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(CsvByLabel, WindowsLabelsMatchInEitherEncoding) {
    // The matrix holds the byte E0, which is "à" in Windows-1252. The file may give that same byte
    // or the UTF-8 pair C3 A0, and both must find the row.
    const auto cp1252 = labels({"Citt\xE0", "Allumiere", "Tolfa"});
    for (const char* first : {"Citt\xC3\xA0", "Citt\xE0"}) {
        SCOPED_TRACE(first);
        // "Tolfa" stands first in the file but last in the matrix, so the expected order comes out
        // right only if the rows are matched by label.
        const std::string text =
            std::string(",Industria,Servizi\nTolfa,5,6\n") + first + ",1,2\nAllumiere,3,4\n";
        ASSERT_TRUE(readByLabel(*m, text, cp1252, sectors));
        EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    }
}

// With two rows called "Nord" a label no longer says which row is meant, so the file's rows must
// stand in the matrix's own order. The same three labels in another order are refused instead of
// being assigned by guess.
TEST_F(CsvByLabel, AnAxisWhoseLabelsRepeatIsMatchedInOrder) {
    const auto twice = labels({"Nord", "Nord", "Sud"});
    ASSERT_TRUE(
        readByLabel(*m, ",Industria,Servizi\nNord,1,2\nNord,3,4\nSud,5,6\n", twice, sectors));
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    const auto swapped =
        readByLabel(*m, ",Industria,Servizi\nSud,1,2\nNord,3,4\nNord,5,6\n", twice, sectors);
    ASSERT_FALSE(swapped.ok());
    EXPECT_NE(swapped.message().find("\"Sud\" invece di \"Nord\": le righe della matrice hanno "
                                     "etichette ripetute"),
              std::string::npos)
        << swapped.message();
}

// ---- separators ---------------------------------------------------------------

struct SeparatorCase {
    const char* name;
    const char* text;
    char separator; // 0: found from the file
};

void PrintTo(const SeparatorCase& c, std::ostream* os) {
    *os << c.name;
}

class CsvSeparators : public CsvByLabel, public ::testing::WithParamInterface<SeparatorCase> {};

// Whatever the separator, the decimal mark or the column order, all the texts must give the same
// six values.
TEST_P(CsvSeparators, ReadTheSameValues) {
    const auto result = readByLabel(*m, GetParam().text, places, sectors, GetParam().separator);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{1.5f, -2, 1e-3f, 4, 5.25f, 6}));
}

// With a semicolon the comma is the decimal mark, so "1,5" is 1.5, and a quoted "5,25" reads the
// same way. An exponent is still allowed, as in "1e-3". The last text also swaps the columns and
// is matched by label.
INSTANTIATE_TEST_SUITE_P(
    , CsvSeparators,
    ::testing::Values(SeparatorCase{"Comma",
                                    ",Industria,Servizi\nCivitavecchia,1.5,-2\nAllumiere,1e-3,4\n"
                                    "Tolfa,5.25,6\n",
                                    0},
                      SeparatorCase{
                          "SemicolonWithDecimalComma",
                          ";Industria;Servizi\r\nCivitavecchia;1,5;-2\r\nAllumiere;1e-3;4\r\n"
                          "Tolfa;5,25;6\r\n",
                          0},
                      SeparatorCase{"SemicolonAsked",
                                    ";Industria;Servizi\nCivitavecchia;1,5;-2\n"
                                    "Allumiere;0,001;4\nTolfa;\"5,25\";6\n",
                                    ';'},
                      SeparatorCase{"SemicolonWithCommasInLabels",
                                    ";Servizi;Industria\nCivitavecchia;-2;1,5\nAllumiere;4;0,001\n"
                                    "Tolfa;6;5,25\n",
                                    0}),
    [](const auto& c) { return std::string(c.param.name); });

// In a semicolon file "1.234" could mean 1.234 or 1234. Refusing it avoids a value wrong by a
// factor of a thousand, and the message explains the rule.
TEST_F(CsvByLabel, APointInASemicolonFileIsRefusedAsAThousandsSeparator) {
    const auto result = readByLabel(*m,
                                    ";Industria;Servizi\nCivitavecchia;1.234;2\n"
                                    "Allumiere;3;4\nTolfa;5;6\n",
                                    places, sectors);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.message().find("\"1.234\" non è un numero. Con ';' come separatore"),
              std::string::npos)
        << result.message();
}

TEST_F(CsvByLabel, OneFieldPerLineIsSaid) {
    // Tabs are not among the separators looked for, so the whole header is one field where three
    // are needed: the corner and two columns. The extra sentence in the message points to the
    // separator as the likely cause.
    const auto tabs =
        readByLabel(*m, "\tIndustria\tServizi\nCivitavecchia\t1\t2\n", places, sectors);
    ASSERT_FALSE(tabs.ok());
    EXPECT_NE(tabs.message().find("1 campo invece di 3"), std::string::npos) << tabs.message();
    EXPECT_NE(tabs.message().find("La riga ha un solo campo"), std::string::npos) << tabs.message();
    // The comma asked of a semicolon file finds one field too.
    const auto asked =
        readByLabel(*m, ";Industria;Servizi\nCivitavecchia;1;2\n", places, sectors, ',');
    EXPECT_NE(asked.message().find("La riga ha un solo campo"), std::string::npos)
        << asked.message();
}

// The separator decides what needs quotes: "Jesi; alta" gets them, while 2,5 goes without because
// its comma no longer separates anything.
TEST(MatrixCsvWrite, SemicolonFilesHaveDecimalCommas) {
    const auto rows = labels({"Jesi; alta", "Ancona"});
    const auto cols = labels({"a", "b", "c"});
    std::ostringstream out;
    writeMatrixCsv(out, *exampleMatrix(), 0, &rows, &cols, ';');
    EXPECT_EQ(out.str(), ";a;b;c\r\n"
                         "\"Jesi; alta\";1;2,5;-3,25\r\n"
                         "Ancona;40;0,125;123,5\r\n");
    // Read back without naming the separator, so the written text must be enough for the reader to
    // recognise it.
    auto back = matrixOf({{0, 0, 0}, {0, 0, 0}});
    ASSERT_TRUE(readByLabel(*back, out.str(), rows, cols));
    EXPECT_EQ(layerValues(*back, 0), layerValues(*exampleMatrix(), 0));
}

// The byte E0 is converted, while a label that is already UTF-8 is left alone and not encoded
// twice. Two labels that differ in memory can therefore come out the same in the file.
TEST(MatrixCsvWrite, LabelsAreWrittenAsUtf8) {
    const auto rows = labels({"Citt\xE0", "Citt\xC3\xA0"});
    const auto m = matrixOf({{1}, {2}});
    EXPECT_EQ(written(*m, 0, &rows, nullptr), ",\r\nCitt\xC3\xA0,1\r\nCitt\xC3\xA0,2\r\n");
}

TEST(MatrixCsvWrite, EveryLayerInLongForm) {
    auto m = std::make_unique<matrix>(2, 2, 2);
    // Each value encodes its place: ten times the layer, plus the cell's index along the rows,
    // plus a half. Layer 1, row 0, column 1 is 10 + 1 + 0.5 = 11.5.
    for (std::int32_t k = 0; k < 2; ++k)
        for (std::size_t n = 0; n < 4; ++n)
            m->layerData(k)[n] = static_cast<float>(k * 10) + static_cast<float>(n) + 0.5f;
    const auto places = labels({"Nord", "Sud, isole"});
    const auto layers = labels({"Industria", "Citt\xE0"});
    std::ostringstream out;
    // The same array labels rows and columns. The output runs through layers first, then rows,
    // then columns, one cell to a line, and the layer name is quoted and converted to UTF-8 by the
    // same rules as other labels.
    writeMatrixCsvLayers(out, *m, &places, &places, &layers);
    EXPECT_EQ(out.str(), "strato,riga,colonna,valore\r\n"
                         "Industria,Nord,Nord,0.5\r\n"
                         "Industria,Nord,\"Sud, isole\",1.5\r\n"
                         "Industria,\"Sud, isole\",Nord,2.5\r\n"
                         "Industria,\"Sud, isole\",\"Sud, isole\",3.5\r\n"
                         "Citt\xC3\xA0,Nord,Nord,10.5\r\n"
                         "Citt\xC3\xA0,Nord,\"Sud, isole\",11.5\r\n"
                         "Citt\xC3\xA0,\"Sud, isole\",Nord,12.5\r\n"
                         "Citt\xC3\xA0,\"Sud, isole\",\"Sud, isole\",13.5\r\n");
}

// Lazy layers (Pij and Pij (r) after a press) are written as their values,
// row block by row block, and stay lazy; 70 rows span several blocks.
TEST(MatrixCsvWrite, LazyLayersAreWrittenWithoutBeingFilled) {
    class Source final : public LayerSource {
      public:
        // first is a row of the matrix, but the output starts at the block's own first row, so r
        // both indexes the buffer and is added to first for the value. Mixing the two up would go
        // unnoticed in the first block and show in the later ones.
        void fillRows(std::int32_t k, std::int32_t first, std::int32_t count,
                      float* out) const override {
            for (std::int32_t r = 0; r < count; ++r)
                for (std::int32_t j = 0; j < 3; ++j)
                    out[r * 3 + j] = value(first + r, j, k);
        }
        // Row, column and layer can be read back from the value. The last cell, row 69, column 2,
        // layer 1, is 1000 + 690 + 2 + 0.25 = 1692.25, the number looked for below.
        float value(std::int32_t i, std::int32_t j, std::int32_t k) const override {
            return static_cast<float>(k * 1000 + i * 10 + j) + 0.25f;
        }
    };
    matrix lazy(70, 3, 2), stored(70, 3, 2);
    lazy.makeLazy(std::make_shared<Source>());
    // The copy is made first and then filled, so the two matrices hold the same values while the
    // original keeps its source.
    stored = lazy;
    stored.materialiseAll();
    std::ostringstream fromLazy, fromStored, oneLazy, oneStored;
    writeMatrixCsvLayers(fromLazy, lazy, nullptr, nullptr, nullptr);
    writeMatrixCsvLayers(fromStored, stored, nullptr, nullptr, nullptr);
    writeMatrixCsv(oneLazy, lazy, 1, nullptr, nullptr);
    writeMatrixCsv(oneStored, stored, 1, nullptr, nullptr);
    EXPECT_EQ(fromLazy.str(), fromStored.str());
    EXPECT_EQ(oneLazy.str(), oneStored.str());
    // Equal texts could both be wrong in the same way, or both stop early. Finding the last cell's
    // value shows that the output reaches the final row.
    EXPECT_NE(fromLazy.str().find(",1692.25\r\n"), std::string::npos);
    // Writing must not turn a lazy layer into a stored one, so both layers still have their source
    // after being written twice.
    EXPECT_NE(lazy.lazySource(0), nullptr);
    EXPECT_NE(lazy.lazySource(1), nullptr);
}

// ---- files ------------------------------------------------------------------

TEST(MatrixCsvFiles, OpenAndWriteFailuresAreReported) {
    // Failures of the file itself have the caption "Errore", whereas a file that opens but holds a
    // bad table has "Formato incompatibile". Saving does not create the absent folder "no" and
    // fails instead.
    TempDir dir;
    auto m = exampleMatrix();
    const auto before = layerValues(*m, 0);
    const auto missing =
        loadMatrixCsv(*m, (dir.path() / "manca.csv").string(), 0, nullptr, nullptr);
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(failureCaption(missing), "Errore");
    EXPECT_NE(missing.message().find("il file non esiste"), std::string::npos);
    const auto folder =
        saveMatrixCsv(*m, (dir.path() / "no" / "m.csv").string(), 0, nullptr, nullptr);
    EXPECT_FALSE(folder.ok());
    EXPECT_EQ(failureCaption(folder), "Errore");
    EXPECT_EQ(layerValues(*m, 0), before);
}

// On Linux this device opens normally and then fails writes as if the disk were full. So small a
// table can wait in the stream's buffer until it is flushed, so the save has to check the stream
// after flushing, not just after each write.
TEST(MatrixCsvFiles, WriteErrorIsReported) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    EXPECT_FALSE(saveMatrixCsv(*exampleMatrix(), "/dev/full", 0, nullptr, nullptr).ok());
}

} // namespace

} // namespace ombrive
