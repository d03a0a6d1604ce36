/*
 * Works the main dialog through its controls and checks the model, the boxes, the cursor and the
 * message loop behind them. Numerical results are compared with a second state read from the same
 * folder, on which the model functions are called directly. For the matrix buttons the editor is
 * replaced by a function that records its arguments, so no real editor opens. The tests of closing
 * act first and run the message loop afterwards, as the quit request waits in the queue until
 * then.
 */
#include "tests/app/MainDialogFixture.h"

#include "app/MatrixEditorLink.h"
#include "base/NumberText.h"
#include "editor/EditorSettings.h"
#include "io/StudyAreaFiles.h"
#include "model/BetaBox.h"
#include "model/ModelOperations.h"
#include "platform/CWinApp.h"
#include "resources/DialogTemplate.h"

#include <gtest/gtest.h>

namespace ombrive {

namespace {

TEST_F(MainDialogTest, StartUp) {
    EXPECT_EQ(text(CMainDialog::idBeta), "1.000000");
    EXPECT_EQ(model().beta, 1.0f);
    // Both cost boxes stay empty until a calibration of beta fills them.
    EXPECT_EQ(text(CMainDialog::idCTot), "");
    EXPECT_EQ(text(CMainDialog::idCTotCal), "");
    EXPECT_EQ(uiDriver::focusedControl(*dialog), &item(CMainDialog::idQuit));
    EXPECT_EQ(dialog->GetWindowText(), "Ombrive'");
    EXPECT_TRUE(dialog->IsWindowVisible());
    EXPECT_TRUE(dialog->bitmapButtons().empty()) << "no caption of MAIN starts with '$'";
    EXPECT_EQ(model().W.element(11, 15, 0), 1.0f);
}

struct BetaCase {
    const char* typed;
    float beta;
};

class BetaBox : public MainDialogTest, public ::testing::WithParamInterface<BetaCase> {};

TEST_P(BetaBox, FollowsTheTextAsItIsTyped) {
    typeBeta(GetParam().typed);
    EXPECT_EQ(model().beta, GetParam().beta) << "typed '" << GetParam().typed << "'";
    // The box keeps the text as typed: "2,5" gives 2.5 to the model but is not rewritten as
    // 2.500000.
    EXPECT_EQ(text(CMainDialog::idBeta), GetParam().typed);
}

// The values cover a decimal point or comma, exponents, and spaces around the number. "1,5E-2" is
// 1.5 times 0.01, so 0.015.
INSTANTIATE_TEST_SUITE_P(Texts, BetaBox,
                         ::testing::Values(BetaCase{"0.25", 0.25f}, BetaCase{"2,5", 2.5f},
                                           BetaCase{"0,12", 0.12f}, BetaCase{"12,5", 12.5f},
                                           BetaCase{"1e-3", 0.001f}, BetaCase{"1,5E-2", 0.015f},
                                           BetaCase{"  -1.5 ", -1.5f}));

class RefusedBetaBox : public MainDialogTest, public ::testing::WithParamInterface<const char*> {};

// Text that is not one number whole: beta keeps what it was before the
// typing (not what a prefix of the text gave on the way), and leaving the
// box says so and shows beta again.
TEST_P(RefusedBetaBox, KeepsBetaAndSaysSoOnLeaving) {
    // Queued before the typing although the box is due only on leaving; the check after the typing
    // proves that it was not used too early.
    script.answerMessageBox(IDOK);
    typeBeta(GetParam());
    EXPECT_TRUE(script.messageBoxes().empty()) << "nothing said while typing";
    // Moving the focus away is what makes the dialog judge the text as a whole.
    uiDriver::focus(item(CMainDialog::idCTot));
    // "2,5x" passes through 2 and 2.5 on the way, yet beta must return to the 1 it had before the
    // typing began.
    EXPECT_EQ(model().beta, 1.0f) << GetParam();
    EXPECT_EQ(text(CMainDialog::idBeta), "1.000000");
    ASSERT_EQ(script.messageBoxes().size(), 1u);
    const auto& box = script.messageBoxes().front();
    EXPECT_TRUE(box.text.find("non è un numero") != std::string::npos ||
                box.text.find("Manca il numero") != std::string::npos)
        << box.text;
    EXPECT_NE(box.text.find("Beta resta 1.000000."), std::string::npos) << box.text;
    EXPECT_EQ(box.style, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(dialog->GetWindowText(), "Ombrive'") << "nothing changed";
}

// Covers no text at all, letters only, a number with something after it, and numbers with two
// separators.
INSTANTIATE_TEST_SUITE_P(Texts, RefusedBetaBox,
                         ::testing::Values("", "abc", "  -1.5xyz", "2,5x", "1.234,5", "0,1,2"));

TEST_F(MainDialogTest, BetaIsReadOnEveryKeystroke) {
    uiDriver::clearText(item(CMainDialog::idBeta));
    std::vector<float> seen;
    for (char c : std::string("0.25")) {
        uiDriver::typeText(item(CMainDialog::idBeta), std::string(1, c));
        seen.push_back(model().beta);
    }
    // After each key the text so far is read: "0" and "0." both give 0, then "0.2" and "0.25". A
    // point with no digits after it is accepted on the way.
    EXPECT_EQ(seen, (std::vector<float>{0.0f, 0.0f, 0.2f, 0.25f}));
}

TEST_F(MainDialogTest, FocusChangesReadTheBoxToo) {
    // Sets beta behind the box's back while the text still says 1.000000. It has to be set again
    // before the second focus change, since the first has already put it back to 1.
    model().beta = 7.0f;
    uiDriver::focus(item(CMainDialog::idBeta));
    EXPECT_EQ(model().beta, 1.0f) << "gaining the focus re-reads the text";
    model().beta = 7.0f;
    uiDriver::focus(item(CMainDialog::idCTot));
    EXPECT_EQ(model().beta, 1.0f) << "losing it as well";
}

TEST_F(MainDialogTest, BetaCalibrationShowsThreeDecimalsAndKeepsThem) {
    fillFlowsAndCosts(model());
    // Read from the same folder and given the same flows and costs, so the calibration called
    // directly must agree with the one behind the button.
    ModelState reference(readStudyArea(area.path()));
    fillFlowsAndCosts(reference);
    const BetaCalibration expected = calibrateBeta(reference);
    ASSERT_NE(formatFixed(expected.beta, 3), formatFixed(expected.beta, 6).substr(0, 5) + "000")
        << "the case must have more than three decimals to show the rounding";

    click(CMainDialog::idCalibrateBeta);
    EXPECT_EQ(text(CMainDialog::idBeta), formatFixed(expected.beta, 3));
    EXPECT_EQ(text(CMainDialog::idCTot), formatFixed(expected.cTot, 3));
    EXPECT_EQ(text(CMainDialog::idCTotCal), formatFixed(expected.cTotCal, 3));
    // The calibrated beta is shown with three decimals and then read back from the box, so the
    // model keeps the rounded value: 0.123456 would be shown as 0.123 and continue as 0.123.
    EXPECT_EQ(model().beta, static_cast<float>(parseLeadingNumber(formatFixed(expected.beta, 3))));
    EXPECT_TRUE(sameElements(model().Oi, reference.Oi));
    EXPECT_TRUE(sameElements(model().Dj, reference.Dj));
    // Exactly one change to the wait cursor and one back; a third entry would fail as well.
    EXPECT_EQ(script.cursorChanges(),
              (std::vector<StandardCursor>{StandardCursor::wait, StandardCursor::arrow}));
}

// Pairs a button with the model function it has to match, so the test body need not know which of
// them it is running.
struct RunCase {
    const char* name;
    int id;
    void (*operation)(ModelState&);
};

class ModelRuns : public MainDialogTest, public ::testing::WithParamInterface<RunCase> {};

// Fills the inputs with small repeating patterns, so that a run has something to work on and gives
// the same result each time. It must be applied alike to the dialog's state and to the reference.
void fillInputs(ModelState& s) {
    fillFlowsAndCosts(s);
    for (std::int32_t i = 0; i < s.E.rows(); ++i)
        for (std::int32_t j = 0; j < s.E.cols(); ++j)
            s.E.element(i, j, 0) = static_cast<float>((i + 2 * j) % 5);
    for (std::int32_t i = 0; i < s.T.rows(); ++i)
        s.T.element(i, 0, 0) = static_cast<float>(10 + i);
    // One coefficient per row, one column to the right of the row's own number. The remainder
    // keeps the index inside the matrix: with 16 columns, row 15 wraps round to column 0.
    for (std::int32_t i = 0; i < s.Gamma.rows(); ++i)
        s.Gamma.element(i, (i + 1) % s.Gamma.cols(), 0) = 0.25f;
}

TEST_P(ModelRuns, RunUnderTheWaitCursorOnTheDialogsState) {
    fillInputs(model());
    ModelState reference(readStudyArea(area.path()));
    fillInputs(reference);
    GetParam().operation(reference);

    click(GetParam().id);
    // Compared bit by bit, so the button must perform the same arithmetic as the direct call and
    // not just come close.
    EXPECT_TRUE(sameElements(model().E, reference.E));
    EXPECT_TRUE(sameElements(model().P, reference.P));
    EXPECT_TRUE(sameElements(model().W, reference.W));
    EXPECT_TRUE(sameElements(model().Pij, reference.Pij));
    EXPECT_TRUE(sameElements(model().Esim, reference.Esim));
    EXPECT_EQ(script.cursorChanges(),
              (std::vector<StandardCursor>{StandardCursor::wait, StandardCursor::arrow}));
    EXPECT_EQ(GetCursor(), StandardCursor::arrow);
    EXPECT_EQ(text(CMainDialog::idBeta), "1.000000") << "shows nothing";
}

// The last argument takes the test names from the cases. They may contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Buttons, ModelRuns,
                         ::testing::Values(RunCase{"Simula", CMainDialog::idSimulate, simulate},
                                           RunCase{"CalibW", CMainDialog::idCalibrateW,
                                                   calibrateW}),
                         [](const auto& param) { return std::string(param.param.name); });

// Keeps the arguments as pointers, because the tests ask whether the very objects of the model
// were passed and not equal copies. The precision flag is stored at the moment of the call, as it
// is lowered once the opener returns.
struct EditorCall {
    CWnd* parent;
    const matrix* shown;
    const LabelArray* rows;
    const LabelArray* cols;
    const LabelArray* layers;
    std::string title;
    bool precision;
};

class MatrixButtons : public MainDialogTest {
  protected:
    void SetUp() override {
        MainDialogTest::SetUp();
        setMatrixEditorOpener([this](CWnd* parent, matrix* m, const LabelArray* r,
                                     const LabelArray* c, const LabelArray* l,
                                     const std::string& title) {
            calls.push_back({parent, m, r, c, l, title, highPrecision});
        });
    }
    // The opener captures this fixture, so it has to be taken out before the fixture is destroyed.
    // Otherwise a later click would call into a dead object.
    void TearDown() override { setMatrixEditorOpener({}); }

