// The grid editor as analysts use it on real areas: blocks copied to and
// pasted from spreadsheets through the real clipboard, undo, the wheel, the
// arrow and page keys, tooltips of cut texts. Driven by real input events.
#include "editor/MatrixEditor.h"

#include "editor/EditorSettings.h"
#include "model/LabelArray.h"
#include "platform/CWinApp.h"
#include "platform/Clipboard.h"
#include "platform/ScriptedDialogs.h"
#include "platform/UiDriver.h"
#include "tests/support/MatrixFixture.h"
#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>

namespace ombrive {

namespace {

using Editor = CMatrixEditor;
using uiDriver::Key;

// Labels count from 1 while elements count from 0: numberedLabels("Z", 3) gives Z1, Z2, Z3, so
// element 2 reads "Z3". The refusal messages below count rows and columns the same way.
LabelArray numberedLabels(const std::string& stem, std::size_t count) {
    LabelArray a(count);
    for (std::size_t n = 0; n < count; ++n)
        a[n] = stem + std::to_string(n + 1);
    return a;
}

// Element (i, j, k) = 1000 k + 10 i + j + 0.25.
std::unique_ptr<matrix> indexedMatrix(std::int32_t rows, std::int32_t cols,
                                      std::int32_t layers = 1) {
    // The added quarter is exact in a float, so tests may compare with EXPECT_EQ, and it shows as
    // "12.250" for element (1, 2, 0). Values tell their place only below ten columns: element (0,
    // 10) equals element (1, 0), both 10.25.
    auto m = std::make_unique<matrix>(rows, cols, layers);
    for (std::int32_t k = 0; k < layers; ++k)
        for (std::int32_t i = 0; i < rows; ++i)
            for (std::int32_t j = 0; j < cols; ++j)
                m->element(i, j, k) = static_cast<float>(1000 * k + 10 * i + j) + 0.25f;
    return m;
}

// Comparing bit patterns rather than floats tells -0.0 from 0.0, which compare equal as numbers.
// The layers are appended in order, so a change in a layer that is not on screen is found too.
std::vector<std::uint32_t> bits(const matrix& m) {
    std::vector<std::uint32_t> all;
    for (std::int32_t k = 0; k < m.layers(); ++k)
        for (const float v : layerValues(m, k))
            all.push_back(std::bit_cast<std::uint32_t>(v));
    return all;
}

CWnd& item(Editor& e, int id) {
    return *e.GetDlgItem(id);
}
// r and c are places in the visible grid, not in the matrix. With topRow() at 2, the control at r
// = 8 shows matrix row 10, so after scrolling the two must not be mixed.
CWnd& cellOf(Editor& e, int r, int c) {
    return item(e, Editor::cellId(r, c));
}
std::string cell(Editor& e, int r, int c) {
    return cellOf(e, r, c).GetWindowText();
}

// Which of the 45 cells are tinted as selected, row by row ('#' or '.').
std::string highlights(Editor& e) {
    // A grid row takes six characters, five cells and the line end, so the first three rows are
    // the first 18 characters.
    std::string map;
    for (int r = 0; r < Editor::gridRows; ++r) {
        for (int c = 0; c < Editor::gridCols; ++c)
            map += cellOf(e, r, c).IsHighlighted() ? '#' : '.';
        map += '\n';
    }
    return map;
}

class MatrixEditorGridTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureToolkit(); }
    void SetUp() override {
        // These settings, the user language and the clipboard are global and outlive a test, so
        // they are set again here. The cell texts expected below, such as "1.500", need the three
        // decimals shown when highPrecision is off.
        highPrecision = false;
        textFormIndex = 1;
        uiDriver::setUserLanguage("en_US");
        SetClipboardText("");
    }
    void TearDown() override {
        // Both counts must be zero once a test is over, so the answers and steps a test queues
        // have to match the dialogs it brings up. An answer too many matters as much as one
        // missing.
        EXPECT_EQ(script.unexpected(), 0);
        EXPECT_EQ(script.pending(), 0);
        uiDriver::setUserLanguage("");
    }

    void run(matrix& m, const std::function<void(Editor&)>& body, const LabelArray* rows = nullptr,
             const LabelArray* cols = nullptr) {
        bool ran = false;
        // The step is queued before the editor opens, because openMatrixEditor does not come back
        // until the dialog has ended. The lambda may therefore hold body and ran by reference. The
        // cast to a reference throws if the dialog is not an editor, and ran catches the case
        // where the step was not reached and body's expectations went unchecked.
        script.onNextModal([&](CDialog& dialog) {
            auto& editor = dynamic_cast<Editor&>(dialog);
            body(editor);
            ran = true;
            editor.EndDialog(IDCANCEL);
        });
        openMatrixEditor(nullptr, &m, rows, cols, nullptr, "Prova");
        EXPECT_TRUE(ran);
    }

