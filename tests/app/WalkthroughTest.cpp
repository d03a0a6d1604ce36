// The README's five minutes with the sample, done through the real windows:
// every value the walkthrough tells the reader to look for is what they see.
#include "app/CMainDialog.h"
#include "editor/MatrixEditor.h"
#include "platform/ScriptedDialogs.h"
#include "platform/UiDriver.h"

#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace ombrive {

namespace {

struct Cell {
    int gridRow, gridCol;
    std::string rowLabel, colLabel, text;
};

class SampleWalkthrough : public ::testing::Test {
  protected:
    void SetUp() override {
        copySampleArea(OMBRIVE_SAMPLE_DIR, area.path());
        dialog = std::make_unique<CMainDialog>(area.path());
        uiDriver::processEvents();
    }

    void click(int id) { uiDriver::click(*dialog->GetDlgItem(id)); }
    std::string text(int id) { return dialog->GetDlgItemText(id); }

    // Opens the editor of a matrix button, lets look() read it, closes it
    // with "OK".
    void inEditor(int button, const std::function<void(CDialog&)>& look) {
        script.onNextModal([&](CDialog& editor) {
            look(editor);
            uiDriver::click(*editor.GetDlgItem(IDOK));
        });
        click(button);
        EXPECT_EQ(script.unexpected(), 0);
    }

    static void expectCell(CDialog& editor, const Cell& c) {
        EXPECT_EQ(editor.GetDlgItemText(CMatrixEditor::rowLabelId(c.gridRow)), c.rowLabel);
        EXPECT_EQ(editor.GetDlgItemText(CMatrixEditor::colLabelId(c.gridCol)), c.colLabel);
        EXPECT_EQ(editor.GetDlgItemText(CMatrixEditor::cellId(c.gridRow, c.gridCol)), c.text)
            << c.rowLabel << " / " << c.colLabel;
    }

    // E's first cell, then, scrolled right to the end, its public administration.
    void expectFirstRowOfE(const std::string& manufacturing, const std::string& publicJobs) {
        inEditor(128, [&](CDialog& e) {
            EXPECT_EQ(e.GetWindowText(), "E");
            expectCell(e, {0, 0, "Civitavecchia", "Industria manifatturiera", manufacturing});
            CWnd& bar = *e.GetDlgItem(CMatrixEditor::horizontalBarId);
            uiDriver::scroll(bar, uiDriver::ScrollAction::toEnd);
            expectCell(e, {0, 4, "Civitavecchia", "Pubblica Amministrazione", publicJobs});
        });
    }

    TempDir area;
    ScriptedDialogs script;
    std::unique_ptr<CMainDialog> dialog;
};

TEST_F(SampleWalkthrough, EveryStepShowsWhatTheReadmeSays) {
    // 1. The program starts.
    EXPECT_EQ(dialog->GetWindowText(), "Ombrive'");
    EXPECT_EQ(text(CMainDialog::idBeta), "1.000000");

    // 2. LOAD sample.OMB.
    const std::string sample = (area.path() / "sample.OMB").string();
    script.chooseFile(sample);
    click(CMainDialog::idLoad);
    EXPECT_EQ(dialog->GetWindowText(), "Ombrive' - " + sample);
    EXPECT_EQ(text(CMainDialog::idBeta), "0.150000");

    // 3. The observed jobs.
    expectFirstRowOfE("3714.000", "2639.000");

    // 4. Simula, and the model's jobs.
    click(CMainDialog::idSimulate);
    expectFirstRowOfE("3716.860", "2510.891");

    // 5. Prob (ijg), stepped to retail.
    inEditor(146, [&](CDialog& pij) {
        EXPECT_EQ(pij.GetWindowText(), "Pij");
        for (int n = 0; n < 8; ++n)
            uiDriver::click(*pij.GetDlgItem(CMatrixEditor::nextLayerId));
        EXPECT_EQ(pij.GetDlgItemText(CMatrixEditor::layerLabelId), "Commercio al dettaglio");
        expectCell(pij, {0, 0, "Civitavecchia", "Civitavecchia", "0.915"});
        expectCell(pij, {3, 3, "Allumiere", "Allumiere", "0.374"});
        expectCell(pij, {3, 0, "Allumiere", "Civitavecchia", "0.265"});
    });

    // 6. Calib. Beta until it settles.
    std::vector<std::string> shown;
    for (int press = 0; press < 5; ++press) {
        click(CMainDialog::idCalibrateBeta);
        shown.push_back(text(CMainDialog::idBeta));
        EXPECT_EQ(text(CMainDialog::idCTot), "381140.250");
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"0.112", "0.100", "0.098", "0.097", "0.097"}));
    const double observed = std::stod(text(CMainDialog::idCTot));
    const double modelled = std::stod(text(CMainDialog::idCTotCal));
    EXPECT_NEAR(modelled / observed, 1.0, 0.005);

    // 7. Simula a few times: each press moves the jobs less.
    const matrix& E = dialog->model().E;
    matrix before(E.rows(), E.cols(), 1);
    float lastChange = INFINITY;
    for (int press = 0; press < 4; ++press) {
        before = E;
        click(CMainDialog::idSimulate);
        float change = 0.0f;
        for (std::size_t n = 0; n < E.layerSize(); ++n)
            change = std::max(change, std::fabs(E.layerData(0)[n] - before.layerData(0)[n]));
        EXPECT_LT(change, lastChange) << "press " << press + 1;
        lastChange = change;
    }

    // 8. SAVE under a new name.
    const std::string saved = (area.path() / "prova.OMB").string();
    script.chooseFile(saved);
    click(CMainDialog::idSave);
    EXPECT_EQ(script.messageBoxes().size(), 0u);
    EXPECT_EQ(dialog->GetWindowText(), "Ombrive' - " + saved);
    EXPECT_EQ(std::filesystem::file_size(saved), std::filesystem::file_size(sample));
    EXPECT_EQ(script.unexpected(), 0);
}

} // namespace

} // namespace ombrive
