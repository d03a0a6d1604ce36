#include "tests/app/MainDialogFixture.h"

#include "editor/EditorSettings.h"
#include "editor/MatrixEditor.h"

#include <gtest/gtest.h>

namespace ombrive {

namespace {

// What the user sees in the editor a matrix button opens.
struct EditorView {
    std::string title;
    std::string cell;                     // top-left cell
    std::string rowLabel;                 // top grid row
    std::string colLabel;                 // left grid column
    std::vector<std::string> layerLabels; // stepping through every layer
    bool precisionWhileOpen = false;
    bool mainEnabledWhileOpen = true;
};

class EditorFromMain : public MainDialogTest {
  protected:
    EditorView open(int id) {
        EditorView view;
        script.onNextModal([&](CDialog& editor) {
            view.title = editor.GetWindowText();
            view.cell = editor.GetDlgItemText(CMatrixEditor::cellId(0, 0));
            view.rowLabel = editor.GetDlgItemText(CMatrixEditor::rowLabelId(0));
            view.colLabel = editor.GetDlgItemText(CMatrixEditor::colLabelId(0));
            view.precisionWhileOpen = highPrecision;
            view.mainEnabledWhileOpen = dialog->IsWindowEnabled();
            auto& matrixEditor = dynamic_cast<CMatrixEditor&>(editor);
            for (;;) {
                view.layerLabels.push_back(editor.GetDlgItemText(CMatrixEditor::layerLabelId));
                const std::int32_t shown = matrixEditor.layerShown();
                uiDriver::click(*editor.GetDlgItem(CMatrixEditor::nextLayerId));
                if (matrixEditor.layerShown() == shown)
                    break;
            }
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
        CWnd& cell = *editor.GetDlgItem(CMatrixEditor::cellId(1, 2));
        uiDriver::clearText(cell);
        uiDriver::typeText(cell, "2.5");
        uiDriver::pressKey(editor, uiDriver::Key::escape);
    });
    click(136);
    EXPECT_EQ(model().W.element(1, 2, 0), 2.5f) << "kept although the editor was cancelled";
}

} // namespace

} // namespace ombrive