    void typeInto(Editor& e, int r, int c, const std::string& text) {
        // Typing adds to the text already in the cell, so the old value is cleared first. The
        // caret is left behind the last character typed, which the arrow key test counts on.
        uiDriver::clearText(cellOf(e, r, c));
        uiDriver::typeText(cellOf(e, r, c), text);
    }

    // The text of the one message box shown since the last call.
    std::string lastMessage(std::size_t& seen) {
        const auto& boxes = script.messageBoxes();
        // seen is the caller's count of boxes already read, starting at 0, and one new box must
        // have come since. On a mismatch it jumps to the current count, so that one failure does
        // not upset the next call.
        if (boxes.size() != seen + 1) {
            ADD_FAILURE() << boxes.size() - seen << " message boxes";
            seen = boxes.size();
            return {};
        }
        const auto& box = boxes[seen++];
        EXPECT_EQ(box.caption, "Incolla");
        EXPECT_EQ(box.style, MB_OK | MB_ICONEXCLAMATION);
        return box.text;
    }

    // GoogleTest builds a new fixture for each test, so the list of message boxes starts empty and
    // tests may index it from 0.
    ScriptedDialogs script;
};

// ---- selecting and copying ----------------------------------------------------

TEST_F(MatrixEditorGridTest, DraggedBlockIsTintedAndCopiedAsTabSeparatedText) {
    // -12345678 lies at (1, 0), just left of the dragged block, so it must not turn up in the
    // copied text.
    auto m = matrixOf({{1, 2, 3}, {-12345678, 0.1f, 1e-7f}, {7, 8, 9}});
    run(*m, [](Editor& e) {
        uiDriver::drag(cellOf(e, 0, 1), cellOf(e, 1, 2));
        // A CellRange reads first row, first column, number of rows, number of columns. Dragging
        // from (0, 1) to (1, 2) covers two rows and two columns, hence {0, 1, 2, 2}.
        EXPECT_EQ(e.selection(), (CellRange{0, 1, 2, 2}));
        EXPECT_EQ(highlights(e).substr(0, 18), ".##..\n.##..\n.....\n");
        uiDriver::pressControl(e, 'C');
        // The copy holds the values, not the texts of the cells: 1e-07 would be lost as "0.000",
        // and 0.1 would read "0.100".
        EXPECT_EQ(GetClipboardText(), "2\t3\n0.1\t1e-07\n");
    });
}

TEST_F(MatrixEditorGridTest, ShiftArrowsShiftClickAndCtrlASelect) {
    auto m = indexedMatrix(12, 8);
    run(*m, [](Editor& e) {
        uiDriver::click(cellOf(e, 1, 1));
        EXPECT_EQ(e.selection(), (CellRange{1, 1, 1, 1}));
        EXPECT_FALSE(cellOf(e, 1, 1).IsHighlighted()); // it has the focus
        uiDriver::pressKey(e, Key::down, MK_SHIFT);
        uiDriver::pressKey(e, Key::right, MK_SHIFT);
        uiDriver::pressKey(e, Key::right, MK_SHIFT);
        // The clicked cell (1, 1) stays as the anchor while the focus moves with the far corner:
        // one row down and two columns right give two rows by three columns, with the focus at (2,
        // 3).
        EXPECT_EQ(e.selection(), (CellRange{1, 1, 2, 3}));
        EXPECT_EQ(uiDriver::focusedControl(e), &cellOf(e, 2, 3));
        uiDriver::click(cellOf(e, 4, 0), MK_SHIFT);
        // The anchor is still (1, 1), and the new corner lies to its left. The range is put in
        // order, from the smaller column: rows 1 to 4 and columns 0 to 1.
        EXPECT_EQ(e.selection(), (CellRange{1, 0, 4, 2}));
        // Extending past the grid scrolls it.
        for (int n = 0; n < 8; ++n)
            uiDriver::pressKey(e, Key::down, MK_SHIFT);
        // The moving corner starts at row 4 and reaches the last row, 11, after seven presses; the
        // eighth has nowhere to go. Rows 1 to 11 are eleven rows, and showing row 11 in the last
        // of nine grid rows puts the top at 11 - 8 = 3.
        EXPECT_EQ(e.selection(), (CellRange{1, 0, 11, 2}));
        EXPECT_EQ(e.topRow(), 3);
        uiDriver::pressControl(e, 'A');
        EXPECT_EQ(e.selection(), (CellRange{0, 0, 12, 8}));
        EXPECT_EQ(e.topRow(), 3); // the view stays
    });
}

