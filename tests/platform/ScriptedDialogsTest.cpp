/*
 * Checks that a ScriptedDialogs object answers the message boxes and file dialogs opened through
 * MessageBox, GetOpenFileName and GetSaveFileName. A test creates the script first, queues its
 * answers, then makes the call, which takes the next answer while the script records what was
 * asked. A call that finds nothing queued still returns, with a negative or plain OK answer, and
 * adds one to the unexpected count. A queued file choice also passes through the checks its
 * request's flags ask for, so it can be refused or lead to a message box of its own.
 */
#include "platform/ScriptedDialogs.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/UiDriver.h"
#include "tests/platform/RecordingDialog.h"

#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

namespace ombrive {

namespace {

TEST(ScriptedMessageBox, AnswersInOrderAndRecordsWhatWasShown) {
    ScriptedDialogs script;
    RecordingDialog owner;
    const DialogTemplate t = sampleTemplate();
    ASSERT_TRUE(owner.Create(t));
    script.answerMessageBox(IDYES);
    script.answerMessageBox(IDNO);
    EXPECT_EQ(MessageBox(&owner, "Trasporre ?", "Avviso", MB_YESNO | MB_ICONQUESTION), IDYES);
    // 0x24 is MB_YESNO | MB_ICONQUESTION written as a number, the same style as the call above.
    EXPECT_EQ(MessageBox(&owner, "Ancora ?", "Avviso", 0x24), IDNO);
    ASSERT_EQ(script.messageBoxes().size(), 2u);
    const auto& first = script.messageBoxes()[0];
    EXPECT_EQ(first.owner, &owner);
    EXPECT_EQ(first.text, "Trasporre ?");
    EXPECT_EQ(first.caption, "Avviso");
    EXPECT_EQ(first.style, 0x24u);
    EXPECT_EQ(script.unexpected(), 0);
    // Both queued answers were used up; one left over would mean that a box the test expected was
    // not shown.
    EXPECT_EQ(script.pending(), 0);
}

struct UnansweredCase {
    unsigned style;
    int answer;
};

class UnansweredBox : public ::testing::TestWithParam<UnansweredCase> {};

TEST_P(UnansweredBox, GetsTheSafeAnswerAndIsCounted) {
    ScriptedDialogs script;
    // Nothing is queued here, so the answer follows from the buttons in the style alone.
    EXPECT_EQ(MessageBox(nullptr, "testo", "titolo", GetParam().style), GetParam().answer);
    EXPECT_EQ(script.unexpected(), 1);
    EXPECT_EQ(script.messageBoxes().at(0).owner, nullptr);
}

// MB_ICONSTOP names an icon and no buttons, which leaves the plain OK box; a yes/no question falls
// back to No.
INSTANTIATE_TEST_SUITE_P(Styles, UnansweredBox,
                         ::testing::Values(UnansweredCase{MB_OK, IDOK},
                                           UnansweredCase{MB_ICONSTOP, IDOK},
                                           UnansweredCase{MB_YESNO | MB_ICONQUESTION, IDNO}));

TEST(ScriptedMessageBox, BeepsAreCounted) {
    ScriptedDialogs script;
    MessageBeep(0);
    MessageBeep();
    EXPECT_EQ(script.beeps(), 2);
}

class ScriptedFileDialog : public ::testing::Test {
  protected:
    // Filter indexes count from 1, so index 1 is the *.OMB filter and 2 is "Tutti".
    FileDialogRequest request(unsigned flags) const {
        FileDialogRequest r;
        r.filters = {{"File ombrive'", "*.OMB"}, {"Tutti", "*.*"}};
        r.filterIndex = 1;
        r.fileName = "iniziale";
        r.flags = flags;
        return r;
    }
    // Writes the file on each call and returns the same path, so a test may call it for the file,
    // for the name, or for both.
    std::string existing() const {
        dir.write("stato.OMB", "x");
        return (dir.path() / "stato.OMB").string();
    }

