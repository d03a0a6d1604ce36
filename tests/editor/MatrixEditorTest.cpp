/*
 * Tests the matrix editor through its window: which controls a shape enables, scrolling, typing,
 * closing, the buttons and the nested totals editors. A test builds a small matrix whose values
 * tell their place, queues a step for the modal dialog, and opens the editor. The step then drives
 * the controls and reads back what they show. Message boxes meet answers queued beforehand, in
 * order. What was stored is checked on the matrix itself, often after the dialog has closed,
 * because edits go straight into the matrix the caller passed.
 */
#include "editor/MatrixEditor.h"

#include "editor/EditorSettings.h"
#include "model/LabelArray.h"
#include "platform/CWinApp.h"
#include "platform/ScriptedDialogs.h"
#include "platform/UiDriver.h"
#include "tests/support/MatrixFixture.h"
#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace ombrive {

namespace {

using Editor = CMatrixEditor;
using uiDriver::ScrollAction;

// The count need not match the matrix: tests pass more labels than there are rows, and fewer than
// there are layers.
LabelArray numberedLabels(const std::string& stem, std::size_t count) {
    LabelArray a(count);
    for (std::size_t n = 0; n < count; ++n)
        a[n] = stem + std::to_string(n + 1);
    return a;
}

// Makes element (i, j, k) = 1000 k + 10 i + j, so every cell tells where it
// comes from.
std::unique_ptr<matrix> indexedMatrix(std::int32_t rows, std::int32_t cols,
                                      std::int32_t layers = 1) {
    // The values are whole numbers, exact in a float, so a cell shows them with zeros behind the
    // point. They repeat from ten columns on: element (0, 10) and element (1, 0) are both 10.
    // Tests on wider matrices have to pick cells where this does no harm.
    auto m = std::make_unique<matrix>(rows, cols, layers);
    for (std::int32_t k = 0; k < layers; ++k)
        for (std::int32_t i = 0; i < rows; ++i)
            for (std::int32_t j = 0; j < cols; ++j)
                m->element(i, j, k) = static_cast<float>(1000 * k + 10 * i + j);
    return m;
}

// r and c are places in the visible grid, and the text is what the control holds now. After
// typing, that is the typed text and not yet the stored value with its three decimals.
std::string cell(Editor& e, int r, int c) {
    return e.GetDlgItemText(Editor::cellId(r, c));
}
bool enabled(Editor& e, int id) {
    return e.GetDlgItem(id)->IsWindowEnabled();
}
CWnd& item(Editor& e, int id) {
    return *e.GetDlgItem(id);
}

std::pair<int, int> scrollRange(Editor& e, int id) {
    // The limits start at -1, which is no valid scroll position, so a range that was not filled in
    // cannot pass for an empty one starting at 0.
    int low = -1, high = -1;
    item(e, id).GetScrollRange(low, high);
    return {low, high};
}

// The editor lets a test send the scroll codes the toolkit would.
class ScrollableEditor : public CMatrixEditor {
  public:
    using CMatrixEditor::CMatrixEditor;
    // Sends a code straight to the handler together with the bar it belongs to. This reaches codes
    // and positions that are awkward to bring about with the mouse, such as a thumb at -3 or an
    // unknown code. pos matters for the thumb codes; the others are sent with 0 in most cases.
    void vertical(int code, int pos = 0) { OnVScroll(code, pos, GetDlgItem(verticalBarId)); }
    void horizontal(int code, int pos = 0) { OnHScroll(code, pos, GetDlgItem(horizontalBarId)); }
};

class MatrixEditorTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureToolkit(); }
    void SetUp() override {
        highPrecision = false;
        textFormIndex = 1;
    }
    void TearDown() override {
        // Checked after each test, so the steps and answers a test queues must match the dialogs
        // and boxes it brings up.
        EXPECT_EQ(script.unexpected(), 0);
        EXPECT_EQ(script.pending(), 0);
        // The precision flag is global. Tests that turn it on rely on this to put it back for
        // whatever runs next.
        highPrecision = false;
        textFormIndex = 1;
    }

    // Opens the editor as the main dialog does, runs body on it while it is
    // up, then closes it with Cancel.
    void run(matrix& m, const std::function<void(Editor&)>& body, const LabelArray* rows = nullptr,
             const LabelArray* cols = nullptr, const LabelArray* layers = nullptr,
             const std::string& title = "Prova") {
        bool ran = false;
        // Queued before the editor opens, because openMatrixEditor returns once the dialog has
        // ended. The references captured here stay valid for that time. ran shows that the step
        // was reached; without it, body's expectations could be skipped unnoticed.
        script.onNextModal([&](CDialog& dialog) {
            auto& editor = dynamic_cast<Editor&>(dialog);
            body(editor);
            ran = true;
            editor.EndDialog(IDCANCEL);
        });
        openMatrixEditor(nullptr, &m, rows, cols, layers, title);
        EXPECT_TRUE(ran);
    }

    // The same on an editor that takes scroll codes directly.
    void runScrollable(matrix& m, const std::function<void(ScrollableEditor&)>& body) {
        script.onNextModal([&](CDialog& dialog) {
            body(dynamic_cast<ScrollableEditor&>(dialog));
            dialog.EndDialog(IDCANCEL);
        });
        // Built here and run with DoModal, because the cast in the step needs the derived class,
        // which openMatrixEditor knows nothing about. The step is queued first for the same reason
        // as in run().
        ScrollableEditor editor(nullptr, &m, nullptr, nullptr, nullptr, "Prova");
        editor.DoModal();
    }

    // Queues the nested editor's step: body runs on it, then it is closed.
    void onNestedEditor(const std::function<void(Editor&)>& body) {
        // body is captured by copy: callers pass a temporary, which is gone by the time the click
        // on a totals button opens the nested editor and runs this step. Call this before that
        // click, since the click does not return until the nested editor is closed.
        script.onNextModal([body](CDialog& dialog) {
            auto& nested = dynamic_cast<Editor&>(dialog);
            body(nested);
            nested.EndDialog(IDOK);
        });
    }

    void typeInto(Editor& e, int r, int c, const std::string& text) {
        CWnd& edit = item(e, Editor::cellId(r, c));
        // The cell already holds a formatted number, and typing would add to it.
        uiDriver::clearText(edit);
        uiDriver::typeText(edit, text);
    }

    ScriptedDialogs script;
};

