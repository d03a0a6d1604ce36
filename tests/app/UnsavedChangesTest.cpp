/*
 * Drives the main dialog with scripted answers to check when it asks about unsaved changes and
 * what each reply leads to. A test changes the model or the beta, queues replies for the boxes to
 * come, then clicks; the replies go first because the boxes open during the click. Results are
 * read from the title, where a leading '*' marks unsaved changes, from the script's record of
 * boxes, and from ended().
 */
#include "tests/app/MainDialogFixture.h"

#include "app/MatrixEditorLink.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "matrix/Matrix.h"
#include "platform/CWinApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace ombrive {

namespace {

class QuitLoop : public CWinApp {};

class UnsavedChanges : public MainDialogTest {
  protected:
    // True when the program ended as Quit ends it; false when it goes on.
    bool ended() {
        QuitLoop loop;
        // While the window is shown, 7 is posted as a marker: getting 7 back means no other quit
        // request came first, so the program goes on. With the window gone nothing is posted, and
        // the loop must return the 0 of a request already made.
        if (dialog->IsWindowVisible()) {
            PostQuitMessage(7);
            return uiDriver::runMessageLoop(loop) != 7;
        }
        return uiDriver::runMessageLoop(loop) == 0;
    }
    std::string pathIn(const std::string& name) const { return (files.path() / name).string(); }
    TempDir files;
};

// How the user asks to end the program.
struct Ending {
    const char* name;
    // Takes the dialog as an argument because the table is built before any test has made one.
    std::function<void(CMainDialog&)> ask;
};

const Ending endings[] = {
    {"QuitButton", [](CMainDialog& d) { uiDriver::click(*d.GetDlgItem(CMainDialog::idQuit)); }},
    {"CtrlQ", [](CMainDialog& d) { uiDriver::pressShortcut(d, "Ctrl+Q"); }},
    {"CloseBox", [](CMainDialog& d) { uiDriver::closeWindow(d); }},
};

// The fixture already brings a gtest Test base, so only the parameter interface is added;
// TestWithParam would bring a second one.
class EveryEnding : public UnsavedChanges, public ::testing::WithParamInterface<Ending> {};

TEST_P(EveryEnding, AsksAndCancelKeepsTheProgramAndItsState) {
    click(CMainDialog::idSimulate);
    const std::vector<float> e(model().E.data(), model().E.data() + model().E.size());
    EXPECT_EQ(dialog->GetWindowText(), "*Ombrive'");
    script.answerMessageBox(IDCANCEL);
    GetParam().ask(*dialog);
    ASSERT_EQ(script.messageBoxes().size(), 1u);
    const auto& box = script.messageBoxes()[0];
    EXPECT_NE(box.text.find("Salvare le modifiche?"), std::string::npos) << box.text;
    EXPECT_EQ(box.style, MB_SAVECHANGES | MB_ICONQUESTION);
    EXPECT_EQ(box.owner, dialog.get());
    EXPECT_FALSE(ended());
    EXPECT_TRUE(std::equal(e.begin(), e.end(), model().E.data()));
    EXPECT_EQ(dialog->GetWindowText(), "*Ombrive'");
}

TEST_P(EveryEnding, DontSaveEndsWithoutWriting) {
    click(CMainDialog::idCalibrateW);
    script.answerMessageBox(IDNO);
    GetParam().ask(*dialog);
    EXPECT_TRUE(ended());
    EXPECT_TRUE(script.fileDialogs().empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, EveryEnding, ::testing::ValuesIn(endings),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(UnsavedChanges, SaveWritesTheStateThenEnds) {
    typeBeta("0,25");
    click(CMainDialog::idSimulate);
    script.answerMessageBox(IDYES);
    script.chooseFile(pathIn("fine"));
    click(CMainDialog::idQuit);
    EXPECT_TRUE(ended());
    // The state is laid out from the same label files, then filled from the file. The name chosen
    // was "fine" and the file read is "fine.OMB", so the save must have added the extension.
    ModelState written(readStudyArea(area.path()));
    ASSERT_TRUE(loadStateLikeDesktop(written, pathIn("fine.OMB")));
    EXPECT_EQ(written.beta, 0.25f);
    EXPECT_TRUE(sameElements(written.E, model().E));
}

// A save that does not happen (cancelled, or refused) loses nothing either.
TEST_F(UnsavedChanges, SaveCancelledOrFailedKeepsTheProgram) {
    click(CMainDialog::idSimulate);
    script.answerMessageBox(IDYES);
    script.cancelFileDialog();
    click(CMainDialog::idQuit);
    EXPECT_FALSE(ended());
    script.answerMessageBox(IDYES);
    // No file can be created under /proc, so this save gets past the file dialog and fails in the
    // writing.
    script.chooseFile("/proc/ombrive-prova.OMB");
    script.answerMessageBox(IDOK); // the write error
    click(CMainDialog::idQuit);
    EXPECT_FALSE(ended());
    EXPECT_EQ(dialog->GetWindowText(), "*Ombrive'");
}

TEST_F(UnsavedChanges, NothingIsAskedWhenNothingChanged) {
    // Beta typed back to what it was, an editor opened and closed unchanged.
    typeBeta("2");
    // The dialog starts with beta 1, so this brings the old value back: the mark depends on the
    // value, not on typing having happened.
    typeBeta("1");
    setMatrixEditorOpener([](CWnd*, matrix*, const LabelArray*, const LabelArray*,
                             const LabelArray*, const std::string&) {});
    click(128);
    setMatrixEditorOpener({});
    EXPECT_EQ(dialog->GetWindowText(), "Ombrive'");
    click(CMainDialog::idQuit);
    EXPECT_TRUE(ended());
    EXPECT_TRUE(script.messageBoxes().empty());
}

// What marks the state as changed: each kind of step, and an editor that
// changed its matrix; SAVE and LOAD take the mark away.
TEST_F(UnsavedChanges, TheTitleMarksEveryChangeUntilSaveOrLoad) {
    setMatrixEditorOpener([](CWnd*, matrix* m, const LabelArray*, const LabelArray*,
                             const LabelArray*, const std::string&) { m->element(0, 0, 0) += 1; });
    click(131); // "C"
    setMatrixEditorOpener({});
    EXPECT_EQ(dialog->GetWindowText(), "*Ombrive'") << "an edit in the editor";
    script.chooseFile(pathIn("uno.OMB"));
    click(CMainDialog::idSave);
    EXPECT_EQ(dialog->GetWindowText(), "Ombrive' - " + pathIn("uno.OMB"));
    // Each pass loads the saved file again, so that every step starts from an unmarked title. From
    // the second pass on, the step before has left changes when LOAD is clicked, and IDNO is there
    // to drop them.
    for (const int step : {int(CMainDialog::idSimulate), int(CMainDialog::idCalibrateBeta),
                           int(CMainDialog::idCalibrateW)}) {
        script.answerMessageBox(IDNO);
        script.chooseFile(pathIn("uno.OMB"));
        click(CMainDialog::idLoad);
        ASSERT_EQ(dialog->GetWindowText(), "Ombrive' - " + pathIn("uno.OMB")) << step;
        click(step);
        EXPECT_EQ(dialog->GetWindowText(), "*Ombrive' - " + pathIn("uno.OMB")) << step;
    }
}

// The desktop completes a name without extension as the batch tool does,
// also in a folder whose own name holds a '.'.
TEST_F(UnsavedChanges, LoadOfANameWithoutExtensionFindsTheStateFile) {
    // The chosen path ends in "area.2024/sample": a search for the last '.' in the whole path
    // would find the folder's and take the name as having an extension.
    const std::filesystem::path folder = files.path() / "area.2024";
    std::filesystem::create_directory(folder);
    ModelState saved(readStudyArea(area.path()));
    saved.beta = 0.5f;
    ASSERT_TRUE(saveStateLikeDesktop(saved, (folder / "sample.OMB").string()));
    script.chooseFile((folder / "sample").string());
    click(CMainDialog::idLoad);
    EXPECT_TRUE(script.messageBoxes().empty());
    EXPECT_EQ(model().beta, 0.5f);
    EXPECT_EQ(model().stateFileName, (folder / "sample.OMB").string());
}

} // namespace

} // namespace ombrive