TEST_F(MatrixEditorGridTest, WholeMatrixIsCopiedWithItsLabelsAndPastesBackBitForBit) {
    // These values would not survive a trip through the cell texts: 6e-9 shows as 0.000, a third
    // is cut to 0.333, and the sign of -0 can be told by its bits but not by ==.
    auto m = matrixOf({{0.1f, -2.5f}, {1.0f / 3.0f, 6e-9f}, {1e20f, -0.0f}});
    LabelArray rows(3);
    rows[0] = "Citt\xe0"; // Windows-1252, as label files often are
    rows[1] = "Tolfa";
    rows[2] = "Allumiere";
    const auto cols = numberedLabels("S", 2);
    run(
        *m,
        [](Editor& e) {
            uiDriver::pressControl(e, 'A');
            uiDriver::pressControl(e, 'C');
        },
        &rows, &cols);
    // The header line starts with a tab, an empty corner above the row labels, so that S1 and S2
    // stand over their columns. The label's single byte e0 has become the two UTF-8 bytes c3 a0.
    EXPECT_EQ(GetClipboardText(), "\tS1\tS2\n"
                                  "Citt\xc3\xa0\t0.1\t-2.5\n"
                                  "Tolfa\t0.33333334\t6e-09\n"
                                  "Allumiere\t1e+20\t-0\n");

    matrix target(3, 2, 1);
    run(
        target,
        [](Editor& e) {
            uiDriver::click(cellOf(e, 2, 1)); // the labels say where it goes
            uiDriver::pressControl(e, 'V');
            // From the clicked cell (2, 1) a block of 3 x 2 would run past the matrix. Landing at
            // (0, 0) without a message shows that the labels chose the place.
            EXPECT_EQ(e.selection(), (CellRange{0, 0, 3, 2}));
            EXPECT_EQ(cell(e, 0, 1), "-2.500");
        },
        &rows, &cols);
    EXPECT_EQ(bits(target), bits(*m));
}

// ---- pasting ------------------------------------------------------------------

TEST_F(MatrixEditorGridTest, PasteFromASpreadsheetWithCommaDecimalsAtTheCurrentCell) {
    auto m = indexedMatrix(4, 4);
    // Both lines end in CR LF. The last line end must not count as a third row, so the block
    // pasted is 2 x 2.
    SetClipboardText("1,5\t-2\r\n3,25\t4e2\r\n");
    run(*m, [](Editor& e) {
        uiDriver::click(cellOf(e, 1, 2));
        uiDriver::pressControl(e, 'V');
        EXPECT_EQ(cell(e, 1, 2), "1.500");
        EXPECT_EQ(cell(e, 2, 3), "400.000");
        EXPECT_EQ(e.selection(), (CellRange{1, 2, 2, 2}));
    });
    EXPECT_EQ(m->element(1, 2, 0), 1.5f);
    EXPECT_EQ(m->element(1, 3, 0), -2.0f);
    EXPECT_EQ(m->element(2, 2, 0), 3.25f);
    EXPECT_EQ(m->element(2, 3, 0), 400.0f);
    // Elements just outside the block, one to its left and one below it, must keep their values.
    EXPECT_EQ(m->element(1, 1, 0), 11.25f);
    EXPECT_EQ(m->element(3, 3, 0), 33.25f);
}

TEST_F(MatrixEditorGridTest, OneValueFillsTheSelectedBlock) {
    auto m = indexedMatrix(4, 4);
    SetClipboardText("7\n");
    run(*m, [](Editor& e) {
        uiDriver::drag(cellOf(e, 1, 1), cellOf(e, 2, 3));
        uiDriver::pressControl(e, 'V');
    });
    const std::vector<float> row1 = {10.25f, 7, 7, 7};
    // Rows lie one after another in layerData, so with four columns row 1 is the items 4 to 7.
    // Column 0 was not in the dragged block and keeps 10.25.
    EXPECT_EQ(std::vector<float>(m->layerData(0) + 4, m->layerData(0) + 8), row1);
    EXPECT_EQ(m->element(3, 1, 0), 31.25f);
}

// name labels the case in test output. row and col count from 0 while the message counts from 1:
// row 2, column 1 is reported as "riga 3" and "colonna 2".
struct RefusedPaste {
    const char* name;
    const char* clipboard;
    int row, col; // the cell clicked before Ctrl+V
    const char* message;
};