    std::vector<EditorCall> calls;
};

TEST_F(MatrixButtons, EachOpensItsMatrixWithItsNamesAndTitle) {
    ModelState& s = model();
    const std::vector<std::tuple<int, const matrix*, const LabelArray*, const LabelArray*,
                                 const LabelArray*, std::string>>
        table = {
            {128, &s.E, &s.ERows, &s.ECols, &s.oneLayerLabels, "E"},
            {129, &s.Gamma, &s.GammaRows, &s.GammaCols, &s.oneLayerLabels, "Gamma"},
            {131, &s.C, &s.CRows, &s.CCols, &s.oneLayerLabels, "C"},
            {133, &s.P, &s.PRows, &s.PCols, &s.oneLayerLabels, "P"},
            {134, &s.D, &s.DRows, &s.DCols, &s.oneLayerLabels, "D"},
            {135, &s.T, &s.TRows, &s.TCols, &s.oneLayerLabels, "T"},
            {136, &s.W, &s.WRows, &s.WCols, &s.oneLayerLabels, "W"},
            {137, &s.Cij, &s.CijRows, &s.CijCols, &s.oneLayerLabels, "Cij"},
            {138, &s.Delta, &s.DeltaRows, &s.DeltaCols, &s.oneLayerLabels, "Delta"},
            {139, &s.Tfr, &s.TfrRows, &s.TfrCols, &s.oneLayerLabels, "Tfr"},
            {140, &s.Fij, &s.FijRows, &s.FijCols, &s.oneLayerLabels, "Fij"},
            {141, &s.Oi, &s.OiRows, &s.OiCols, &s.oneLayerLabels, "Oi"},
            {142, &s.Dj, &s.DjRows, &s.DjCols, &s.oneLayerLabels, "Dj"},
            {145, &s.PijR, &s.PRows, &s.ERows, &s.PCols, "Pij (r)"},
            {146, &s.Pij, &s.ERows, &s.ERows, &s.WCols, "Pij"},
        };
    for (const auto& [id, m, rows, cols, layers, title] : table) {
        // Emptied for each button, so that the count below belongs to this click alone.
        calls.clear();
        click(id);
        ASSERT_EQ(calls.size(), 1u) << id;
        const EditorCall& call = calls.front();
        EXPECT_EQ(call.parent, dialog.get()) << id;
        EXPECT_EQ(call.shown, m) << id;
        EXPECT_EQ(call.rows, rows) << id;
        EXPECT_EQ(call.cols, cols) << id;
        EXPECT_EQ(call.layers, layers) << id;
        EXPECT_EQ(call.title, title) << id;
        // The flag was recorded while the opener ran, and the next check reads it after the opener
        // returned. Together they show that it is raised for C alone and only while its editor is
        // open.
        EXPECT_EQ(call.precision, id == 131) << "six decimals only for C, id " << id;
        EXPECT_FALSE(highPrecision) << "lowered once the editor has closed, id " << id;
    }
}

TEST_F(MatrixButtons, LabelsAndStaticTextsOpenNothing) {
    click(110);
    // Several controls can share this id, and a lookup by id returns only one, so the children are
    // walked one after the other.
    for (CWnd* child = dialog->GetTopWindow(); child; child = child->GetNextWindow())
        if (child->GetDlgCtrlID() == unaddressedControlId)
            uiDriver::click(*child);
    EXPECT_TRUE(calls.empty());
}

// Adds nothing of its own; it only gives the tests an application object whose message loop they
// can run.
class QuitLoop : public CWinApp {};

TEST_F(MainDialogTest, QuitHidesTheWindowAndEndsTheLoopWithZero) {
    QuitLoop loop;
    click(CMainDialog::idQuit);
    EXPECT_FALSE(dialog->IsWindowVisible());
    // The click has already posted the quit request, so the loop finds it waiting and ends at once
    // with its code. If nothing had been posted, it would not return.
    EXPECT_EQ(uiDriver::runMessageLoop(loop), 0);
    EXPECT_EQ(script.messageBoxes().size(), 0u) << "nothing is asked";
}

TEST_F(MainDialogTest, CloseEndsTheProgramAsQuitDoes) {
    QuitLoop loop;
    uiDriver::closeWindow(*dialog);
    EXPECT_FALSE(dialog->IsWindowVisible());
    EXPECT_EQ(uiDriver::runMessageLoop(loop), 0);
}

TEST_F(MainDialogTest, EnterAndEscapeDoNothing) {
    QuitLoop loop;
    // The keys are tried from the Beta box, the Quit button and a matrix button, because the
    // control that has the focus can change what Enter does.
    for (CWnd* target : {&item(CMainDialog::idBeta), &item(CMainDialog::idQuit), &item(128)}) {
        uiDriver::focus(*target);
        uiDriver::pressKey(*dialog, uiDriver::Key::enter);
        uiDriver::pressKey(*dialog, uiDriver::Key::escape);
    }
    EXPECT_TRUE(dialog->IsWindowVisible());
    // Had either key posted a quit, the loop would end with 0 before 7.
    PostQuitMessage(7);
    EXPECT_EQ(uiDriver::runMessageLoop(loop), 7);
}

} // namespace

} // namespace ombrive
