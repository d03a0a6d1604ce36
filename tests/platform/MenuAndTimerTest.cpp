/*
 * Covers the menu bar, timers, the toolkit's translated texts and the folder remembered by file
 * dialogs. The menu tests attach the MAIN menu while the sample dialog initialises, then compare
 * the shown menu with its template and the commands recorded from items and shortcuts. The file
 * dialog tests queue an answer in a ScriptedDialogs object before each call and afterwards read
 * the starting folders it noted. That folder is shared by the open and save dialogs, so the order
 * of the calls decides the result.
 */
#include "platform/CWinApp.h"
#include "platform/FileDialog.h"
#include "platform/ScriptedDialogs.h"
#include "platform/UiDriver.h"
#include "resources/MainMenuIds.h"
#include "resources/MenuTemplate.h"
#include "tests/platform/RecordingDialog.h"

#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ombrive {

namespace {

// The sample dialog with the main window's menu bar.
class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sample = sampleTemplate();
        // The menu is attached from the init hook, before the window shows, and the hook must be
        // set before Create runs it.
        dialog.onInit = [](RecordingDialog& self) { EXPECT_TRUE(self.SetMenu("MAIN")); };
        ASSERT_TRUE(dialog.Create(sample));
        uiDriver::processEvents();
        dialog.hooks.clear();
    }
    // Keeps the entries of kind command in the order they came, leaving out scroll and close
    // hooks.
    std::vector<Hook> commands() const {
        std::vector<Hook> found;
        for (const Hook& h : dialog.hooks)
            if (h.kind == Hook::command)
                found.push_back(h);
        return found;
    }

    DialogTemplate sample;
    RecordingDialog dialog;
};

// Compares popups and items position by position, so a changed order counts as a difference. The
// sizes are compared first, which keeps the indexes valid for both menus.
bool sameMenu(const MenuTemplate& a, const MenuTemplate& b) {
    if (a.popups.size() != b.popups.size())
        return false;
    for (std::size_t p = 0; p < a.popups.size(); ++p) {
        const auto& x = a.popups[p];
        const auto& y = b.popups[p];
        if (x.text != y.text || x.items.size() != y.items.size())
            return false;
        for (std::size_t i = 0; i < x.items.size(); ++i)
            if (x.items[i].id != y.items[i].id || x.items[i].text != y.items[i].text ||
                x.items[i].shortcut != y.items[i].shortcut)
                return false;
    }
    return true;
}

TEST_F(MenuTest, ShowsTheTemplateAndKeepsTheClientArea) {
    EXPECT_TRUE(sameMenu(uiDriver::shownMenu(dialog), *findMenuTemplate("MAIN")));

    // A second dialog from the same template without a menu gives the reference sizes; the menu
    // bar must add its height outside the client area instead of pushing the controls down.
    RecordingDialog plain;
    ASSERT_TRUE(plain.Create(sample));
    uiDriver::processEvents();
    const auto a = uiDriver::geometry(dialog);
    const auto b = uiDriver::geometry(plain);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    for (int id : {10, 20, 40}) {
        const auto withMenu = uiDriver::geometry(*dialog.GetDlgItem(id));
        const auto without = uiDriver::geometry(*plain.GetDlgItem(id));
        EXPECT_EQ(withMenu.x, without.x) << id;
        EXPECT_EQ(withMenu.y, without.y) << id;
    }
    EXPECT_EQ(uiDriver::focusedControl(dialog), dialog.GetDlgItem(10)) << "the first tab stop";
    EXPECT_FALSE(dialog.SetMenu("MAIN")) << "one menu bar";
    // An unknown menu name is refused, and so is a second menu on a window that has one.
    EXPECT_FALSE(plain.SetMenu("NESSUNO"));
}

TEST_F(MenuTest, TabOrderIsStillTheTemplateOrder) {
    uiDriver::pressKey(dialog, uiDriver::Key::tab);
    EXPECT_EQ(uiDriver::focusedControl(dialog), dialog.GetDlgItem(20));
    uiDriver::pressKey(dialog, uiDriver::Key::tab);
    EXPECT_EQ(uiDriver::focusedControl(dialog), dialog.GetDlgItem(21));
}