void PrintTo(const RefusedPaste& c, std::ostream* os) {
    *os << c.name;
}

class RefusedPastes : public MatrixEditorGridTest,
                      public ::testing::WithParamInterface<RefusedPaste> {};

TEST_P(RefusedPastes, ChangeNothingAndSayWhere) {
    const RefusedPaste& c = GetParam();
    auto m = indexedMatrix(3, 3);
    const auto before = bits(*m);
    const auto rows = numberedLabels("Z", 3);
    const auto cols = numberedLabels("S", 3);
    SetClipboardText(c.clipboard);
    // The answer is queued before the editor opens because the box comes up inside the Ctrl+V key
    // press, which cannot go on until it is answered.
    script.answerMessageBox(IDOK);
    std::size_t seen = 0;
    run(
        *m,
        [&](Editor& e) {
            uiDriver::click(cellOf(e, c.row, c.col));
            uiDriver::pressControl(e, 'V');
            EXPECT_EQ(lastMessage(seen), c.message);
            EXPECT_EQ(cell(e, 0, 0), "0.250");
        },
        &rows, &cols);
    // A paste is all or nothing. In NotANumber three good numbers come before "n.d.", and not one
    // of them may have been written.
    EXPECT_EQ(bits(*m), before);
}

// DoesNotFit starts at row 2, column 1 of a 3 x 3 matrix, where 3 - 2 = 1 row and 3 - 1 = 2
// columns are left. The columns would fit and the rows do not, so one direction is enough to
// refuse. The texts carry no labels, so the clicked cell decides the place.
INSTANTIATE_TEST_SUITE_P(
    , RefusedPastes,
    ::testing::Values(
        RefusedPaste{"DoesNotFit", "1\t2\n3\t4\n", 2, 1,
                     "Il testo incollato ha 2 righe e 2 colonne di valori, ma dalla riga 3 "
                     "(\"Z3\") e dalla colonna 2 (\"S2\") la matrice ne ha 1 e 2. Niente è stato "
                     "cambiato."},
        RefusedPaste{"NotANumber", "1\t2\n3\tn.d.\n", 0, 0,
                     "Riga 2, colonna 2 del testo incollato: \"n.d.\" non è un numero. Niente "
                     "è stato cambiato."},
        RefusedPaste{"ThousandsSeparators", "1.234,5\t2\n", 0, 0,
                     "Riga 1, colonna 1 del testo incollato: \"1.234,5\" contiene un separatore "
                     "delle migliaia. Copiare i numeri senza separatori delle migliaia. Niente è "
                     "stato cambiato."},
        RefusedPaste{"EmptyClipboard", "", 0, 0,
                     "Il testo incollato è vuoto. Niente è stato cambiato."}));

TEST_F(MatrixEditorGridTest, MarkThatTheUsersSettingsUseForThousandsIsRefusedWhenAmbiguous) {
    auto m = indexedMatrix(2, 2);
    // With three digits behind the point, "1.234" may be one and a bit or one thousand two hundred
    // and thirty-four. Which reading counts depends on whether the user's language separates
    // thousands with '.'.
    SetClipboardText("1.234\t2.500");
    uiDriver::setUserLanguage("it_IT");
    script.answerMessageBox(IDOK);
    run(*m, [](Editor& e) { uiDriver::pressControl(e, 'V'); });
    ASSERT_EQ(script.messageBoxes().size(), 1u);
    EXPECT_NE(script.messageBoxes()[0].text.find("\"1.234\" può avere '.'"), std::string::npos);
    EXPECT_EQ(m->element(0, 0, 0), 0.25f);

    uiDriver::setUserLanguage("en_US");
    // The refused text is still on the clipboard and is pasted again as it was. No further answer
    // is queued, since no box should come up this time. No cell is clicked in either run: the
    // paste goes to (0, 0), the current cell on opening.
    run(*m, [](Editor& e) { uiDriver::pressControl(e, 'V'); });
    EXPECT_EQ(m->element(0, 0, 0), 1.234f);
    EXPECT_EQ(m->element(0, 1, 0), 2.5f);
}

TEST_F(MatrixEditorGridTest, OwnCopyPastesUnderAnySettings) {
    // "1.125" and "2.375" could be thousands where '.' separates them.
    auto source = matrixOf({{1.125f, 2.375f}});
    matrix target(1, 2, 1);
    uiDriver::setUserLanguage("it_IT");
    run(*source, [](Editor& e) {
        uiDriver::drag(cellOf(e, 0, 0), cellOf(e, 0, 1));
        uiDriver::pressControl(e, 'C');
    });
    // Copy and paste happen in two separate editors, so whatever makes the text acceptable has to
    // outlast the one that copied it. No answer is queued for a question.
    run(target, [](Editor& e) { uiDriver::pressControl(e, 'V'); });
    EXPECT_EQ(layerValues(target, 0), layerValues(*source, 0));
}

