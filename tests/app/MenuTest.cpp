/*
 * Drives the main dialog's menu bar, tooltips and about box through uiDriver and compares what
 * they show with the expected Italian texts, ids and shortcuts. Save and load run as parameterized
 * cases, so one test body is repeated through the button, the menu item and the shortcut. Answers
 * to file and message boxes are queued on the fixture's script before the command that opens them,
 * because the command waits for the answer. The script's records of those boxes are examined
 * afterwards.
 */
#include "tests/app/MainDialogFixture.h"

#include "io/StateFile.h"
#include "model/MatrixCatalogue.h"
#include "resources/MainMenuIds.h"

#include <gtest/gtest.h>

#include <functional>

namespace ombrive {

namespace {

using Item = std::tuple<int, std::string, std::string>;

// Flattens a popup into id, text and shortcut in display order, so one vector comparison covers
// order, count and content together. A separator is expected as {0, "", ""}.
std::vector<Item> itemsOf(const MenuPopupTemplate& popup) {
    std::vector<Item> items;
    for (const MenuItemTemplate& item : popup.items)
        items.emplace_back(item.id, item.text, item.shortcut);
    return items;
}

TEST_F(MainDialogTest, MenuBarAboveTheDialog) {
    const MenuTemplate shown = uiDriver::shownMenu(*dialog);
    // Fatal, because the lines below index popups 0 to 2 and would read past the end of a shorter
    // menu.
    ASSERT_EQ(shown.popups.size(), 3u);
    EXPECT_EQ(shown.popups[0].text, "&File");
    EXPECT_EQ(itemsOf(shown.popups[0]),
              (std::vector<Item>{{CMainDialog::idLoad, "&LOAD…", "Ctrl+O"},
                                 {CMainDialog::idSave, "&SAVE…", "Ctrl+S"},
                                 {0, "", ""},
                                 {mainMenu::idRecentFiles, "Nessun file recente", ""},
                                 {0, "", ""},
                                 {CMainDialog::idQuit, "&Esci", "Ctrl+Q"}}));
    // With no recent file the entry is only a notice, so it must be there but greyed out.
    EXPECT_FALSE(uiDriver::menuItemEnabled(*dialog, mainMenu::idRecentFiles));
    EXPECT_EQ(shown.popups[1].text, "&Modello");
    EXPECT_EQ(itemsOf(shown.popups[1]),
              (std::vector<Item>{
                  {mainMenu::idSimulateUntil, "&Simula fino a convergenza…", "F5"},
                  {mainMenu::idCalibrateBetaUntil, "Calib. &Beta fino a convergenza…", "F6"},
                  {mainMenu::idCalibrateWUntil, "Calib. &W fino a convergenza…", "F7"},
                  {0, "", ""},
                  {mainMenu::idFitBeta, "&Adatta beta", "F8"},
                  {mainMenu::idDiagnostics, "&Diagnostica…", "F9"}}));
    EXPECT_EQ(shown.popups[2].text, "&Aiuto");
    EXPECT_EQ(itemsOf(shown.popups[2]),
              (std::vector<Item>{{mainMenu::idHelp, "&Guida di Ombrive'", "F1"},
                                 {mainMenu::idAbout, "&Informazioni su Ombrive'…", ""}}));
    EXPECT_EQ(uiDriver::focusedControl(*dialog), &item(CMainDialog::idQuit))
        << "still the first tab stop";
}

// The three ways to one command: its button, its menu item, its shortcut.
struct Way {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits only, as GoogleTest requires.
    const char* name;
    // Takes both the id and the key text so that one signature fits the three ways: button and
    // menu ignore the keys, the shortcut ignores the id. A caller must therefore pass an id and
    // keys that belong to the same command, or the cases would test different things.
    std::function<void(CMainDialog&, int id, const char* keys)> go;
};

const Way ways[] = {
    {"button", [](CMainDialog& d, int id, const char*) { uiDriver::click(*d.GetDlgItem(id)); }},
    {"menu", [](CMainDialog& d, int id, const char*) { uiDriver::chooseMenuItem(d, id); }},
    {"shortcut", [](CMainDialog& d, int, const char* keys) { uiDriver::pressShortcut(d, keys); }},
};

class FileCommands : public MainDialogTest, public ::testing::WithParamInterface<Way> {
  protected:
    void run(int id, const char* keys) { GetParam().go(*dialog, id, keys); }
    TempDir files;
};

TEST_P(FileCommands, SaveAndLoadAreTheButtonsOwn) {
    // 7.5 is exact in binary, so the value read back can be compared with ==.
    model().E.element(2, 3, 0) = 7.5f;
    typeBeta("0.25");
    const std::string path = (files.path() / "PROVA.OMB").string();
    // Chosen without an extension, while the file is looked for as PROVA.OMB: the save has to add
    // it.
    script.chooseFile((files.path() / "PROVA").string());
    run(CMainDialog::idSave, "Ctrl+S");
    ASSERT_TRUE(std::filesystem::exists(path)) << "the default extension is the button's too";
    EXPECT_EQ(dialog->GetWindowText(), "Ombrive' - " + path);

    // Both values are overwritten after the save, so finding the old ones again proves that they
    // came from the file.
    model().E.element(2, 3, 0) = 0.0f;
    typeBeta("3");
    script.answerMessageBox(IDNO); // "Salvare le modifiche?": Non salvare
    script.chooseFile(path);
    run(CMainDialog::idLoad, "Ctrl+O");
    EXPECT_EQ(model().E.element(2, 3, 0), 7.5f);
    // The box was typed as 0.25; after a load it is rewritten with six decimals.
    EXPECT_EQ(text(CMainDialog::idBeta), "0.250000");

    // Fatal before indexing, and also proof that each command opened exactly one file dialog.
    ASSERT_EQ(script.fileDialogs().size(), 2u);
    const auto& save = script.fileDialogs()[0];
    const auto& load = script.fileDialogs()[1];
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.owner, dialog.get());
    EXPECT_EQ(save.flags, fileDialogFlags::pathMustExist | fileDialogFlags::overwritePrompt);
    EXPECT_FALSE(load.save);
    EXPECT_EQ(load.fileName, path);
    EXPECT_EQ(load.flags, fileDialogFlags::pathMustExist | fileDialogFlags::fileMustExist);
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_P(FileCommands, CancelledDialogsChangeNothing) {
    script.cancelFileDialog();
    run(CMainDialog::idLoad, "Ctrl+O");
    script.cancelFileDialog();
    run(CMainDialog::idSave, "Ctrl+S");
    // Two recorded dialogs show that both commands really ran; an unchanged title alone would also
    // be seen if they did nothing.
    EXPECT_EQ(script.fileDialogs().size(), 2u);
    EXPECT_EQ(dialog->GetWindowText(), "Ombrive'");
    EXPECT_EQ(script.unexpected(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, FileCommands, ::testing::ValuesIn(ways),
                         [](const auto& way) { return std::string(way.param.name); });

TEST_F(MainDialogTest, EveryMatrixButtonSaysWhatItsMatrixHolds) {
    EXPECT_EQ(uiDriver::tooltip(item(128)), "E: addetti per località e settore");
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
    EXPECT_EQ(uiDriver::tooltip(item(146)).rfind("Prob (ijg): probabilità", 0), 0u)
        << uiDriver::tooltip(item(146));
    int buttons = 0;
    for (const MatrixEntry& entry : matrixCatalogue()) {
        // Catalogue entries with button id 0 have no button on the dialog, hence no tooltip to
        // look up.
        if (entry.buttonId == 0)
            continue;
        ++buttons;
        const std::string tip = uiDriver::tooltip(item(entry.buttonId));
        EXPECT_EQ(tip, item(entry.buttonId).GetWindowText() + ": " + entry.contents);
        EXPECT_GT(std::string(entry.contents).size(), 10u) << entry.title;
    }
    // The fixed count keeps the loop from passing by skipping entries. It must change when a
    // matrix gains or loses its button.
    EXPECT_EQ(buttons, 15);
}

// Every button and box says what it does when the pointer rests on it.
TEST_F(MainDialogTest, EveryControlHasATooltip) {
    // Walks the chain of child windows until it ends in null, so a control added later is checked
    // without being listed here.
    for (CWnd* child = dialog->GetTopWindow(); child; child = child->GetNextWindow()) {
        if (child->GetDlgCtrlID() < 0 || child->GetDlgCtrlID() == 110)
            continue; // the labels of the boxes
        EXPECT_GT(uiDriver::tooltip(*child).size(), 10u)
            << child->GetDlgCtrlID() << " " << child->GetWindowText();
    }
    // The beta box's tip must also mention the comma ("virgola").
    EXPECT_NE(uiDriver::tooltip(item(CMainDialog::idBeta)).find("virgola"), std::string::npos);
}

TEST_F(MainDialogTest, AboutBoxShowsTheVersionAndTheLicence) {
    uiDriver::chooseMenuItem(*dialog, mainMenu::idAbout);
    ASSERT_EQ(script.messageBoxes().size(), 1u);
    const auto& box = script.messageBoxes()[0];
    EXPECT_EQ(box.caption, "Informazioni su Ombrive'");
    // The version comes from the build's macro, and the newline after it makes sure that nothing
    // else follows on the first line.
    EXPECT_EQ(box.text.rfind(std::string("Ombrive' ") + OMBRIVE_VERSION + "\n", 0), 0u) << box.text;
    EXPECT_NE(box.text.find("GPL-3.0-or-later"), std::string::npos);
    // Stops after the major version, so another Qt 6 release does not break the test.
    EXPECT_NE(box.text.find("Qt 6."), std::string::npos);
    EXPECT_EQ(box.style, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(box.owner, dialog.get());
}

} // namespace

} // namespace ombrive