TEST_F(MenuTest, ItemsAndShortcutsSendTheItemsCommand) {
    uiDriver::chooseMenuItem(dialog, mainMenu::idSave);
    // Shortcuts go through the same command path as items: Ctrl+O gives idLoad and F7 gives
    // idCalibrateWUntil, both with code 0.
    uiDriver::pressShortcut(dialog, "Ctrl+O");
    uiDriver::pressShortcut(dialog, "F7");
    uiDriver::chooseMenuItem(dialog, mainMenu::idAbout);
    EXPECT_EQ(commands(), (std::vector<Hook>{{Hook::command, mainMenu::idSave, 0},
                                             {Hook::command, mainMenu::idLoad, 0},
                                             {Hook::command, mainMenu::idCalibrateWUntil, 0},
                                             {Hook::command, mainMenu::idAbout, 0}}));
}

TEST_F(MenuTest, ADisabledWindowTakesNoMenuCommand) {
    dialog.EnableWindow(false);
    EXPECT_FALSE(uiDriver::menuItemEnabled(dialog, mainMenu::idLoad));
    // Item and shortcuts are both tried, because a shortcut could still fire while the menu entry
    // is greyed out.
    uiDriver::chooseMenuItem(dialog, mainMenu::idLoad);
    uiDriver::pressShortcut(dialog, "Ctrl+O");
    uiDriver::pressShortcut(dialog, "F5");
    EXPECT_TRUE(commands().empty());
    dialog.EnableWindow(true);
    EXPECT_TRUE(uiDriver::menuItemEnabled(dialog, mainMenu::idLoad));
}

TEST(Timer, CallsOnTimerUntilKilled) {
    struct Ticking : RecordingDialog {
        int ticks = 0;
        void OnTimer(int id) override {
            EXPECT_EQ(id, 7);
            // The timer is killed from inside its own third call, and no further tick may follow.
            if (++ticks == 3)
                KillTimer(7);
        }
    } dialog;
    const DialogTemplate t = sampleTemplate();
    EXPECT_FALSE(dialog.SetTimer(7, 1)) << "no window yet";
    ASSERT_TRUE(dialog.Create(t));
    ASSERT_TRUE(dialog.SetTimer(7, 1));
    bool done = false;
    // With a period of 1 and a wait of 200 there is ample time for a fourth tick to show up if the
    // kill had no effect.
    uiDriver::afterDelay(200, [&] { done = true; });
    while (!done)
        uiDriver::processEvents();
    EXPECT_EQ(dialog.ticks, 3);
}

TEST(Translations, TheToolkitSpeaksItalian) {
    // The translation file belongs to the system's Qt installation, so its absence skips the test
    // instead of failing it.
    if (!std::filesystem::exists("/usr/share/qt6/translations/qtbase_it.qm"))
        GTEST_SKIP() << "the toolkit's Italian translations are not installed";
    EXPECT_EQ(uiDriver::toolkitText("QFileDialog", "&Open"), "&Apri");
    EXPECT_EQ(uiDriver::toolkitText("QPlatformTheme", "Cancel"), "Annulla");
}

// Each test gets two separate folders and a script that answers the file dialogs and notes the
// directory each one opened in.
class RememberedFolder : public ::testing::Test {
  protected:
    FileDialogRequest request(std::string fileName) {
        FileDialogRequest r;
        r.filters = {{"File ombrive'", "*.OMB"}};
        r.fileName = std::move(fileName);
        return r;
    }
    TempDir first, second;
    ScriptedDialogs script;
};

TEST_F(RememberedFolder, ADialogOpensWhereTheLastFileWasChosen) {
    script.cancelFileDialog();
    GetOpenFileName(request(""));
    // The one accepted choice, made in a save dialog, sets the folder for later open dialogs as
    // well. Its own entry is still empty, since the directory is noted as the dialog opens, before
    // the choice.
    script.chooseFile((first.path() / "a.OMB").string());
    GetSaveFileName(request(""));
    script.cancelFileDialog();
    GetOpenFileName(request("b.OMB"));
    script.cancelFileDialog();
    // A name with its own folder opens in the second directory, but the dialog is cancelled, so
    // the last call returns to the first.
    GetSaveFileName(request((second.path() / "c.OMB").string()));
    script.cancelFileDialog();
    GetOpenFileName(request(""));

    std::vector<std::string> folders;
    for (const auto& shown : script.fileDialogs())
        folders.push_back(shown.directory);
    // Normalised so that redundant parts in the temporary path cannot make equal folders compare
    // as different strings.
    const std::string one = std::filesystem::path(first.path()).lexically_normal().string();
    const std::string two = std::filesystem::path(second.path()).lexically_normal().string();
    EXPECT_EQ(folders, (std::vector<std::string>{"", "", one, two, one}))
        << "a cancelled dialog remembers nothing; a name with its own folder opens there";
    EXPECT_EQ(rememberedFileDialogFolder(), one);
}

} // namespace

} // namespace ombrive
