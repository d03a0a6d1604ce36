/*
 * Drives the matrix editor through the main dialog's matrix buttons and checks what it shows and
 * what it does to the model. The editor runs modally inside the click that opens it, so a handler
 * is queued with the script first and works the editor's controls while that click is still under
 * way. The fixture's helper collects what the handler sees into a plain record, which the tests
 * compare once the editor has closed. The number of decimals hangs on the shared flag
 * highPrecision, which must be down again after each opening. The last test goes further and
 * imports files, looking at the warning that follows.
 */
#include "tests/app/MainDialogFixture.h"

#include "base/Utf8Text.h"
#include "editor/EditorSettings.h"
#include "editor/MatrixEditor.h"
#include "io/MatrixTextFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>

namespace ombrive {

namespace {

// What the user sees in the editor a matrix button opens.
struct EditorView {
    std::string title;
    std::string cell;                     // top-left cell
    std::string rowLabel;                 // top grid row
    std::string colLabel;                 // left grid column
    std::vector<std::string> layerLabels; // stepping through every layer
    // Both defaults are the opposite of what opening C must give, so a handler that never ran
    // can't pass for a correct result there.
    bool precisionWhileOpen = false;
    bool mainEnabledWhileOpen = true;
};

class EditorFromMain : public MainDialogTest {
  protected:
    // Opens the matrix behind the button, records what is shown and closes the editor with OK. The
    // handler may write to the local `view` because the click returns only after the editor has
    // closed. The checks after the click make sure that the flag and the main window are back as
    // they were.
    EditorView open(int id) {
        EditorView view;
        script.onNextModal([&](CDialog& editor) {
            view.title = editor.GetWindowText();
            view.cell = editor.GetDlgItemText(CMatrixEditor::cellId(0, 0));
            view.rowLabel = editor.GetDlgItemText(CMatrixEditor::rowLabelId(0));
            view.colLabel = editor.GetDlgItemText(CMatrixEditor::colLabelId(0));
            view.precisionWhileOpen = highPrecision;
            view.mainEnabledWhileOpen = dialog->IsWindowEnabled();
            // A cast to a reference throws if the button opened some other dialog, which ends the
            // test instead of reading the wrong controls.
            auto& matrixEditor = dynamic_cast<CMatrixEditor&>(editor);
            // Next on the last layer leaves the shown layer as it is, and that ends the loop. With
            // three layers the labels of 0, 1 and 2 are taken, and the third click changes
            // nothing. A matrix with one layer gives one label.
            for (;;) {
                view.layerLabels.push_back(editor.GetDlgItemText(CMatrixEditor::layerLabelId));
                const std::int32_t shown = matrixEditor.layerShown();
                uiDriver::click(*editor.GetDlgItem(CMatrixEditor::nextLayerId));
                if (matrixEditor.layerShown() == shown)
                    break;
            }
            // The editor has to be closed here, or the modal loop inside the click would not
            // return.
            uiDriver::click(*editor.GetDlgItem(IDOK));
        });
        click(id);
        EXPECT_EQ(script.unexpected(), 0);
        EXPECT_FALSE(highPrecision);
        EXPECT_TRUE(dialog->IsWindowEnabled());
        return view;
    }
};

TEST_F(EditorFromMain, CShowsSixDecimalsAndEThreeAfterIt) {
    model().C.element(0, 0, 0) = 0.1f;
    model().E.element(0, 0, 0) = 0.1f;
    const EditorView c = open(131);
    EXPECT_EQ(c.title, "C");
    EXPECT_EQ(c.cell, "0.100000");
    EXPECT_TRUE(c.precisionWhileOpen);
    EXPECT_FALSE(c.mainEnabledWhileOpen);
    // E is opened after C on purpose: three decimals here show that the precision raised for C did
    // not stay on. The same 0.1 reads 0.100000 there and 0.100 here.
    const EditorView e = open(128);
    EXPECT_EQ(e.title, "E");
    EXPECT_EQ(e.cell, "0.100");
    EXPECT_FALSE(e.precisionWhileOpen);
    EXPECT_EQ(e.rowLabel, "Z1");
    EXPECT_EQ(e.colLabel, "I1");
    EXPECT_EQ(e.layerLabels, (std::vector<std::string>{""}));
}

TEST_F(EditorFromMain, ProbabilitiesHaveOneNamedLayerPerExtendedSector) {
    const EditorView pij = open(146);
    EXPECT_EQ(pij.title, "Pij");
    EXPECT_EQ(pij.rowLabel, "Z1");
    EXPECT_EQ(pij.colLabel, "Z1");
    // Stops the test on a shorter list, since positions 12, 14 and 15 are read directly below.
    ASSERT_EQ(pij.layerLabels.size(), 16u);
    EXPECT_EQ(pij.layerLabels.front(), "I1");
    EXPECT_EQ(pij.layerLabels[12], "Pubblica Amministrazione");
    EXPECT_EQ(pij.layerLabels[14], "Impiegati");
    EXPECT_EQ(pij.layerLabels[15], "Non occupati");
}

TEST_F(EditorFromMain, ResidentProbabilitiesByZoneLocationAndCategory) {
    const EditorView pijr = open(145);
    EXPECT_EQ(pijr.title, "Pij (r)");
    EXPECT_EQ(pijr.rowLabel, "Z1");
    EXPECT_EQ(pijr.colLabel, "Z1");
    EXPECT_EQ(pijr.layerLabels, (std::vector<std::string>{"Operai", "Impiegati", "Non occupati"}));
}

TEST_F(EditorFromMain, EditsGoStraightIntoTheModel) {
    script.onNextModal([&](CDialog& editor) {
        // Row and column count from 0, so this grid cell is element (1, 2) of W. The value 2.5 is
        // exact as a float, which allows the plain equality below.
        CWnd& cell = *editor.GetDlgItem(CMatrixEditor::cellId(1, 2));
        uiDriver::clearText(cell);
        uiDriver::typeText(cell, "2.5");
        uiDriver::pressKey(editor, uiDriver::Key::escape);
    });
    click(136);
    EXPECT_EQ(model().W.element(1, 2, 0), 2.5f) << "kept although the editor was cancelled";
}

// A matrix imported into Gamma or C through the editor is warned about as
// a LOAD is, when it brings non-zero pairs that no step reads.
TEST_F(EditorFromMain, ImportIntoGammaOrCWarnsAboutPairsNoStepReads) {
    struct Case {
        const char* what;
        int button;
        // Pointers to members let one loop import into either matrix and prepare the other. A pair
        // consists of the Gamma and the C value at the same cell.
        matrix ModelState::*imported;
        matrix ModelState::*other; // already non-zero at the cell
        bool unreadCell;           // else a read cell changes
    };
    const Case cases[] = {
        {"Gamma with an unread pair", 129, &ModelState::Gamma, &ModelState::C, true},
        {"C with an unread pair", 131, &ModelState::C, &ModelState::Gamma, true},
        {"Gamma changed only where read", 129, &ModelState::Gamma, &ModelState::C, false},
    };
    const SectorLayout& L = model().layout;
    // Kept as plain numbers, because L refers into the first dialog's model and the loop below
    // replaces that dialog.
    const std::int32_t ind = L.sectStart[SectorLayout::ind];
    const std::int32_t spop = L.sectStart[SectorLayout::spop];
    // If the range were empty, its start would already be the first column of the next sector, and
    // the test would use a column of the wrong kind.
    ASSERT_LT(spop, L.sectStart[SectorLayout::spop + 1]) << "the example has resident-only sectors";
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // exchange returns true on the first pass, where the fixture has already run SetUp, and
        // false on the later ones. The script is not replaced, so its list of message boxes keeps
        // growing from case to case.
        if (!std::exchange(first, false))
            SetUp(); // a new dialog, which has warned about nothing yet
        const std::int32_t column = c.unreadCell ? spop : 0;
        (model().*c.other).element(ind, column, 0) = 0.5f;
        // The file is the matrix as it stands but for the one cell.
        float& cell = (model().*c.imported).element(ind, column, 0);
        // The cell holds 0.25 only while the file is written and then gets its old value back. The
        // model can therefore show 0.25 later only if the import brought it.
        const float stored = cell;
        cell = 0.25f;
        const std::filesystem::path path = area.path() / "import.txt";
        {
            std::ofstream out(path, std::ios::binary);
            writeMatrixText(out, model().*c.imported, TextForm::matrixForm, false);
        }
        cell = stored;
        script.chooseFile(path.string(), 1);
        script.onNextModal([](CDialog& editor) {
            uiDriver::click(*editor.GetDlgItem(CMatrixEditor::loadId));
            uiDriver::click(*editor.GetDlgItem(IDOK));
        });
        // An answer is queued only where a warning is due; in the other case no box may appear.
        if (c.unreadCell)
            script.answerMessageBox(IDOK);
        // Kept as a count, which stays valid while boxes are added. It becomes an iterator only
        // after the click.
        const std::size_t before = script.messageBoxes().size();
        click(c.button);
        EXPECT_EQ(script.unexpected(), 0);
        // Checked before the boxes, because a missing warning means nothing unless the import took
        // place.
        ASSERT_EQ((model().*c.imported).element(ind, column, 0), 0.25f) << "imported";
        const auto shown = script.messageBoxes().begin() + static_cast<std::ptrdiff_t>(before);
        if (!c.unreadCell) {
            // The text is streamed only if the comparison fails, which is when there is a box to
            // read it from.
            EXPECT_EQ(shown, script.messageBoxes().end()) << shown->text;
            continue;
        }
        ASSERT_EQ(script.messageBoxes().end() - shown, 1);
        EXPECT_EQ(shown->caption, c.button == 129 ? "Gamma" : "C");
        EXPECT_EQ(shown->style, static_cast<unsigned>(MB_OK | MB_ICONEXCLAMATION));
        EXPECT_EQ(shown->text.rfind("1 coppia di coefficienti Gamma e C", 0), 0u) << shown->text;
        const std::string named =
            "colonna «" + utf8Label(model().GammaCols.labelOrEmpty(static_cast<std::size_t>(spop)));
        EXPECT_NE(shown->text.find(named), std::string::npos) << shown->text;
        // The message names Gamma first whichever matrix was imported. The imported value is 0.25
        // and the prepared one 0.5, so the two numbers change places with the button.
        EXPECT_NE(shown->text.find(c.button == 129 ? "Gamma 0.250000, C 0.500000"
                                                   : "Gamma 0.500000, C 0.250000"),
                  std::string::npos)
            << shown->text;
    }
}

} // namespace

} // namespace ombrive