// ---- initial state ----------------------------------------------------------

TEST_F(MatrixEditorTest, OneByOneMatrixShowsOneCellAndDisablesWhatItCannotDo) {
    // More labels are passed than the matrix has rows or columns. R2 and C2 must stay hidden, as
    // they would name cells that show a dash.
    auto m = matrixOf({{4.25f}});
    const auto rows = numberedLabels("R", 3);
    const auto cols = numberedLabels("C", 3);
    run(
        *m,
        [](Editor& e) {
            EXPECT_EQ(e.GetWindowText(), "Prova");
            // A 1 x 1 matrix is square, so it can be transposed. Totals would add up a single
            // element, so both are off.
            EXPECT_TRUE(enabled(e, Editor::transposeId));
            EXPECT_FALSE(enabled(e, Editor::rowTotalsId));
            EXPECT_FALSE(enabled(e, Editor::columnTotalsId));
            EXPECT_FALSE(enabled(e, Editor::verticalBarId));
            EXPECT_FALSE(enabled(e, Editor::horizontalBarId));
            for (int r = 0; r < 9; ++r)
                for (int c = 0; c < 5; ++c)
                    EXPECT_EQ(cell(e, r, c), r == 0 && c == 0 ? "4.250" : "-") << r << "," << c;
            EXPECT_EQ(e.GetDlgItemText(Editor::rowLabelId(0)), "R1");
            EXPECT_EQ(e.GetDlgItemText(Editor::colLabelId(0)), "C1");
            for (int r = 1; r < 9; ++r)
                EXPECT_EQ(e.GetDlgItemText(Editor::rowLabelId(r)), "");
            for (int c = 1; c < 5; ++c)
                EXPECT_EQ(e.GetDlgItemText(Editor::colLabelId(c)), "");
        },
        &rows, &cols);
}

// verticalMax and horizontalMax are the last scroll positions expected, which is also how many
// rows or columns do not fit the grid.
struct ShapeCase {
    std::int32_t rows, cols;
    bool transpose, rowTotals, columnTotals;
    int verticalMax, horizontalMax; // -1: the bar is disabled
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.rows << "x" << c.cols;
}

class EditorShapes : public MatrixEditorTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(EditorShapes, EnablingAndScrollRangesFollowTheShape) {
    const ShapeCase s = GetParam();
    auto m = indexedMatrix(s.rows, s.cols);
    run(*m, [&](Editor& e) {
        EXPECT_EQ(enabled(e, Editor::transposeId), s.transpose);
        EXPECT_EQ(enabled(e, Editor::rowTotalsId), s.rowTotals);
        EXPECT_EQ(enabled(e, Editor::columnTotalsId), s.columnTotals);
        EXPECT_TRUE(enabled(e, Editor::previousLayerId));
        EXPECT_TRUE(enabled(e, Editor::nextLayerId));
        EXPECT_EQ(enabled(e, Editor::verticalBarId), s.verticalMax >= 0);
        EXPECT_EQ(enabled(e, Editor::horizontalBarId), s.horizontalMax >= 0);
        if (s.verticalMax >= 0) {
            EXPECT_EQ(scrollRange(e, Editor::verticalBarId), std::make_pair(0, s.verticalMax));
            EXPECT_EQ(item(e, Editor::verticalBarId).GetScrollPos(), 0);
        }
        if (s.horizontalMax >= 0) {
            EXPECT_EQ(scrollRange(e, Editor::horizontalBarId), std::make_pair(0, s.horizontalMax));
            EXPECT_EQ(item(e, Editor::horizontalBarId).GetScrollPos(), 0);
        }
    });
}

