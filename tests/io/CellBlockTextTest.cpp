/*
 * Checks both directions between a block of matrix cells and the tab-separated text a spreadsheet
 * exchanges: cellBlockText writes it and readPastedBlock reads it. The helpers accepted and
 * refusal call the reader and record a test failure when it goes the other way, so a test needs to
 * look only at the block or the message. Two tables of cases cover numbers without labels, one for
 * texts that are taken and one for texts that are turned down. The last test covers pastes whose
 * labels decide which rows and columns the numbers belong to.
 */
#include "io/CellBlockText.h"

#include "matrix/Matrix.h"
#include "model/LabelArray.h"
#include "tests/support/MatrixFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace ombrive {

namespace {

// The array is sized from the list before it is filled by index, so labels keep the order of the
// matrix rows or columns they stand for.
LabelArray labels(std::initializer_list<std::string> names) {
    LabelArray a(names.size());
    std::size_t n = 0;
    for (const auto& name : names)
        a[n++] = name;
    return a;
}

// The default target for texts without labels: larger than any block pasted against it, and with
// null label arrays, so there are no matrix labels to match.
const PasteTarget anyTarget{100, 100, nullptr, nullptr};

// ADD_FAILURE does not stop the test: after a refusal the caller goes on with an empty block, so
// code that indexes its values must check their number first.
PastedBlock accepted(std::string_view text, char groupingMark = 0,
                     const PasteTarget& target = anyTarget) {
    auto read = readPastedBlock(text, target, groupingMark);
    if (!read) {
        ADD_FAILURE() << "refused: " << read.message();
        return {};
    }
    return *read;
}

// Checks that the error is a badPaste and returns its message. If the text was accepted, the empty
// string returned also differs from the message the caller expects.
std::string refusal(std::string_view text, char groupingMark = 0,
                    const PasteTarget& target = anyTarget) {
    auto read = readPastedBlock(text, target, groupingMark);
    if (!read) {
        EXPECT_EQ(read.error().kind, FileErrorKind::badPaste);
        return read.message();
    }
    ADD_FAILURE() << "accepted: " << text;
    return {};
}

TEST(CellBlockText, WritesTabSeparatedShortestValuesAndUtf8Labels) {
    auto m = matrixOf({{0.1f, -12345678.0f, 1e-7f}, {2.5f, 0.0f, -0.0f}});
    const auto rows = labels({"Citt\xe0", "Due"});
    const auto cols = labels({"a\tb", " c", "d\"e"});
    // The block is first row, first column, number of rows, number of columns: {0, 1, 2, 2} takes
    // rows 0 to 1 and columns 1 to 2, leaving out 0.1 and 2.5. The sign of -0 is kept.
    EXPECT_EQ(cellBlockText(*m, 0, {0, 1, 2, 2}, &rows, &cols, false), "-12345678\t1e-07\n0\t-0\n");
    // The header starts with a tab because the corner cell is empty. Labels holding a tab, a
    // leading space or a quote are quoted, with inner quotes doubled, so d"e becomes "d""e". The
    // single byte \xe0 in a label comes out as the UTF-8 pair \xc3\xa0.
    EXPECT_EQ(cellBlockText(*m, 0, {0, 0, 2, 3}, &rows, &cols, true),
              "\t\"a\tb\"\t\" c\"\t\"d\"\"e\"\n"
              "Citt\xc3\xa0\t0.1\t-12345678\t1e-07\n"
              "Due\t2.5\t0\t-0\n");
    // A missing label array leaves its labels empty.
    EXPECT_EQ(cellBlockText(*m, 0, {1, 0, 1, 1}, &rows, nullptr, true), "\t\nDue\t2.5\n");
}

TEST(CellBlockText, WholeMatrixWithLabelsReadsBackBitForBit) {
    matrix m(3, 4, 2);
    // Only layer 1 is filled, with signs and magnitudes that vary: cell (0, 3) is -14.7 / 8, about
    // -1.84, and cell (2, 0) is 14.3 * 64, about 915.2.
    for (std::int32_t i = 0; i < 3; ++i)
        for (std::int32_t j = 0; j < 4; ++j)
            m.element(i, j, 1) = std::ldexp(static_cast<float>(7 * i - 5 * j) + 0.3f, 3 * i - j);
    const auto rows = labels({"Allumiere", "Citt\xe0", "Tolfa"});
    const auto cols = labels({"1", "2", "3", "x y"});
    // The target points to the label arrays, so they must outlive it.
    const PasteTarget target{3, 4, &rows, &cols};
    const std::string text = cellBlockText(m, 1, {0, 0, 3, 4}, &rows, &cols, true);
    // The grouping mark given is the very point the numbers are written with. Cell (0, 0) is 0.3,
    // whose single digit after the point cannot be a group of thousands, so the point is read as
    // decimal throughout.
    const PastedBlock whole = accepted(text, '.', target);
    EXPECT_TRUE(whole.wholeMatrix);
    // ASSERT, because the loop below indexes twelve values and a refused text would give none.
    ASSERT_EQ(whole.values.size(), 12u);
    const auto expected = layerValues(m, 1);
    for (std::size_t n = 0; n < 12; ++n)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(whole.values[n]),
                  std::bit_cast<std::uint32_t>(expected[n]))
            << n;