// ---- undo ---------------------------------------------------------------------

TEST_F(MatrixEditorGridTest, CtrlZUndoesEveryKindOfChangeNewestFirst) {
    auto m = indexedMatrix(3, 3, 2);
    // stages holds the matrix before each of the four changes: the initial state, then after
    // typing, after the paste and after the transpose. The state after the fill is not kept,
    // because the first undo goes back to the one before it.
    std::vector<std::vector<std::uint32_t>> stages{bits(*m)};
    script.answerMessageBox(IDYES); // "Trasporre la matrice ?"
    script.answerMessageBox(IDYES); // "Copiare il primo elemento ...?"
    const int beepsBefore = script.beeps();
    run(*m, [&](Editor& e) {
        uiDriver::click(item(e, Editor::nextLayerId));
        typeInto(e, 2, 1, "12.5"); // one step, however many keys
        stages.push_back(bits(*m));
        SetClipboardText("-1\t-2\n");
        uiDriver::click(cellOf(e, 0, 0));
        uiDriver::pressControl(e, 'V');
        stages.push_back(bits(*m));
        uiDriver::click(item(e, Editor::transposeId));
        stages.push_back(bits(*m));
        uiDriver::click(item(e, Editor::fillId));
        // The fill takes element (0, 0) of layer 0. The paste went to layer 1, so that element is
        // still 0.25.
        EXPECT_EQ(cell(e, 2, 2), "0.250");
        // Leaves layer 1, so that the undo has to bring the editor back to it by itself.
        uiDriver::click(item(e, Editor::previousLayerId));

        for (int n = 0; n < 4; ++n) {
            uiDriver::pressControl(e, 'Z');
            EXPECT_EQ(bits(*m), stages.back()) << "undo " << n + 1;
            stages.pop_back();
        }
        // The typed cell was on layer 1: the editor went back there.
        EXPECT_EQ(e.layerShown(), 1);
        EXPECT_EQ(e.selection(), (CellRange{2, 1, 1, 1}));
        // The original of element (2, 1, 1): 1000 + 20 + 1 + 0.25.
        EXPECT_EQ(cell(e, 2, 1), "1021.250");
        uiDriver::pressControl(e, 'Z');
    });
    EXPECT_TRUE(stages.empty());
    EXPECT_EQ(script.beeps(), beepsBefore + 1); // nothing left to undo
}

TEST_F(MatrixEditorGridTest, LoadedFileCanBeUndoneAndACancelledLoadLeavesNoStep) {
    TempDir dir;
    const std::string file = (dir.path() / "m.txt").string();
    dir.write("m.txt", "2 2 1\r\n----\r\n----\r\n  1 5 6\r\n  2 7 8\r\n");
    auto m = indexedMatrix(2, 2);
    const auto before = bits(*m);
    // The file dialogs are answered in the order queued: the first Load gets the file, the second
    // is cancelled.
    script.chooseFile(file, 1);
    script.cancelFileDialog();
    run(*m, [&](Editor& e) {
        typeInto(e, 0, 0, "3");
        uiDriver::click(item(e, Editor::loadId));
        EXPECT_EQ(cell(e, 1, 1), "8.000");
        uiDriver::click(item(e, Editor::loadId)); // cancelled
        // Had the cancelled load left a step, this first Ctrl+Z would use it up and cell (1, 1)
        // would still show 8.000.
        uiDriver::pressControl(e, 'Z');
        EXPECT_EQ(cell(e, 1, 1), "11.250");
        EXPECT_EQ(cell(e, 0, 0), "3.000");
        uiDriver::pressControl(e, 'Z');
    });
    EXPECT_EQ(bits(*m), before);
}

// ---- moving around --------------------------------------------------------------