// Transposing needs a square matrix, row totals need more than one column, and column totals more
// than one row. The grid holds 9 x 5 cells: at 9 x 5 both bars are still off, at 10 x 6 both can
// move by one, and 30 x 40 gives 30 - 9 = 21 and 40 - 5 = 35.
INSTANTIATE_TEST_SUITE_P(, EditorShapes,
                         ::testing::Values(ShapeCase{1, 1, true, false, false, -1, -1},
                                           ShapeCase{3, 1, false, false, true, -1, -1},
                                           ShapeCase{1, 3, false, true, false, -1, -1},
                                           ShapeCase{3, 2, false, true, true, -1, -1},
                                           ShapeCase{9, 5, false, true, true, -1, -1},
                                           ShapeCase{10, 6, false, true, true, 1, 1},
                                           ShapeCase{12, 12, true, true, true, 3, 7},
                                           ShapeCase{30, 40, false, true, true, 21, 35}));

TEST_F(MatrixEditorTest, GridShowsThreeDecimalsOrSixUnderHighPrecision) {
    // The nearest float to 1234.5678 is about 1234.567749. Three decimals hide the difference, and
    // six show it.
    auto m = matrixOf({{0.1f, -2.5f, 1234.5678f}});
    run(*m, [](Editor& e) {
        EXPECT_EQ(cell(e, 0, 0), "0.100");
        EXPECT_EQ(cell(e, 0, 1), "-2.500");
        EXPECT_EQ(cell(e, 0, 2), "1234.568");
    });
    highPrecision = true;
    run(*m, [](Editor& e) {
        EXPECT_EQ(cell(e, 0, 0), "0.100000");
        EXPECT_EQ(cell(e, 0, 2), "1234.567749");
    });
}

TEST_F(MatrixEditorTest, NullLabelArraysLeaveTheLabelsEmpty) {
    auto m = indexedMatrix(2, 2, 2);
    run(*m, [](Editor& e) {
        EXPECT_EQ(e.GetDlgItemText(Editor::rowLabelId(0)), "");
        EXPECT_EQ(e.GetDlgItemText(Editor::colLabelId(1)), "");
        EXPECT_EQ(e.GetDlgItemText(Editor::layerLabelId), "");
        EXPECT_EQ(cell(e, 1, 1), "11.000");
    });
}

TEST_F(MatrixEditorTest, ShortLayerLabelArrayGivesEmptyLabelsPastItsEnd) {
    auto m = indexedMatrix(1, 1, 10);
    const auto layers = numberedLabels("L", 8);
    run(
        *m,
        [](Editor& e) {
            // The labels end after eight layers, so layers 8 and 9 must show an empty label and
            // not the last one read. The tenth click finds no further layer.
            for (int k = 0; k < 10; ++k) {
                EXPECT_EQ(e.GetDlgItemText(Editor::layerLabelId),
                          k < 8 ? "L" + std::to_string(k + 1) : "")
                    << "layer " << k;
                uiDriver::click(item(e, Editor::nextLayerId));
            }
        },
        nullptr, nullptr, &layers);
}

// ---- paging -----------------------------------------------------------------

TEST_F(MatrixEditorTest, PagingThirtyRowsClampsAtTheBound) {
    // With nine rows shown, the last top row is 30 - 9 = 21.
    auto m = indexedMatrix(30, 2);
    const auto rows = numberedLabels("Z", 30);
    run(
        *m,
        [](Editor& e) {
            CWnd& bar = item(e, Editor::verticalBarId);
            std::vector<int> tops;
            for (int n = 0; n < 3; ++n) {
                uiDriver::scroll(bar, ScrollAction::pageDown);
                tops.push_back(e.topRow());
                EXPECT_EQ(bar.GetScrollPos(), e.topRow());
            }
            // A page moves ten rows, one more than the grid shows. The third would reach 30 and is
            // held at 21.
            EXPECT_EQ(tops, (std::vector<int>{10, 20, 21}));
            EXPECT_EQ(cell(e, 0, 0), "210.000");
            // Grid row 8 with the top at 21 is matrix row 29: 290 + 1. The next column does not
            // exist, so its cell shows a dash.
            EXPECT_EQ(cell(e, 8, 1), "291.000");
            EXPECT_EQ(cell(e, 8, 2), "-");
            EXPECT_EQ(e.GetDlgItemText(Editor::rowLabelId(0)), "Z22");
            EXPECT_EQ(e.GetDlgItemText(Editor::rowLabelId(8)), "Z30");
            uiDriver::scroll(bar, ScrollAction::toStart);
            EXPECT_EQ(e.topRow(), 0);
            EXPECT_EQ(cell(e, 0, 0), "0.000");
            uiDriver::scroll(bar, ScrollAction::toEnd);
            EXPECT_EQ(e.topRow(), 21);
            uiDriver::dragThumb(bar, 5);
            EXPECT_EQ(e.topRow(), 5);
            EXPECT_EQ(bar.GetScrollPos(), 5);
            EXPECT_EQ(e.GetDlgItemText(Editor::rowLabelId(0)), "Z6");
            uiDriver::scroll(bar, ScrollAction::pageUp);
            // Ten rows up from 5 would be -5, and the position stops at 0. The line up that
            // follows must not go below it either.
            EXPECT_EQ(e.topRow(), 0);
            uiDriver::scroll(bar, ScrollAction::lineUp);
            EXPECT_EQ(e.topRow(), 0);
            uiDriver::scroll(bar, ScrollAction::lineDown);
            EXPECT_EQ(e.topRow(), 1);
            EXPECT_EQ(cell(e, 0, 1), "11.000");
        },
        &rows);
}

