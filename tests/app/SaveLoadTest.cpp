/*
 * Saves and loads state files through the main dialog and compares the model, the beta box, the
 * title and the bytes on disk. A test sets values, queues the answers to the coming dialogs on the
 * script, clicks the button and then examines the results. Where unsaved changes exist, loading
 * asks about them before anything is replaced, so those tests queue an answer to that question as
 * well. The parameterized cases send unusable, absent and cancelled files through the same load
 * and expect the model and title to stay as they were.
 */
#include "tests/app/MainDialogFixture.h"

#include "io/StateFile.h"
#include "platform/FileDialog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace ombrive {

namespace {

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened reads as an empty
// string.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SaveLoad : public MainDialogTest {
  protected:
    std::string pathIn(const std::string& name) const { return (files.path() / name).string(); }
    // The matrix cells are written straight into the model, while beta is typed into its box and
    // so passes through the dialog's own handling.
    void setValues(float e, const std::string& betaText) {
        model().E.element(3, 4, 0) = e;
        // One more than the value in E, so data landing in the wrong matrix would be noticed.
        model().Dj.element(11, 0, 0) = e + 1;
        typeBeta(betaText);
    }
    // Beta is left out because a load rounds it; the tests compare it themselves.
    void expectValues(float e) {
        EXPECT_EQ(model().E.element(3, 4, 0), e);
        EXPECT_EQ(model().Dj.element(11, 0, 0), e + 1);
    }

    TempDir files;
};

TEST_F(SaveLoad, SaveToANewFileThenLoadItBack) {
    // Seven decimals, one more than the box shows after a load, so that the rounding to 0.123457
    // becomes visible further down.
    setValues(3.5f, "0.1234567");
    ASSERT_EQ(model().beta, 0.1234567f);
    script.chooseFile(pathIn("PROVA"));
    click(CMainDialog::idSave);

    const std::string saved = pathIn("PROVA.OMB");
    // The size is computed from the model's layout, so nothing may be missing or left over in the
    // file.
    EXPECT_EQ(std::filesystem::file_size(saved), stateFileSize(model().layout));
    EXPECT_EQ(dialog->GetWindowText(), "Ombrive' - " + saved);
    EXPECT_EQ(model().stateFileName, saved);
    ASSERT_EQ(script.fileDialogs().size(), 1u);
    const auto& save = script.fileDialogs()[0];
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.owner, dialog.get());
    ASSERT_EQ(save.filters.size(), 1u);
    EXPECT_EQ(save.filters[0].text, "File ombrive'");
    EXPECT_EQ(save.filters[0].mask, "*.OMB");
    EXPECT_EQ(save.filterIndex, 1);
    EXPECT_EQ(save.fileName, "") << "nothing chosen yet";
    EXPECT_EQ(save.flags, fileDialogFlags::pathMustExist | fileDialogFlags::overwritePrompt);

    setValues(-2.0f, "9");
    EXPECT_EQ(dialog->GetWindowText(), "*Ombrive' - " + saved) << "beta changed";
    script.answerMessageBox(IDNO); // "Salvare le modifiche?": Non salvare
    script.chooseFile(saved);
    click(CMainDialog::idLoad);
    expectValues(3.5f);
    EXPECT_EQ(text(CMainDialog::idBeta), "0.123457");
    EXPECT_EQ(model().beta, 0.123457f) << "read back from the box, rounded to six decimals";
    EXPECT_EQ(dialog->GetWindowText(), "Ombrive' - " + saved);
    const auto& load = script.fileDialogs().at(1);
    EXPECT_FALSE(load.save);
    EXPECT_EQ(load.fileName, saved) << "the dialogs propose the current file";
    EXPECT_EQ(load.flags, fileDialogFlags::pathMustExist | fileDialogFlags::fileMustExist);
    ASSERT_EQ(script.messageBoxes().size(), 1u);
    EXPECT_EQ(script.messageBoxes()[0].style, MB_SAVECHANGES | MB_ICONQUESTION);
}

TEST_F(SaveLoad, LoadAddsTheExtensionToANameWithoutDot) {
    setValues(4.0f, "0.5");
    // Written directly, not through the dialog, so the title checked at the end can only come from
    // the load.
    ASSERT_TRUE(saveStateFile(model(), pathIn("CASO.OMB")).ok());
    setValues(0.0f, "1");
    script.chooseFile(pathIn("CASO"));
    click(CMainDialog::idLoad);
    expectValues(4.0f);
    EXPECT_EQ(dialog->GetWindowText(), "Ombrive' - " + pathIn("CASO.OMB"));
}