TEST_F(MatrixEditorGridTest, WheelScrollsOneRowAndWithShiftOneColumn) {
    auto m = indexedMatrix(30, 12);
    run(*m, [](Editor& e) {
        uiDriver::wheel(cellOf(e, 3, 3), -WHEEL_DELTA);
        EXPECT_EQ(e.topRow(), 1);
        EXPECT_EQ(item(e, Editor::verticalBarId).GetScrollPos(), 1);
        EXPECT_EQ(cell(e, 0, 0), "10.250");
        uiDriver::wheel(cellOf(e, 3, 3), -WHEEL_DELTA, 0, MK_SHIFT);
        EXPECT_EQ(e.leftColumn(), 1);
        EXPECT_EQ(item(e, Editor::horizontalBarId).GetScrollPos(), 1);
        // Two half notches make one; over the scroll bar and the labels too.
        uiDriver::wheel(item(e, Editor::verticalBarId), -WHEEL_DELTA / 2);
        // Half a notch moves nothing but is kept, and the next half, over another control,
        // completes it. The remainder thus belongs to the editor and not to the control under the
        // pointer.
        EXPECT_EQ(e.topRow(), 1);
        uiDriver::wheel(item(e, Editor::rowLabelId(2)), -WHEEL_DELTA / 2);
        EXPECT_EQ(e.topRow(), 2);
        // Three notches up from row 2 would give -1; the position stops at 0.
        uiDriver::wheel(e, 3 * WHEEL_DELTA);
        EXPECT_EQ(e.topRow(), 0);
        uiDriver::wheel(cellOf(e, 0, 0), 0, -WHEEL_DELTA); // a tilt to the right
        EXPECT_EQ(e.leftColumn(), 2);
        for (int n = 0; n < 30; ++n)
            uiDriver::wheel(cellOf(e, 0, 0), -WHEEL_DELTA);
        // 30 rows less the 9 shown leave 21 as the last top row, however far the wheel goes on.
        EXPECT_EQ(e.topRow(), 21);
    });
}

TEST_F(MatrixEditorGridTest, ArrowKeysMoveBetweenCellsAndScrollAtTheEdges) {
    auto m = indexedMatrix(12, 7);
    run(*m, [this](Editor& e) {
        uiDriver::click(cellOf(e, 0, 0));
        uiDriver::pressKey(e, Key::up);
        EXPECT_EQ(uiDriver::focusedControl(e), &cellOf(e, 0, 0));
        for (int n = 0; n < 10; ++n)
            uiDriver::pressKey(e, Key::down);
        // Eight presses reach the last grid row and two more scroll, so matrix row 10 shows in
        // grid row 8 with the top at 2.
        EXPECT_EQ(e.topRow(), 2);
        EXPECT_EQ(uiDriver::focusedControl(e), &cellOf(e, 8, 0));
        EXPECT_EQ(e.selection(), (CellRange{10, 0, 1, 1}));
        // Arriving selects the whole text, so Right goes on to the next cell.
        for (int n = 0; n < 6; ++n)
            uiDriver::pressKey(e, Key::right);
        // Column 6 has to show in the last of five grid columns, so the left column is 6 - 4 = 2.
        EXPECT_EQ(e.leftColumn(), 2);
        EXPECT_EQ(uiDriver::focusedControl(e), &cellOf(e, 8, 4));
        uiDriver::pressKey(e, Key::right); // the last column
        EXPECT_EQ(e.selection(), (CellRange{10, 6, 1, 1}));

        // Typing, the caret moves inside the text until its start.
        typeInto(e, 8, 4, "42");
        // The caret stands behind "42". Two presses bring it to the start of the text, and the
        // third leaves the cell.
        uiDriver::pressKey(e, Key::left);
        EXPECT_EQ(uiDriver::focusedControl(e), &cellOf(e, 8, 4));
        uiDriver::pressKey(e, Key::left);
        uiDriver::pressKey(e, Key::left);
        EXPECT_EQ(uiDriver::focusedControl(e), &cellOf(e, 8, 3));
    });
    EXPECT_EQ(m->element(10, 6, 0), 42.0f);
}

TEST_F(MatrixEditorGridTest, PageKeysPageAsTheScrollBarDoes) {
    auto m = indexedMatrix(30, 2);
    run(*m, [](Editor& e) {
        uiDriver::click(cellOf(e, 2, 1));
        std::vector<int> tops;
        for (int n = 0; n < 3; ++n) {
            uiDriver::pressKey(e, Key::pageDown);
            tops.push_back(e.topRow());
        }
        uiDriver::pressKey(e, Key::pageUp);
        tops.push_back(e.topRow());
        // A page is ten rows, one more than the grid shows. The third page down would reach 30 and
        // stops at 21; page up then gives 11. The focus keeps its grid place, row 2, so the
        // selected matrix row is 11 + 2 = 13.
        EXPECT_EQ(tops, (std::vector<int>{10, 20, 21, 11}));
        EXPECT_EQ(item(e, Editor::verticalBarId).GetScrollPos(), 11);
        EXPECT_EQ(uiDriver::focusedControl(e), &cellOf(e, 2, 1));
        EXPECT_EQ(e.selection(), (CellRange{13, 1, 1, 1}));
    });
}