TEST_F(MatrixEditorTest, HorizontalPagingMovesTheColumnsAndTheirLabels) {
    auto m = indexedMatrix(2, 8);
    const auto cols = numberedLabels("S", 8);
    run(
        *m,
        [](Editor& e) {
            CWnd& bar = item(e, Editor::horizontalBarId);
            uiDriver::scroll(bar, ScrollAction::pageDown);
            // Eight columns less the five shown leave 3, so a page is cut from ten columns to
            // three. Cell (1, 4) then shows column 3 + 4 = 7, which holds 17.
            EXPECT_EQ(e.leftColumn(), 3);
            EXPECT_EQ(bar.GetScrollPos(), 3);
            EXPECT_EQ(cell(e, 0, 0), "3.000");
            EXPECT_EQ(cell(e, 1, 4), "17.000");
            EXPECT_EQ(cell(e, 2, 4), "-");
            EXPECT_EQ(e.GetDlgItemText(Editor::colLabelId(0)), "S4");
            EXPECT_EQ(e.GetDlgItemText(Editor::colLabelId(4)), "S8");
            uiDriver::scroll(bar, ScrollAction::lineUp);
            EXPECT_EQ(e.leftColumn(), 2);
        },
        nullptr, &cols);
}

struct ScrollCase {
    int code;
    int thumb;
    int from;     // position before
    int expected; // position after (both directions, bound 21)
};

void PrintTo(const ScrollCase& c, std::ostream* os) {
    *os << "code " << c.code << " thumb " << c.thumb << " from " << c.from;
}

class EditorScrollCodes : public MatrixEditorTest,
                          public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(EditorScrollCodes, MoveAndClampBothWindows) {
    const ScrollCase s = GetParam();
    // The shape is chosen so that 30 - 9 and 26 - 5 give the same bound, and one expected position
    // serves both directions.
    auto m = indexedMatrix(30, 26); // bounds 21 and 21
    runScrollable(*m, [&](ScrollableEditor& e) {
        // Brings both windows to the starting position first. The code under test then acts on a
        // known place.
        e.vertical(SB_THUMBPOSITION, s.from);
        e.horizontal(SB_THUMBPOSITION, s.from);
        e.vertical(s.code, s.thumb);
        e.horizontal(s.code, s.thumb);
        EXPECT_EQ(e.topRow(), s.expected);
        EXPECT_EQ(e.leftColumn(), s.expected);
        EXPECT_EQ(item(e, Editor::verticalBarId).GetScrollPos(), s.expected);
        EXPECT_EQ(item(e, Editor::horizontalBarId).GetScrollPos(), s.expected);
        // With both positions at s the first cell shows element (s, s), which is 10 s + s = 11 s.
        // At 7 it reads "77.000", so a wrong row or a wrong column would both be noticed.
        EXPECT_EQ(cell(e, 0, 0), std::to_string(11 * s.expected) + ".000");
    });
}

// The cases go up to the ends and past them: a page from 20 would reach 30 and gives 21, a thumb
// at 99 gives 21 and one at -3 gives 0. Dragging without release, the end of a scroll and the
// unknown code 42 leave the position alone, whatever thumb value comes with them.
INSTANTIATE_TEST_SUITE_P(
    , EditorScrollCodes,
    ::testing::Values(ScrollCase{SB_LINEUP, 0, 4, 3}, ScrollCase{SB_LINEUP, 0, 0, 0},
                      ScrollCase{SB_LINEDOWN, 0, 4, 5}, ScrollCase{SB_LINEDOWN, 0, 21, 21},
                      ScrollCase{SB_PAGEUP, 0, 15, 5}, ScrollCase{SB_PAGEUP, 0, 5, 0},
                      ScrollCase{SB_PAGEDOWN, 0, 0, 10}, ScrollCase{SB_PAGEDOWN, 0, 20, 21},
                      ScrollCase{SB_THUMBPOSITION, 7, 2, 7},
                      ScrollCase{SB_THUMBPOSITION, 99, 2, 21},
                      ScrollCase{SB_THUMBPOSITION, -3, 2, 0}, ScrollCase{SB_THUMBTRACK, 9, 2, 2},
                      ScrollCase{SB_TOP, 0, 12, 0}, ScrollCase{SB_BOTTOM, 0, 3, 21},
                      ScrollCase{SB_ENDSCROLL, 9, 4, 4}, ScrollCase{42, 9, 4, 4}));

TEST_F(MatrixEditorTest, IgnoredScrollCodesRedrawNothing) {
    auto m = indexedMatrix(30, 2);
    runScrollable(*m, [](ScrollableEditor& e) {
        uiDriver::clearText(item(e, Editor::cellId(0, 0)));
        // Text that differs from what a redraw would write, so that it shows whether one took
        // place.
        uiDriver::typeText(item(e, Editor::cellId(0, 0)), "7abc");
        e.vertical(SB_THUMBTRACK, 10);
        e.vertical(SB_ENDSCROLL, 10);
        EXPECT_EQ(cell(e, 0, 0), "7abc");
        e.vertical(SB_LINEDOWN);
        e.vertical(SB_LINEUP);
        // One line down and up again returns to the same position but redraws on the way. The cell
        // then shows the element, which took the 7 and nothing of "abc".
        EXPECT_EQ(cell(e, 0, 0), "7.000");
    });
}