    // Without labels the block carries only its size and its numbers, row by row; here rows 1 to 2
    // and columns 2 to 3.
    const PastedBlock part = accepted(cellBlockText(m, 1, {1, 2, 2, 2}, &rows, &cols, false));
    EXPECT_FALSE(part.wholeMatrix);
    EXPECT_EQ(part.rows, 2);
    EXPECT_EQ(part.cols, 2);
    EXPECT_EQ(part.values, (std::vector<float>{m.element(1, 2, 1), m.element(1, 3, 1),
                                               m.element(2, 2, 1), m.element(2, 3, 1)}));
}

// One text with the thousands mark of the locale, 0 for none, and the block it must give; the
// values are listed row by row.
struct AcceptedCase {
    const char* name;
    const char* text;
    char groupingMark;
    std::int32_t rows, cols;
    std::vector<float> values;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Failures then show the name of the case instead of its raw bytes.
void PrintTo(const AcceptedCase& c, std::ostream* os) {
    *os << c.name;
}

class AcceptedPastes : public ::testing::TestWithParam<AcceptedCase> {};

// Values are compared exactly, so each expected literal must be the float nearest to the text; -0
// and 0 count as equal here.
TEST_P(AcceptedPastes, GiveTheNumbersAsTheSpreadsheetWroteThem) {
    const AcceptedCase& c = GetParam();
    const PastedBlock block = accepted(c.text, c.groupingMark);
    EXPECT_EQ(block.rows, c.rows);
    EXPECT_EQ(block.cols, c.cols);
    EXPECT_EQ(block.values, c.values);
    EXPECT_FALSE(block.wholeMatrix);
}

// With '.' as grouping mark, "1.234" alone could be either number, but 0.5 beside it settles the
// point as decimal for the whole text. In "1,234" the comma is not the grouping mark, so it is
// decimal at once. A number too small for a float becomes 0, while one too large is refused in the
// next table.
INSTANTIATE_TEST_SUITE_P(
    , AcceptedPastes,
    ::testing::Values(
        AcceptedCase{
            "DecimalComma", "1,5\t-2,25\r\n3\t0,125\r\n", '.', 2, 2, {1.5f, -2.25f, 3, 0.125f}},
        AcceptedCase{
            "DecimalPoint", "1.5\t-2.25\n3\t0.125\n", ',', 2, 2, {1.5f, -2.25f, 3, 0.125f}},
        AcceptedCase{"SignsExponentsSpaces",
                     " +3 \t.5\t5.\t1e3\t1.5E-2\t-0",
                     0,
                     1,
                     6,
                     {3, 0.5f, 5, 1000, 0.015f, -0.0f}},
        AcceptedCase{"NoFinalLineBreak", "7\n8", 0, 2, 1, {7, 8}},
        AcceptedCase{
            "GroupShapedButMarkIsNotTheLocalesGrouping", "1,234\t2,500", '.', 1, 2, {1.234f, 2.5f}},
        AcceptedCase{"OneNumberProvesTheMarkDecimal", "1.234\t0.5", '.', 1, 2, {1.234f, 0.5f}},
        AcceptedCase{"UnderflowIsZero", "1e-60", 0, 1, 1, {0.0f}},
        AcceptedCase{"LargestFloat", "3.4028234e38", 0, 1, 1, {3.4028234e38f}},
        // A hair above halfway between 1 and the next float, and halfway
        // itself: the first rounds up, the second to even. Read through a
        // double, both would give 1.
        AcceptedCase{"NearlyHalfway",
                     "1.00000005960464477539062500001\t1.000000059604644775390625",
                     0,
                     1,
                     2,
                     {1.00000012f, 1.0f}}));

// The message is compared whole, so a change of its wording must be made here too. Rows and
// columns in it count from 1.
struct RefusedCase {
    const char* name;
    const char* text;
    char groupingMark;
    const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedPastes : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPastes, SayWhereAndWhy) {
    const RefusedCase& c = GetParam();
    EXPECT_EQ(refusal(c.text, c.groupingMark), c.message);
}

// "1,234,567" repeats its mark, which a decimal mark cannot do. In "12\t1.234\t5.678" each marked
// number has exactly three digits after the point, so nothing proves it decimal and the first of
// them is reported. The literal with the no-break space is split in two because a hex escape would
// otherwise take in the digits 234.
INSTANTIATE_TEST_SUITE_P(
    , RefusedPastes,
    ::testing::Values(
        RefusedCase{"Word", "1\t2\n3\tabc\n", 0,
                    "Riga 2, colonna 2 del testo incollato: \"abc\" non è un numero."},
        RefusedCase{"EmptyCell", "1\t\t3", 0,
                    "Riga 1, colonna 2 del testo incollato: la cella è vuota."},
        RefusedCase{"SpreadsheetError", "#DIV/0!", 0,
                    "Riga 1, colonna 1 del testo incollato: \"#DIV/0!\" non è un numero."},
        RefusedCase{"Infinity", "1\tinf", 0,
                    "Riga 1, colonna 2 del testo incollato: \"inf\" non è un numero."},
        RefusedCase{"Percent", "5%", 0,
                    "Riga 1, colonna 1 del testo incollato: \"5%\" non è un numero."},
        RefusedCase{"BothMarksInOneNumber", "2\t1.234,5", 0,
                    "Riga 1, colonna 2 del testo incollato: \"1.234,5\" contiene un separatore "
                    "delle migliaia. Copiare i numeri senza separatori delle migliaia."},
        RefusedCase{"TwoCommas", "1,234,567", 0,
                    "Riga 1, colonna 1 del testo incollato: \"1,234,567\" contiene un separatore "
                    "delle migliaia. Copiare i numeri senza separatori delle migliaia."},
        RefusedCase{"SpaceGrouping",
                    "1\xc2\xa0"
                    "234",
                    0,
                    "Riga 1, colonna 1 del testo incollato: \"1\xc2\xa0"
                    "234\" contiene un separatore delle migliaia. Copiare i numeri senza "
                    "separatori delle migliaia."},
        RefusedCase{"BothMarksInTheText", "1,5\n2.5", 0,
                    "Il testo incollato usa sia ',' (riga 1, colonna 1) sia '.' (riga 2, colonna "
                    "1) nei numeri: uno dei due separa le migliaia. Copiare i numeri senza "
                    "separatori delle migliaia."},
        RefusedCase{"LocaleGroupingPoint", "12\t1.234\t5.678", '.',
                    "Riga 1, colonna 2 del testo incollato: \"1.234\" può avere '.' come "
                    "separatore delle migliaia, come nelle impostazioni di questo computer, o "
                    "come separatore dei decimali. Copiare i numeri senza separatori delle "
                    "migliaia."},
        RefusedCase{"LocaleGroupingComma", "-1,234", ',',
                    "Riga 1, colonna 1 del testo incollato: \"-1,234\" può avere ',' come "
                    "separatore delle migliaia, come nelle impostazioni di questo computer, o "
                    "come separatore dei decimali. Copiare i numeri senza separatori delle "
                    "migliaia."},
        RefusedCase{"BeyondFloat", "1e50", 0,
                    "Riga 1, colonna 1 del testo incollato: \"1e50\" è fuori dall'intervallo "
                    "dei valori di una matrice."},
        RefusedCase{"RaggedRows", "1\t2\n3\n", 0,
                    "Riga 2 del testo incollato: 1 cella, ma la prima riga ne ha 2."},
        RefusedCase{"Nothing", " \r\n", 0, "Il testo incollato è vuoto."}));

TEST(CellBlockText, LabelledTextGoesWhereItsLabelsSay) {
    const auto rows = labels({"R1", "R2", "R3"});
    const auto cols = labels({"A", "B"});
    const PasteTarget target{3, 2, &rows, &cols};
    const PastedBlock whole = accepted("\tA\tB\nR1\t1\t2\nR2\t3\t4\nR3\t5\t6\n", 0, target);
    EXPECT_TRUE(whole.wholeMatrix);
    // When the labels match the whole matrix in its own order, no index is needed and the list
    // stays empty.
    EXPECT_TRUE(whole.rowIndex.empty());
    EXPECT_EQ(whole.values, (std::vector<float>{1, 2, 3, 4, 5, 6}));

    // Reordered, and only part of the matrix: each row and column by its label.
    const PastedBlock moved = accepted("\tB\tA\nR3\t1\t2\nR1\t3\t4\n", 0, target);
    EXPECT_FALSE(moved.wholeMatrix);
    // Values stay in the order of the text and the indexes say where they go: the first value, 1,
    // stands under B in row R3, so it belongs to matrix row 2, column 1.
    EXPECT_EQ(moved.rowIndex, (std::vector<std::int32_t>{2, 0}));
    EXPECT_EQ(moved.colIndex, (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(moved.values, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(accepted("\tA\nR2\t7\n", 0, target).rowIndex, (std::vector<std::int32_t>{1}));

    // Positions count the label row and column too, so X, the second label, is in column 3.
    EXPECT_EQ(refusal("\tA\tX\nR1\t1\t2\nR2\t3\t4\n", 0, target),
              "Il testo incollato ha le etichette nella prima riga e nella prima colonna: la "
              "colonna 3 \"X\" non è una colonna della matrice.");
    // The matrix has a single R1, which the first row of numbers uses up, leaving no place for the
    // second.
    EXPECT_EQ(refusal("\tA\nR1\t1\nR1\t2\n", 0, target),
              "Il testo incollato ha le etichette nella prima riga e nella prima colonna: la "
              "riga 3 \"R1\" compare più volte di quante righe della matrice si chiamano così.");
    // A label the matrix has twice takes its places in order.
    const auto twice = labels({"Z", "Z"});
    const PasteTarget repeated{2, 2, &twice, &cols};
    EXPECT_EQ(accepted("\tA\nZ\t1\nZ\t2\n", 0, repeated).rowIndex,
              (std::vector<std::int32_t>{0, 1}));
    // The numbers under the labels are read like any others.
    EXPECT_EQ(refusal("\tA\tB\nR1\t1\t2\nR2\t3\tx\n", 0, target),
              "Riga 3, colonna 3 del testo incollato: \"x\" non è un numero.");

    // Labels that read as numbers are recognised by matching the matrix's.
    const auto zones = labels({"1", "2"});
    // The same labels serve rows and columns. Taken as numbers, the first row would begin with an
    // empty cell, which is refused in a text without labels.
    const PasteTarget numbered{2, 2, &zones, &zones};
    EXPECT_TRUE(accepted("\t1\t2\n1\t5\t6\n2\t7\t8\n", 0, numbered).wholeMatrix);
}

} // namespace

} // namespace ombrive