// ---- what the cells and labels show -----------------------------------------------

// A value whose decimals do not fit shows whole in exponent form, with the
// fixed text as its tooltip; one that fits stays as it was.
TEST_F(MatrixEditorGridTest, ValueTooWideForItsCellShowsInExponentForm) {
    auto m = matrixOf({{-12345678.0f, 1.5f, -123456789012.0f, 123456789012.0f, 9865611264.0f}});
    run(*m, [](Editor& e) {
        EXPECT_EQ(cell(e, 0, 1), "1.500");
        EXPECT_EQ(uiDriver::tooltip(cellOf(e, 0, 1)), "");
        // A float near 123456789012 moves in steps of 8192, so the nearest one, 123456790528, is
        // what the tooltip shows.
        const std::pair<int, const char*> wide[] = {{0, "-12345678.000"},
                                                    {2, "-123456790528.000"},
                                                    {3, "123456790528.000"},
                                                    {4, "9865611264.000"}};
        for (const auto& [c, fixed] : wide) {
            const std::string text = cell(e, 0, c);
            EXPECT_NE(text.find("e+"), std::string::npos) << text;
            EXPECT_EQ(uiDriver::shownText(cellOf(e, 0, c)), text) << "shown whole, not cut";
            EXPECT_EQ(uiDriver::tooltip(cellOf(e, 0, c)), fixed);
            EXPECT_NEAR(std::stod(text), std::stod(fixed), 1e-3 * std::abs(std::stod(fixed)))
                << "its leading digits agree";
        }
        EXPECT_EQ(cell(e, 0, 0).substr(0, 4), "-1.2");
        // With two decimals this value would be rounded to 9.87e+09. A text that starts with 9.86
        // must keep at least three, as in 9.866e+09.
        EXPECT_EQ(cell(e, 0, 4).substr(0, 4), "9.86");
        // Both too wide for a cell: they must not look alike, as they did
        // when each cell showed its last digits.
        EXPECT_NE(uiDriver::picture(cellOf(e, 0, 2)), uiDriver::picture(cellOf(e, 0, 3)));
        // With the focus in the cell, a redraw leaves its start in view.
        uiDriver::click(cellOf(e, 0, 2));
        e.refreshGrid();
        int start = -1, end = -1;
        cellOf(e, 0, 2).GetSel(start, end);
        // Start and end both at 0 mean that the caret is before the first character and nothing is
        // selected.
        EXPECT_EQ(start, 0);
        EXPECT_EQ(end, 0);
    });
}

TEST_F(MatrixEditorGridTest, CutLabelsAndValuesShowInFullAsTooltips) {
    auto m = matrixOf({{1.5f, 2.0f, 0.0f}, {3.0f, 4.0f, 0.0f}});
    LabelArray rows(2);
    rows[0] = "Montalto di Castro e dintorni";
    rows[1] = "Tolfa";
    LabelArray cols(3);
    cols[0] = "Commercio al dettaglio";
    cols[1] = "B";
    cols[2] = "Commercio all'ingrosso";
    run(
        *m,
        [](Editor& e) {
            EXPECT_EQ(uiDriver::tooltip(item(e, Editor::rowLabelId(0))),
                      "Montalto di Castro e dintorni");
            EXPECT_EQ(uiDriver::tooltip(item(e, Editor::colLabelId(0))), "Commercio al dettaglio");
            EXPECT_EQ(uiDriver::tooltip(item(e, Editor::rowLabelId(1))), "");
            EXPECT_EQ(uiDriver::tooltip(cellOf(e, 0, 0)), "");
            // Cut in the middle, two names that share their start still
            // read apart, by their ends.
            const std::string retail = uiDriver::shownText(item(e, Editor::colLabelId(0)));
            const std::string wholesale = uiDriver::shownText(item(e, Editor::colLabelId(2)));
            EXPECT_NE(retail, wholesale);
            // The three bytes are the ellipsis in UTF-8. Both headings start with "Commercio al",
            // so the checks that follow look at the ends of "dettaglio" and "ingrosso".
            EXPECT_NE(retail.find("\xe2\x80\xa6"), std::string::npos) << retail;
            EXPECT_EQ(retail.substr(retail.size() - 2), "io") << retail;
            EXPECT_EQ(wholesale.substr(wholesale.size() - 2), "so") << wholesale;
        },
        &rows, &cols);
}