// ---- typing -----------------------------------------------------------------

TEST_F(MatrixEditorTest, TypedValueLandsAtTheShownElement) {
    auto m = indexedMatrix(13, 7, 2);
    run(*m, [this](Editor& e) {
        uiDriver::click(item(e, Editor::nextLayerId));
        // 13 x 7 has bounds 4 and 2, so both thumbs go to the very end. Grid cell (2, 4) then
        // stands for matrix element (6, 6), on layer 1.
        uiDriver::dragThumb(item(e, Editor::verticalBarId), 4);
        uiDriver::dragThumb(item(e, Editor::horizontalBarId), 2);
        ASSERT_EQ(e.topRow(), 4);
        ASSERT_EQ(e.leftColumn(), 2);
        typeInto(e, 2, 4, "2.5");
        EXPECT_EQ(cell(e, 2, 4), "2.5");
    });
    EXPECT_EQ(m->element(6, 6, 1), 2.5f);
    // Two likely mistakes are ruled out: writing to the same place on the other layer, and using
    // the grid position (2, 4) as if it were the matrix position.
    EXPECT_EQ(m->element(6, 6, 0), 66.0f);
    EXPECT_EQ(m->element(2, 4, 1), 1024.0f);
}

struct TypedCase {
    const char* typed;
    float stored;
};

class TypedNumbers : public MatrixEditorTest, public ::testing::WithParamInterface<TypedCase> {};

// A decimal comma is the number it shows, as a decimal point is.
TEST_P(TypedNumbers, AreStoredAsTheyRead) {
    auto m = matrixOf({{5, 6}});
    run(*m, [this](Editor& e) {
        typeInto(e, 0, 1, GetParam().typed);
        EXPECT_EQ(cell(e, 0, 1), GetParam().typed) << "kept as typed until the next redraw";
        // Moving the focus away is what makes the editor judge the text as finished. No message
        // box is queued, so one that came up here would count as unexpected.
        uiDriver::focus(item(e, Editor::cellId(0, 0)));
        EXPECT_EQ(cell(e, 0, 1), GetParam().typed) << "a number is never refused";
    });
    // An exact comparison: 0,12 must give the same float as the literal 0.12f.
    EXPECT_EQ(m->element(0, 1, 0), GetParam().stored) << GetParam().typed;
}

INSTANTIATE_TEST_SUITE_P(Texts, TypedNumbers,
                         ::testing::Values(TypedCase{"12,5", 12.5f}, TypedCase{"0,12", 0.12f},
                                           TypedCase{"12.5", 12.5f}, TypedCase{"-3e2", -300.0f},
                                           TypedCase{"1,5E-3", 0.0015f}, TypedCase{" 4 ", 4.0f},
                                           TypedCase{"-0,5", -0.5f}));

class RefusedTexts : public MatrixEditorTest, public ::testing::WithParamInterface<const char*> {};

// Text that is not one number whole never reaches the matrix, not even cut
// to its leading digits; leaving the cell says so and shows the value again.
TEST_P(RefusedTexts, LeaveTheElementAsItWasAndSaySo) {
    auto m = matrixOf({{5, 6}});
    // Queued for the box that appears when the focus leaves the cell, not while keys are being
    // pressed.
    script.answerMessageBox(IDOK);
    run(*m, [this](Editor& e) {
        typeInto(e, 0, 1, GetParam());
        EXPECT_EQ(script.messageBoxes().size(), 0u) << "nothing said while typing";
        uiDriver::focus(item(e, Editor::cellId(0, 0)));
        ASSERT_EQ(script.messageBoxes().size(), 1u);
        const auto& box = script.messageBoxes().front();
        // Two wordings are accepted, because the cases include an empty cell, where a number is
        // missing and there is no wrong one to quote.
        EXPECT_TRUE(box.text.find("non è un numero") != std::string::npos ||
                    box.text.find("Manca il numero") != std::string::npos)
            << box.text;
        // The value named is the one from before the typing began, although the start of "12,75x"
        // reads as a number on the way.
        EXPECT_NE(box.text.find("L'elemento resta 6.000."), std::string::npos) << box.text;
        EXPECT_EQ(box.style, MB_OK | MB_ICONEXCLAMATION);
        EXPECT_EQ(box.owner, &e);
        EXPECT_EQ(cell(e, 0, 1), "6.000");
    });
    EXPECT_EQ(m->element(0, 1, 0), 6.0f) << GetParam();
}

// "1.234,5" and "1,2,3" hold more than one mark, so no single decimal reading fits. "1e39" is well
// formed but above the largest float, about 3.4e38, and is refused as well.
INSTANTIATE_TEST_SUITE_P(Texts, RefusedTexts,
                         ::testing::Values("abc", "12,75x", "-3e2x", "1.234,5", "1,2,3", "",
                                           "1e39"));