    TempDir dir;
    ScriptedDialogs script;
};

TEST_F(ScriptedFileDialog, ChoiceComesBackWithItsFilterIndex) {
    script.chooseFile(existing(), 2);
    const FileDialogResult r =
        GetOpenFileName(request(fileDialogFlags::pathMustExist | fileDialogFlags::fileMustExist));
    EXPECT_TRUE(r.chosen);
    EXPECT_EQ(r.path, existing());
    // The user's filter, 2, comes back in the result, while the record below keeps the 1 that the
    // request asked for.
    EXPECT_EQ(r.filterIndex, 2);
    ASSERT_EQ(script.fileDialogs().size(), 1u);
    const auto& shown = script.fileDialogs()[0];
    EXPECT_FALSE(shown.save);
    EXPECT_EQ(shown.filters.at(0).text, "File ombrive'");
    EXPECT_EQ(shown.filters.at(0).mask, "*.OMB");
    EXPECT_EQ(shown.filterIndex, 1);
    EXPECT_EQ(shown.fileName, "iniziale");
    EXPECT_EQ(shown.flags, 0x1800u);
}

TEST_F(ScriptedFileDialog, UnchangedFilterKeepsTheRequestedOne) {
    script.chooseFile(existing());
    EXPECT_EQ(GetOpenFileName(request(0)).filterIndex, 1);
}

TEST_F(ScriptedFileDialog, CancelChoosesNothing) {
    // One cancellation serves the save dialog only. The open dialog after it finds the queue
    // empty: it chooses nothing either, but is counted as unexpected.
    script.cancelFileDialog();
    EXPECT_FALSE(GetSaveFileName(request(0)).chosen);
    EXPECT_FALSE(GetOpenFileName(request(0)).chosen) << "nothing queued";
    EXPECT_EQ(script.unexpected(), 1);
}

// One choice made under the given flags. The path is relative to the temporary folder, and the
// name becomes the last part of the test's name.
struct RefusalCase {
    const char* name;
    unsigned flags;
    std::string relativePath;
    bool chosen;
};

class FileDialogFlags : public ScriptedFileDialog,
                        public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FileDialogFlags, NamesThatBreakAFlagAreRefused) {
    // The cases rely on these two entries, the file stato.OMB and the folder cartella; the other
    // names they use do not exist.
    existing();
    std::filesystem::create_directory(dir.path() / "cartella");
    const RefusalCase& c = GetParam();
    script.chooseFile((dir.path() / c.relativePath).string());
    const FileDialogResult r = GetOpenFileName(request(c.flags));
    EXPECT_EQ(r.chosen, c.chosen);
    // A refusal text is recorded exactly when the choice is turned down.
    EXPECT_EQ(script.fileDialogs().at(0).refusal.empty(), c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileDialogFlags,
    ::testing::Values(
        RefusalCase{"ExistingFile", 0x1800, "stato.OMB", true},
        RefusalCase{"MissingFileMustExist", 0x1800, "nuovo.OMB", false},
        RefusalCase{"MissingFileMayBeNew", fileDialogFlags::pathMustExist, "nuovo.OMB", true},
        RefusalCase{"MissingFolder", fileDialogFlags::pathMustExist, "manca/nuovo.OMB", false},
        RefusalCase{"MissingFolderUnchecked", 0, "manca/nuovo.OMB", true},
        RefusalCase{"AFolderIsNoFile", fileDialogFlags::pathMustExist, "cartella", false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ScriptedFileDialog, ReplacingAsksAndNoMeansNothingChosen) {
    const unsigned flags = fileDialogFlags::pathMustExist | fileDialogFlags::overwritePrompt;
    script.chooseFile(existing());
    // This answers the question that GetSaveFileName itself raises about replacing the file, so it
    // must be queued before that call.
    script.answerMessageBox(IDNO);
    EXPECT_FALSE(GetSaveFileName(request(flags)).chosen);
    script.chooseFile(existing());
    script.answerMessageBox(IDYES);
    EXPECT_TRUE(GetSaveFileName(request(flags)).chosen);
    ASSERT_EQ(script.messageBoxes().size(), 2u);
    EXPECT_EQ(script.messageBoxes()[0].style, unsigned(MB_YESNO | MB_ICONEXCLAMATION));
    EXPECT_NE(script.messageBoxes()[0].text.find(existing()), std::string::npos);

    script.chooseFile((dir.path() / "nuovo.OMB").string());
    EXPECT_TRUE(GetSaveFileName(request(flags)).chosen) << "a new file needs no question";
    // Still the two questions from before: nuovo.OMB does not exist, so the prompt flag has
    // nothing to ask about.
    EXPECT_EQ(script.messageBoxes().size(), 2u);
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(ScriptedFileDialog, CompletedNameIsCheckedAndReturned) {
    existing();
    FileDialogRequest r =
        request(fileDialogFlags::pathMustExist | fileDialogFlags::overwritePrompt);
    // The name is completed before the checks run: "stato" does not exist, but "stato.OMB" does,
    // and that is the file the question is about.
    r.completeName = [](const std::string& p) { return p + ".OMB"; };
    script.chooseFile((dir.path() / "stato").string());
    script.answerMessageBox(IDYES);
    const FileDialogResult result = GetSaveFileName(r);
    EXPECT_EQ(result.path, existing());
    EXPECT_EQ(script.messageBoxes().size(), 1u) << "the completed name exists, so it asks";
}

TEST_F(ScriptedFileDialog, RelativeChoiceBecomesAFullPath) {
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    script.chooseFile("nuovo.OMB");
    const FileDialogResult r = GetSaveFileName(request(fileDialogFlags::pathMustExist));
    // The current folder belongs to the whole process, so it is put back before the check; later
    // tests must not run inside a temporary folder that is then deleted.
    std::filesystem::current_path(here);
    EXPECT_EQ(r.path, (dir.path() / "nuovo.OMB").string());
}

} // namespace

} // namespace ombrive