// ---- Enter, labelled paste, changes that cannot be undone ----------------------

TEST_F(MatrixEditorGridTest, EnterGoesToTheCellBelowAndNeverCloses) {
    auto m = indexedMatrix(12, 2);
    run(*m, [](Editor& e) {
        uiDriver::click(cellOf(e, 7, 1));
        uiDriver::pressKey(e, uiDriver::Key::enter);
        EXPECT_EQ(uiDriver::focusedControl(e), &cellOf(e, 8, 1));
        uiDriver::pressKey(e, uiDriver::Key::enter);
        // Grid row 8 is the last one, so the second Enter scrolls by one: the focus stays on the
        // same control, which now shows matrix row 9.
        EXPECT_EQ(e.topRow(), 1) << "past the last grid row it scrolls";
        EXPECT_EQ(uiDriver::focusedControl(e), &cellOf(e, 8, 1));
        EXPECT_TRUE(e.IsWindowVisible());
    });
}

TEST_F(MatrixEditorGridTest, LabelledPasteLandsWhereItsLabelsSay) {
    auto m = indexedMatrix(3, 3);
    const auto before = layerValues(*m, 0);
    LabelArray rows(3);
    rows[0] = "Roma";
    rows[1] = "Tivoli";
    rows[2] = "Anzio";
    LabelArray cols(3);
    cols[0] = "A";
    cols[1] = "B";
    cols[2] = "C";
    // Rows and columns reordered, and only part of the matrix.
    SetClipboardText("\tC\tA\nAnzio\t1\t2\nRoma\t3\t4\n");
    run(
        *m,
        [](Editor& e) {
            uiDriver::click(cellOf(e, 1, 1));
            uiDriver::pressControl(e, 'V');
            // The selection is the smallest block around what was pasted. Rows 0 and 2 and columns
            // 0 and 2 were written, so it spans 3 x 3 although Tivoli and column B kept their
            // values.
            EXPECT_EQ(e.selection(), (CellRange{0, 0, 3, 3}));
            uiDriver::pressControl(e, 'Z');
            EXPECT_EQ(cell(e, 2, 2), "22.250");
            uiDriver::pressControl(e, 'V');
        },
        &rows, &cols);
    // Starting from the old values also checks that the elements the text does not name stayed as
    // they were. The index is row * 3 + column.
    std::vector<float> expected = before;
    expected[2 * 3 + 2] = 1; // Anzio, C
    expected[2 * 3 + 0] = 2; // Anzio, A
    expected[0 * 3 + 2] = 3; // Roma, C
    expected[0 * 3 + 0] = 4; // Roma, A
    EXPECT_EQ(layerValues(*m, 0), expected);
}

// With room for four values of undo, whole-matrix changes of a 3 x 3 matrix
// cannot be undone: each asks first, and No leaves the matrix as it was.
TEST_F(MatrixEditorGridTest, ChangesThatCannotBeUndoneAskFirst) {
    auto m = indexedMatrix(3, 3);
    const auto before = layerValues(*m, 0);
    // Six values, fewer than the matrix has but still above the budget of four, so the paste has
    // to ask as the fill does.
    SetClipboardText("7\t7\t7\n7\t7\t7\n");
    for (int n = 0; n < 2; ++n)
        script.answerMessageBox(IDNO);
    bool ran = false;
    // run() has no way to pass an EditorView, so the step is queued here by hand.
    script.onNextModal([&](CDialog& dialog) {
        auto& e = dynamic_cast<Editor&>(dialog);
        uiDriver::click(item(e, Editor::fillId));
        uiDriver::click(cellOf(e, 0, 0));
        uiDriver::pressControl(e, 'V');
        ran = true;
        e.EndDialog(IDCANCEL);
    });
    EditorView view;
    view.undoBudget = 4;
    openMatrixEditor(nullptr, m.get(), nullptr, nullptr, nullptr, "Prova", view);
    ASSERT_TRUE(ran);
    ASSERT_EQ(script.messageBoxes().size(), 2u);
    for (const auto& box : script.messageBoxes()) {
        EXPECT_NE(box.text.find("non si potrà annullare"), std::string::npos) << box.text;
        EXPECT_EQ(box.style, MB_YESNO | MB_ICONQUESTION);
    }
    // The fill button was clicked first, so its question is the first box.
    EXPECT_NE(script.messageBoxes()[0].text.find("Copiare il primo elemento"), std::string::npos);
    EXPECT_EQ(layerValues(*m, 0), before);
}

} // namespace

} // namespace ombrive