TEST_F(MatrixEditorTest, TypingOutsideTheMatrixPutsTheDashBackAndBeeps) {
    auto m = matrixOf({{1, 2}, {3, 4}});
    run(*m, [this](Editor& e) {
        const int beeps = script.beeps();
        // Row 2 lies below a 2 x 2 matrix, and column 4, tried next, lies to its right. One key is
        // typed in each, and each is answered with one beep, which makes two.
        uiDriver::typeText(item(e, Editor::cellId(2, 0)), "5");
        EXPECT_EQ(cell(e, 2, 0), "-");
        uiDriver::typeText(item(e, Editor::cellId(0, 4)), "9");
        EXPECT_EQ(cell(e, 0, 4), "-");
        EXPECT_EQ(script.beeps(), beeps + 2);
    });
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{1, 2, 3, 4}));
}

TEST_F(MatrixEditorTest, RedrawingNeverWritesTheRoundedTextBack) {
    // The shown texts differ from the stored values on purpose: 0.123456 reads "0.123". If filling
    // a cell counted as typing, a redraw would store 0.123 and the digits would be lost without
    // anyone touching the cell.
    auto m = matrixOf({{0.123456f, 2.0004f}, {1.0f / 3.0f, 7.0f}}, 2);
    const auto before0 = layerValues(*m, 0);
    run(*m, [](Editor& e) {
        EXPECT_EQ(cell(e, 0, 0), "0.123");
        e.refreshGrid();
        // Going to the other layer and back fills the cells twice more, from different values.
        uiDriver::click(item(e, Editor::nextLayerId));
        uiDriver::click(item(e, Editor::previousLayerId));
    });
    EXPECT_EQ(layerValues(*m, 0), before0);
}

// ---- closing keeps the edits ------------------------------------------------

// Escape is the dialog's Cancel; Enter in a cell is its OK.
enum class CloseBy { okButton, enter, escape, closeBox };

void PrintTo(CloseBy c, std::ostream* os) {
    // Indexed by the enumerator's value, so the names have to stay in the order of CloseBy.
    const char* names[] = {"OK button", "Enter", "Escape", "close box"};
    *os << names[static_cast<int>(c)];
}

class EditorClosing : public MatrixEditorTest, public ::testing::WithParamInterface<CloseBy> {};

TEST_P(EditorClosing, KeepsTheEdits) {
    auto m = matrixOf({{1, 2}});
    bool ran = false;
    // run() is not used because it ends the dialog itself. Here the way of closing is what is
    // tested, so the step must leave the dialog closed by its own action.
    script.onNextModal([&](CDialog& dialog) {
        auto& e = dynamic_cast<Editor&>(dialog);
        typeInto(e, 0, 1, "42");
        ran = true;
        switch (GetParam()) {
        case CloseBy::okButton:
            uiDriver::click(item(e, IDOK));
            break;
        case CloseBy::enter:
            // Enter in a cell goes to the next cell; on the OK button it closes.
            uiDriver::focus(item(e, IDOK));
            uiDriver::pressKey(e, uiDriver::Key::enter);
            break;
        case CloseBy::escape:
            uiDriver::pressKey(e, uiDriver::Key::escape);
            break;
        case CloseBy::closeBox:
            uiDriver::closeWindow(e);
            break;
        }
    });
    openMatrixEditor(nullptr, m.get(), nullptr, nullptr, nullptr, "Prova");
    EXPECT_TRUE(ran);
    // The value is in the matrix whichever way the editor was closed: edits are stored as they are
    // typed, and Cancel does not take them back.
    EXPECT_EQ(m->element(0, 1, 0), 42.0f);
}

INSTANTIATE_TEST_SUITE_P(, EditorClosing,
                         ::testing::Values(CloseBy::okButton, CloseBy::enter, CloseBy::escape,
                                           CloseBy::closeBox));

// ---- buttons ----------------------------------------------------------------

TEST_F(MatrixEditorTest, TransposeAnsweredYesSwapsEveryLayer) {
    auto m = matrixOf({{1, 2}, {3, 4}}, 3);
    // Gives layers 1 and 2 values of their own, 10 to 13 and 20 to 23, so that a layer left out or
    // mixed up with another shows.
    for (std::int32_t k = 1; k < 3; ++k)
        for (std::int32_t n = 0; n < 4; ++n)
            m->layerData(k)[n] = static_cast<float>(10 * k + n);
    script.answerMessageBox(IDYES);
    run(*m, [this](Editor& e) {
        uiDriver::click(item(e, Editor::transposeId));
        ASSERT_EQ(script.messageBoxes().size(), 1u);
        const auto& box = script.messageBoxes().front();
        EXPECT_EQ(box.text, "Trasporre la matrice ?");
        EXPECT_EQ(box.caption, "Avviso");
        EXPECT_EQ(box.style, MB_YESNO | MB_ICONQUESTION);
        EXPECT_EQ(box.owner, &e);
        EXPECT_EQ(cell(e, 0, 1), "3.000");
        EXPECT_EQ(cell(e, 1, 0), "2.000");
    });
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{1, 3, 2, 4}));
    // 10, 11, 12, 13 in rows of two becomes 10, 12, 11, 13: the two elements off the diagonal
    // change places.
    EXPECT_EQ(layerValues(*m, 1), (std::vector<float>{10, 12, 11, 13}));
    EXPECT_EQ(layerValues(*m, 2), (std::vector<float>{20, 22, 21, 23}));
}

