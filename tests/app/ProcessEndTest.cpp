#include "app/CMainDialog.h"
#include "app/CModelApp.h"
#include "matrix/Matrix.h"
#include "platform/ScriptedDialogs.h"
#include "platform/UiDriver.h"

#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ombrive {

namespace {

// Each case runs the program's own start-up and message loop in a child
// process and watches how that process ends.
class ProcessEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // This style starts the test binary anew for the child, so SetUp() and the lines before
        // EXPECT_EXIT run there as well.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        writeExampleArea(area);
    }
    [[noreturn]] void runProgram(std::function<void(CMainDialog&)> user) {
        // CModelApp is given no path; the study area has to be the current directory before it
        // starts.
        std::filesystem::current_path(area.path());
        ScriptedDialogs script;
        script.echoMessageBoxesToStderr(true);
        CModelApp app;
        uiDriver::whenIdle([&] { user(*app.mainDialog()); });
        // A program that does not end is a failure, not a hang.
        uiDriver::afterDelay(10000, [] { std::_Exit(99); });
        char name[] = "ombrive";
        char* argv[] = {name, nullptr};
        // Exits without returning, so the locals captured by reference above remain valid
        // throughout the run.
        std::exit(toolkitMain(1, argv));
    }
    TempDir area;
};

TEST_F(ProcessEnd, QuitEndsWithStatusZero) {
    EXPECT_EXIT(
        runProgram([](CMainDialog& d) { uiDriver::click(*d.GetDlgItem(CMainDialog::idQuit)); }),
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ProcessEnd, EsciAndCtrlQEndWithStatusZero) {
    EXPECT_EXIT(
        runProgram([](CMainDialog& d) { uiDriver::chooseMenuItem(d, CMainDialog::idQuit); }),
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(runProgram([](CMainDialog& d) { uiDriver::pressShortcut(d, "Ctrl+Q"); }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(ProcessEnd, CloseEndsWithStatusZero) {
    EXPECT_EXIT(runProgram([](CMainDialog& d) { uiDriver::closeWindow(d); }),
                ::testing::ExitedWithCode(0), "");
}

// The question comes in the program's own loop too, and "Annulla" keeps it
// running: the watchdog's 99 is the proof that nothing ended it.
TEST_F(ProcessEnd, UnsavedChangesAskBeforeTheProgramEnds) {
    EXPECT_EXIT(runProgram([](CMainDialog& d) {
                    uiDriver::click(*d.GetDlgItem(CMainDialog::idSimulate));
                    ScriptedDialogs::active()->answerMessageBox(IDNO);
                    uiDriver::pressShortcut(d, "Ctrl+Q");
                }),
                ::testing::ExitedWithCode(0), "Salvare le modifiche\\?");
    EXPECT_EXIT(runProgram([](CMainDialog& d) {
                    uiDriver::click(*d.GetDlgItem(CMainDialog::idSimulate));
                    ScriptedDialogs::active()->answerMessageBox(IDCANCEL);
                    uiDriver::closeWindow(d);
                    uiDriver::afterDelay(50, [] { std::_Exit(99); });
                }),
                ::testing::ExitedWithCode(99), "Salvare le modifiche\\?");
}

// A folder without label files starts an empty area, and says so once.
TEST_F(ProcessEnd, FolderWithoutLabelFilesIsSaidAtStartUp) {
    for (const auto& entry : std::filesystem::directory_iterator(area.path()))
        std::filesystem::remove(entry.path());
    EXPECT_EXIT(
        runProgram([](CMainDialog& d) { uiDriver::click(*d.GetDlgItem(CMainDialog::idQuit)); }),
        ::testing::ExitedWithCode(0),
        "Area di studio: Nella cartella corrente non c'è nessun file di etichette; "
        "l'area di studio è vuota. \\[style 0x30\\]");
}

// A label file whose count does not match its names is said in the same
// start-up message, naming the file, the count and the names found.
TEST_F(ProcessEnd, LabelFileCountMismatchIsSaidAtStartUp) {
    area.write("occup.dat", "4\nOperai\nImpiegati\nDirigenti e quadri\n");
    EXPECT_EXIT(
        runProgram([](CMainDialog& d) { uiDriver::click(*d.GetDlgItem(CMainDialog::idQuit)); }),
        ::testing::ExitedWithCode(0),
        "Area di studio: Il file di etichette \"occup.dat\" dichiara 4 nomi ma ne contiene 3: i "
        "nomi "
        "mancanti restano vuoti \\[style 0x30\\]");
}

TEST_F(ProcessEnd, IndexOutsideAMatrixShowsTheMessageThenEndsWithOne) {
    // Rows count from 0, so rows() is the first index outside. The brackets are escaped because
    // the text is a regular expression.
    EXPECT_EXIT(
        runProgram([](CMainDialog& d) { d.model().E.element(d.model().E.rows(), 0, 0) = 1; }),
        ::testing::ExitedWithCode(1), "Indice fuori limiti: Errore interno \\[style 0x0\\]");
}

TEST_F(ProcessEnd, IncompatibleAssignmentShowsTheStopMessageThenEndsWithOne) {
    EXPECT_EXIT(runProgram([](CMainDialog& d) { d.model().E = d.model().P; }),
                ::testing::ExitedWithCode(1),
                "Errore interno: matrix::operator =\nAssegnazione incompatibile \\[style 0x10\\]");
}

TEST_F(ProcessEnd, UnusableStudyAreaIsReportedAndEndsWithOne) {
    area.write("zone.dat", "99999999\nZ1\n");
    // Should the program start up after all, the action exits with 5 and the test fails.
    EXPECT_EXIT(runProgram([](CMainDialog&) { std::exit(5); }), ::testing::ExitedWithCode(1),
                "Errore: .*zone.dat");
}

} // namespace

} // namespace ombrive