TEST_F(SaveLoad, ReplacingAFileAsksFirst) {
    const std::string existing = pathIn("vecchio.OMB");
    // The temporary stream is closed at the end of this statement, so the old content is on disk
    // before the click.
    std::ofstream(existing, std::ios::binary) << "earlier";
    script.chooseFile(existing);
    script.answerMessageBox(IDNO);
    click(CMainDialog::idSave);
    EXPECT_EQ(readAll(existing), "earlier");
    EXPECT_EQ(dialog->GetWindowText(), "Ombrive'");

    // The first click used up both answers, so the same file and a new reply are queued again.
    script.chooseFile(existing);
    script.answerMessageBox(IDYES);
    click(CMainDialog::idSave);
    EXPECT_EQ(std::filesystem::file_size(existing), stateFileSize(model().layout));
    EXPECT_EQ(script.messageBoxes().size(), 2u);
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(SaveLoad, SaveRightAfterStartUpWritesZerosOnesForWAndBeta) {
    script.chooseFile(pathIn("iniziale.OMB"));
    click(CMainDialog::idSave);
    const std::string bytes = readAll(pathIn("iniziale.OMB"));
    // 5684 bytes are 1421 values of four bytes each, which the loop below goes through one at a
    // time.
    ASSERT_EQ(bytes.size(), 5684u);
    // The bytes of 1.0f, lowest first. The length is given because the text begins with zero bytes
    // and would otherwise end up empty.
    const std::string one("\x00\x00\x80\x3F", 4);
    for (std::size_t offset = 0; offset < bytes.size(); offset += 4) {
        // W takes the bytes from 3456 up to 4224, that is 768 / 4 = 192 values; beta is the last
        // value in the file.
        const bool inW = offset >= 3456 && offset < 4224;
        const bool isBeta = offset == 5680;
        EXPECT_EQ(bytes.substr(offset, 4), inW || isBeta ? one : std::string(4, '\0')) << offset;
    }
}

struct RefusedLoad {
    const char* name;
    std::string content; // written to the chosen file; "<none>": no file
    bool reported;       // a message box "Errore" tells the user
};

class RefusedLoads : public SaveLoad, public ::testing::WithParamInterface<RefusedLoad> {};

TEST_P(RefusedLoads, LeaveEverythingAsItWas) {
    setValues(6.0f, "0.75");
    const std::string path = pathIn("rotto.OMB");
    // Without content the path stays absent, which differs from the "Empty" case, where a file of
    // zero bytes is created.
    if (GetParam().content != "<none>")
        std::ofstream(path, std::ios::binary) << GetParam().content;
    script.answerMessageBox(IDNO); // "Salvare le modifiche?": Non salvare
    // The branch depends on the case's name, so renaming "Cancelled" in the list below would turn
    // it into an ordinary load.
    if (std::string(GetParam().name) == "Cancelled")
        script.cancelFileDialog();
    else
        script.chooseFile(path);
    click(CMainDialog::idLoad);

    expectValues(6.0f);
    EXPECT_EQ(model().beta, 0.75f);
    EXPECT_EQ(text(CMainDialog::idBeta), "0.75");
    EXPECT_EQ(dialog->GetWindowText(), "*Ombrive'") << "still unsaved";
    EXPECT_EQ(model().stateFileName, "");
    // The question about unsaved changes comes in each case, before the file is chosen; an error
    // box, if there is one, is the second.
    ASSERT_GE(script.messageBoxes().size(), 1u);
    EXPECT_EQ(script.messageBoxes()[0].style, MB_SAVECHANGES | MB_ICONQUESTION);
    if (GetParam().reported) {
        ASSERT_EQ(script.messageBoxes().size(), 2u);
        const auto& box = script.messageBoxes()[1];
        EXPECT_EQ(box.caption, "Errore");
        EXPECT_EQ(box.owner, dialog.get());
        EXPECT_EQ(box.style, unsigned(MB_ICONSTOP));
        EXPECT_NE(box.text.find("rotto.OMB"), std::string::npos) << box.text;
    } else {
        EXPECT_EQ(script.messageBoxes().size(), 1u);
    }
}

// 100 bytes fall short of the 5684 expected and 5688 are one value too many. The filler is not
// zero, so even a partial read would change the checked values. "Cancelled" has the right size,
// which leaves the cancel as the only reason not to load.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedLoads,
    ::testing::Values(RefusedLoad{"TooShort", std::string(100, '\x01'), true},
                      RefusedLoad{"TooLong", std::string(5688, '\x01'), true},
                      RefusedLoad{"Empty", "", true},
                      RefusedLoad{"MissingIsRefusedByTheDialog", "<none>", false},
                      RefusedLoad{"Cancelled", std::string(5684, '\x01'), false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SaveLoad, UnwritableFileIsReportedAndTheTitleStays) {
    // The kernel's own folder takes no new files, whoever runs the test.
    script.chooseFile("/proc/ombrive-prova.OMB");
    click(CMainDialog::idSave);
    ASSERT_EQ(script.messageBoxes().size(), 1u);
    EXPECT_EQ(script.messageBoxes()[0].caption, "Errore");
    EXPECT_FALSE(script.messageBoxes()[0].text.empty());
    // A failed save must not adopt the chosen name, neither in the title nor in the model.
    EXPECT_EQ(dialog->GetWindowText(), "Ombrive'");
    EXPECT_EQ(model().stateFileName, "");
}

TEST_F(SaveLoad, CancelledSaveWritesNothing) {
    script.cancelFileDialog();
    click(CMainDialog::idSave);
    // An empty folder shows that no partial or temporary file was left there either.
    EXPECT_TRUE(std::filesystem::is_empty(files.path()));
    EXPECT_EQ(dialog->GetWindowText(), "Ombrive'");
    EXPECT_EQ(script.unexpected(), 0);
}

} // namespace

} // namespace ombrive