TEST_F(MatrixEditorTest, TransposeAnsweredNoChangesNothing) {
    auto m = indexedMatrix(3, 3, 2);
    const auto before = layerValues(*m, 1);
    script.answerMessageBox(IDNO);
    run(*m, [](Editor& e) {
        uiDriver::clearText(item(e, Editor::cellId(0, 1)));
        uiDriver::typeText(item(e, Editor::cellId(0, 1)), "5");
        uiDriver::click(item(e, Editor::transposeId));
        // A redraw would turn the typed "5" into "5.000".
        EXPECT_EQ(cell(e, 0, 1), "5"); // not redrawn
    });
    EXPECT_EQ(m->element(0, 1, 0), 5.0f);
    // Transposing would have brought the typed 5 here and taken the 10 away.
    EXPECT_EQ(m->element(1, 0, 0), 10.0f);
    EXPECT_EQ(layerValues(*m, 1), before);
}

TEST_F(MatrixEditorTest, FillCopiesTheFirstElementOfTheFirstLayerEverywhere) {
    auto m = indexedMatrix(4, 3, 3);
    m->element(0, 0, 0) = 6.5f;
    // The answers are used in order: the first click on the fill button is declined, the second
    // accepted.
    script.answerMessageBox(IDNO);
    script.answerMessageBox(IDYES);
    run(*m, [this](Editor& e) {
        uiDriver::click(item(e, Editor::nextLayerId));
        uiDriver::click(item(e, Editor::nextLayerId));
        // The editor shows layer 2, yet the question and the fill use 6.5, the first element of
        // layer 0. The shown layer's own first element is 2000.
        ASSERT_EQ(e.layerShown(), 2);
        uiDriver::click(item(e, Editor::fillId));
        ASSERT_EQ(script.messageBoxes().size(), 1u);
        EXPECT_EQ(script.messageBoxes()[0].text,
                  "Copiare il primo elemento (6.500) in tutti gli elementi dei 3 strati?");
        EXPECT_EQ(script.messageBoxes()[0].style, MB_YESNO | MB_ICONQUESTION);
        EXPECT_EQ(cell(e, 3, 2), "2032.000") << "answered No: nothing changed";
        uiDriver::click(item(e, Editor::fillId));
        EXPECT_EQ(cell(e, 3, 2), "6.500");
        // Column 3 is outside the matrix. The fill must not write a number into cells that stand
        // for no element.
        EXPECT_EQ(cell(e, 3, 3), "-");
    });
    for (std::int32_t k = 0; k < 3; ++k)
        EXPECT_EQ(layerValues(*m, k), std::vector<float>(12, 6.5f)) << "layer " << k;
}

TEST_F(MatrixEditorTest, LayerSteppingStopsAtBothEnds) {
    auto m = indexedMatrix(2, 2, 3);
    const auto layers = numberedLabels("L", 3);
    run(
        *m,
        [](Editor& e) {
            uiDriver::click(item(e, Editor::previousLayerId));
            EXPECT_EQ(e.layerShown(), 0);
            EXPECT_EQ(e.GetDlgItemText(Editor::layerLabelId), "L1");
            EXPECT_EQ(cell(e, 1, 1), "11.000");
            // One click more than needed: from layer 0 two clicks reach the last layer, and the
            // others must change nothing.
            for (int n = 0; n < 4; ++n)
                uiDriver::click(item(e, Editor::nextLayerId));
            EXPECT_EQ(e.layerShown(), 2);
            EXPECT_EQ(e.GetDlgItemText(Editor::layerLabelId), "L3");
            EXPECT_EQ(cell(e, 1, 1), "2011.000");
            uiDriver::click(item(e, Editor::previousLayerId));
            EXPECT_EQ(e.layerShown(), 1);
            EXPECT_EQ(cell(e, 0, 1), "1001.000");
        },
        nullptr, nullptr, &layers);
}

// ---- totals -----------------------------------------------------------------

