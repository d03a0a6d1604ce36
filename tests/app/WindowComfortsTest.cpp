/*
 * Checks what the main window offers around the model itself: status bar, recent files, remembered
 * placement, dropped files, help, icon and label alignment, and the wording of the start-up
 * warnings. The dialog tests act through uiDriver or click() and read back either the window or
 * model(). State files are made by stateFile() with a beta of their own, so the beta in the model
 * tells which file was loaded. Where something must last from one run to the next, the dialog is
 * destroyed and made again on the same area.
 */
#include "tests/app/MainDialogFixture.h"

#include "app/CDiagnosticsWindow.h"
#include "app/CModelApp.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "resources/MainMenuIds.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ombrive {

namespace {

class WindowComforts : public MainDialogTest {
  protected:
    std::string pathIn(const std::string& name) const { return (files.path() / name).string(); }
    // A state file of this area with the given beta.
    std::string stateFile(const std::string& name, float beta) {
        // The state takes its sizes from the area the dialog has open, so that the dialog can load
        // the file. The betas used, such as 0.25 and 0.125, are exact in a float and can be
        // compared with EXPECT_EQ.
        ModelState s(readStudyArea(area.path()));
        s.beta = beta;
        const std::string path = pathIn(name);
        EXPECT_TRUE(saveStateLikeDesktop(s, path));
        return path;
    }
    TempDir files;
};

TEST_F(WindowComforts, StatusBarShowsTheAreaBetaTheLastStepAndTheMark) {
    const std::string folder = area.path().filename().string();
    EXPECT_EQ(dialog->GetStatusText(), folder + ": 10 zone, 12 luoghi, " +
                                           std::to_string(model().layout.nSect) +
                                           " settori | beta 1.000000");

    typeBeta("0,5");
    // "non salvato" has 11 characters, so this compares the end of the text; a status text shorter
    // than that would make substr throw.
    EXPECT_EQ(dialog->GetStatusText().substr(dialog->GetStatusText().size() - 11), "non salvato");
    click(CMainDialog::idSimulate);
    const std::string after = dialog->GetStatusText();
    // The text between "Simula " and " s" is left unchecked; only what stands around it is fixed.
    EXPECT_NE(after.find("| beta 0.500000 | Simula "), std::string::npos) << after;
    EXPECT_NE(after.find(" s | non salvato"), std::string::npos) << after;

    script.chooseFile(pathIn("area.OMB"));
    click(CMainDialog::idSave);
    EXPECT_EQ(dialog->GetStatusText().find("non salvato"), std::string::npos);
}

TEST_F(WindowComforts, RecentFilesNewestFirstAndEachLoadsItsFile) {
    const std::string a = stateFile("a.OMB", 0.25f);
    const std::string b = stateFile("b.OMB", 0.75f);
    for (const std::string& path : {a, b}) {
        script.chooseFile(path);
        click(CMainDialog::idLoad);
    }
    script.chooseFile(a);
    script.answerMessageBox(IDYES); // replace it
    click(CMainDialog::idSave);     // a again: to the top, once
    const MenuTemplate menu = uiDriver::shownMenu(*dialog);
    std::vector<std::pair<int, std::string>> recent;
    // Entries of the recent list have ids from idFirstRecentFile upwards; the filter leaves out
    // the other items of the first menu.
    for (const MenuItemTemplate& item : menu.popups[0].items)
        if (item.id >= mainMenu::idFirstRecentFile)
            recent.emplace_back(item.id, item.text);
    // Loading a, then b, gives b, a; saving a moves it up instead of adding it twice, so the list
    // is a, b. The number after '&' is the place in the list, counted from 1.
    EXPECT_EQ(recent, (std::vector<std::pair<int, std::string>>{
                          {mainMenu::idFirstRecentFile, "&1 " + a},
                          {mainMenu::idFirstRecentFile + 1, "&2 " + b}}));
    EXPECT_EQ(menu.findItem(mainMenu::idRecentFiles), nullptr)
        << "the placeholder goes while there are files";

    // The second entry is b. Choosing it also moves it to the top, which is why the new window
    // below shows it as "&1".
    uiDriver::chooseMenuItem(*dialog, mainMenu::idFirstRecentFile + 1);
    EXPECT_EQ(model().beta, 0.75f);
    EXPECT_EQ(model().stateFileName, b);

    // A new window of the same user sees the same list.
    dialog.reset();
    dialog = std::make_unique<CMainDialog>(area.path());
    uiDriver::processEvents();
    EXPECT_TRUE(uiDriver::menuItemEnabled(*dialog, mainMenu::idFirstRecentFile + 1));
    const MenuTemplate shown = uiDriver::shownMenu(*dialog);
    ASSERT_NE(shown.findItem(mainMenu::idFirstRecentFile), nullptr);
    EXPECT_EQ(shown.findItem(mainMenu::idFirstRecentFile)->text, "&1 " + b);
}

TEST_F(WindowComforts, WindowPlacementIsRememberedFromOneRunToTheNext) {
    uiDriver::moveWindow(*dialog, 123, 77);
    // The place is read back instead of being taken as 123, 77, so the test compares two readings
    // of the same kind.
    const uiDriver::PixelRect moved = uiDriver::screenRect(*dialog);
    click(CMainDialog::idQuit);
    dialog.reset();
    dialog = std::make_unique<CMainDialog>(area.path());
    uiDriver::processEvents();
    const uiDriver::PixelRect again = uiDriver::screenRect(*dialog);
    EXPECT_EQ(again.x, moved.x);
    EXPECT_EQ(again.y, moved.y);
    EXPECT_EQ(again.width, moved.width);
}

TEST_F(WindowComforts, DroppedStateFileIsLoadedAndOtherFilesAreRefused) {
    const std::string file = stateFile("trascinato.OMB", 0.125f);
    uiDriver::dropFiles(*dialog, {file});
    EXPECT_EQ(model().beta, 0.125f);
    EXPECT_EQ(dialog->GetWindowText(), "Ombrive' - " + file);
    EXPECT_TRUE(script.fileDialogs().empty());

    files.write("E.txt", "1 1 1\n");
    script.answerMessageBox(IDOK);
    // Nothing has changed since the state file was loaded, so the one box expected is the refusal.
    // It must mention the editor, and the beta of the earlier drop must stay.
    uiDriver::dropFiles(*dialog, {pathIn("E.txt")});
    ASSERT_EQ(script.messageBoxes().size(), 1u);
    EXPECT_NE(script.messageBoxes()[0].text.find("editor"), std::string::npos);
    EXPECT_EQ(model().beta, 0.125f);
}

TEST_F(WindowComforts, HelpOpensTheDesktopGuide) {
    uiDriver::pressShortcut(*dialog, "F1");
    ASSERT_EQ(script.openedDocuments().size(), 1u)
        << "no message: "
        << (script.messageBoxes().empty() ? std::string() : script.messageBoxes()[0].text);
    const std::filesystem::path page = script.openedDocuments()[0];
    EXPECT_EQ(page.filename(), "desktop.md");
    EXPECT_TRUE(std::filesystem::is_regular_file(page));
}

TEST_F(WindowComforts, IconAndNoMaximiseOnWindowsThatCannotGrow) {
    EXPECT_TRUE(uiDriver::hasWindowIcon(*dialog));
    EXPECT_FALSE(uiDriver::isResizable(*dialog));
    EXPECT_FALSE(uiDriver::canMaximize(*dialog));
}

// The labels "Beta:", "cTot:" and "cTot (cal):" read on their boxes' lines.
TEST_F(WindowComforts, BoxLabelsAreCentredOnTheirBoxes) {
    std::vector<CWnd*> labels;
    for (CWnd* child = dialog->GetTopWindow(); child; child = child->GetNextWindow()) {
        const std::string text = child->GetWindowText();
        if (text == "Beta:" || text == "cTot:" || text == "cTot (cal):")
            labels.push_back(child);
    }
    ASSERT_EQ(labels.size(), 3u);
    const int boxes[] = {CMainDialog::idBeta, CMainDialog::idCTot, CMainDialog::idCTotCal};
    // Labels and boxes are paired by position, so the walk over the child windows must meet the
    // labels in the order of boxes[].
    for (std::size_t n = 0; n < 3; ++n) {
        const uiDriver::PixelRect label = uiDriver::geometry(*labels[n]);
        const uiDriver::PixelRect box = uiDriver::geometry(item(boxes[n]));
        EXPECT_EQ(label.y, box.y) << labels[n]->GetWindowText();
        EXPECT_EQ(label.height, box.height) << labels[n]->GetWindowText();
        // The text itself is centred: its ink lies as far from the top as from the bottom.
        const uiDriver::Picture p = uiDriver::picture(*labels[n]);
        // These starting values mean "no ink yet": if no pixel differs from the background, top
        // stays above bottom and the ASSERT_LE below stops the test.
        int top = p.height, bottom = -1;
        const std::uint32_t background = p.pixels.front();
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (p.pixels[static_cast<std::size_t>(y * p.width + x)] != background) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_LE(top, bottom) << "the label draws its text";
        // Compares the empty rows above and below the ink. With a height of 20 and ink in rows 5
        // to 13 there are 5 above and 20 - 1 - 13 = 6 below, a difference of 1, within the 3
        // allowed.
        EXPECT_LE(std::abs(top - (p.height - 1 - bottom)), 3) << labels[n]->GetWindowText();
    }
}

TEST(StartUpWarnings, SayEveryFaultOfTheLabelFilesInOneMessage) {
    // With label files found and no errors there is no text at all. An empty folder name is worded
    // as the current folder, a given one is quoted.
    EXPECT_EQ(startUpWarnings({}, true, {}), "");
    const std::string none = startUpWarnings({}, false, {});
    EXPECT_EQ(none, "Nella cartella corrente non c'è nessun file di etichette; l'area di studio è "
                    "vuota.");
    FileError unreadable;
    unreadable.kind = FileErrorKind::labelFileUnreadable;
    unreadable.path = "zone.dat";
    unreadable.error = std::make_error_code(std::errc::permission_denied);
    const std::string both = startUpWarnings("area", false, {unreadable});
    // rfind with position 0 can match only at the start, so this tests how the message begins. The
    // file's fault follows after a blank line, as a paragraph with a capital letter of its own.
    EXPECT_EQ(both.rfind("Nella cartella \"area\"", 0), 0u) << both;
    EXPECT_NE(both.find("\n\nIl file di etichette \"zone.dat\" non si può leggere"),
              std::string::npos)
        << both;
}

} // namespace

} // namespace ombrive