TEST_F(MatrixEditorTest, RowAndColumnTotalsOfTheThreeByTwoExample) {
    auto m = matrixOf({{1, 2}, {3, 4}, {5, 6}});
    const auto rows = numberedLabels("Z", 3);
    const auto cols = numberedLabels("S", 2);
    const auto layers = numberedLabels("L", 1);
    run(
        *m,
        [&](Editor& e) {
            // Queued before the button is clicked, since the click returns after the nested editor
            // has closed.
            onNestedEditor([&](Editor& totals) {
                EXPECT_EQ(totals.GetWindowText(), "Totali di riga");
                EXPECT_EQ(totals.GetParent(), &e);
                // The outer editor is blocked while the totals are open, and the check after the
                // click sees it enabled again.
                EXPECT_FALSE(e.IsWindowEnabled());
                EXPECT_EQ(cell(totals, 0, 0), "3.000");
                EXPECT_EQ(cell(totals, 1, 0), "7.000");
                EXPECT_EQ(cell(totals, 2, 0), "11.000");
                EXPECT_EQ(cell(totals, 0, 1), "-");
                EXPECT_EQ(cell(totals, 3, 0), "-");
                EXPECT_EQ(totals.GetDlgItemText(Editor::rowLabelId(2)), "Z3");
                EXPECT_EQ(totals.GetDlgItemText(Editor::colLabelId(0)), "Totale");
                EXPECT_EQ(totals.GetDlgItemText(Editor::layerLabelId), "L1");
                // The row totals of a 3 x 2 matrix are a 3 x 1 matrix. Its rows have nothing left
                // to add up, but its one column does.
                EXPECT_FALSE(enabled(totals, Editor::rowTotalsId));
                EXPECT_TRUE(enabled(totals, Editor::columnTotalsId));
                // The totals are a view: typing there changes nothing, and
                // nothing that would change them is offered.
                EXPECT_TRUE(item(totals, Editor::cellId(0, 0)).IsReadOnly());
                uiDriver::typeText(item(totals, Editor::cellId(0, 0)), "99");
                EXPECT_EQ(cell(totals, 0, 0), "3.000");
                for (const int id : {Editor::fillId, Editor::loadId, Editor::transposeId})
                    EXPECT_FALSE(enabled(totals, id)) << id;
                EXPECT_TRUE(enabled(totals, Editor::saveId));
            });
            uiDriver::click(item(e, Editor::rowTotalsId));
            EXPECT_TRUE(e.IsWindowEnabled());
            onNestedEditor([&](Editor& totals) {
                EXPECT_EQ(totals.GetWindowText(), "Totali di colonna");
                // 1 + 3 + 5 = 9 and 2 + 4 + 6 = 12, in a single row that keeps the column labels
                // and is itself labelled "Totale".
                EXPECT_EQ(cell(totals, 0, 0), "9.000");
                EXPECT_EQ(cell(totals, 0, 1), "12.000");
                EXPECT_EQ(cell(totals, 1, 0), "-");
                EXPECT_EQ(totals.GetDlgItemText(Editor::rowLabelId(0)), "Totale");
                EXPECT_EQ(totals.GetDlgItemText(Editor::colLabelId(1)), "S2");
                EXPECT_TRUE(enabled(totals, Editor::rowTotalsId));
                EXPECT_FALSE(enabled(totals, Editor::columnTotalsId));
            });
            uiDriver::click(item(e, Editor::columnTotalsId));
        },
        &rows, &cols, &layers);
    // Neither the totals nor the key typed in them may reach the matrix they were made from.
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST_F(MatrixEditorTest, TotalsOfAMultiLayerMatrixAndTheirNestedGrandTotal) {
    auto m = indexedMatrix(3, 4, 4);
    run(*m, [&](Editor& e) {
        onNestedEditor([&](Editor& totals) {
            // Layer k: row i sums to 4 (1000 k + 10 i) + 6.
            EXPECT_EQ(cell(totals, 1, 0), "46.000");
            uiDriver::click(item(totals, Editor::nextLayerId));
            uiDriver::click(item(totals, Editor::nextLayerId));
            // Layer 2, row 1: 4 (2000 + 10) + 6 = 8046. The totals keep the layers apart.
            EXPECT_EQ(cell(totals, 1, 0), "8046.000");
            // A third editor, opened from the totals: the column total of the row totals, a single
            // number for each layer. Its step is queued inside the running one, just before the
            // click that opens it.
            onNestedEditor([](Editor& grand) {
                // It opens on the layer shown beneath, 2: 4 (2000 + 2010 + 2020) + 3 * 6.
                EXPECT_EQ(grand.layerShown(), 2);
                EXPECT_EQ(cell(grand, 0, 0), "24138.000");
                uiDriver::click(item(grand, Editor::previousLayerId));
                uiDriver::click(item(grand, Editor::previousLayerId));
                // Layer 0: 4 (0 + 10 + 20) + 3 * 6.
                EXPECT_EQ(cell(grand, 0, 0), "138.000");
                EXPECT_EQ(cell(grand, 0, 1), "-");
                EXPECT_EQ(cell(grand, 1, 0), "-");
                EXPECT_FALSE(enabled(grand, Editor::rowTotalsId));
                EXPECT_FALSE(enabled(grand, Editor::columnTotalsId));
                for (int n = 0; n < 3; ++n)
                    uiDriver::click(item(grand, Editor::nextLayerId));
                // Three clicks from layer 0 reach layer 3: 4 (3000 + 3010 + 3020) + 3 * 6.
                EXPECT_EQ(cell(grand, 0, 0), "36138.000");
            });
            uiDriver::click(item(totals, Editor::columnTotalsId));
        });
        uiDriver::click(item(e, Editor::rowTotalsId));
    });
}

TEST_F(MatrixEditorTest, NestedTotalsKeepSixDecimalsUnderHighPrecision) {
    // Both values and their sum, 0.375, are exact in a float, so the six decimals can be compared
    // without rounding.
    auto m = matrixOf({{0.25f, 0.125f}});
    highPrecision = true;
    run(*m, [&](Editor& e) {
        onNestedEditor([](Editor& totals) { EXPECT_EQ(cell(totals, 0, 0), "0.375000"); });
        uiDriver::click(item(e, Editor::rowTotalsId));
    });
}

} // namespace

} // namespace ombrive
