/*
 * Drives the matrix editor through saving, loading and dropping files, with scripted answers in
 * place of a user. A test queues its file choices and message-box answers first, then run() opens
 * the modal editor, performs the clicks and closes it with OK. Results are checked in three
 * places: the files in a temporary folder, the text shown in the cells and the matrix itself. The
 * number format and the last chosen file type are globals that outlive an editor, so the fixture
 * resets them around each test.
 */
#include "editor/MatrixEditor.h"

#include "editor/EditorSettings.h"
#include "model/LabelArray.h"
#include "platform/CWinApp.h"
#include "platform/FileDialog.h"
#include "platform/ScriptedDialogs.h"
#include "platform/UiDriver.h"
#include "tests/support/MatrixFixture.h"
#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cctype>
#include <functional>

namespace ombrive {

namespace {

using Editor = CMatrixEditor;

// Gives the text on display, which can differ from the stored value: a typed "5" stays "5" until
// the grid is redrawn.
std::string cell(Editor& e, int r, int c) {
    return e.GetDlgItemText(Editor::cellId(r, c));
}
CWnd& item(Editor& e, int id) {
    return *e.GetDlgItem(id);
}

// What layer 0 of the fixture's matrix looks like as matrix text. The header gives 2 rows, 3
// columns and 2 layers, but one layer's rows follow. Each row starts with its number, counted from
// 1.
const std::string exampleMatrixForm = "2 3 2\r\n----\r\n----\r\n"
                                      "  1    1.000    2.500   -3.250 \r\n"
                                      "  2   40.000    0.125  123.500 \r\n";

class MatrixEditorFilesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureToolkit(); }
    void SetUp() override {
        // Both are globals that the editor reads and, for the file type, also changes. 1 is the
        // first filter, since filters count from 1.
        highPrecision = false;
        textFormIndex = 1;
        m = matrixOf({{1.0f, 2.5f, -3.25f}, {40.0f, 0.125f, 123.5f}}, 2);
        // Layer 1 holds 100 to 105, values absent from layer 0, so a test can tell which of the
        // two was written or read.
        for (std::size_t n = 0; n < 6; ++n)
            m->layerData(1)[n] = 100.0f + static_cast<float>(n);
        rows[0] = "Ancona";
        // The comma forces the CSV writer to quote this label and the reader to undo the quotes.
        rows[1] = "Jesi, alta";
        cols[0] = "A";
        cols[1] = "B";
        cols[2] = "C";
    }
    void TearDown() override {
        // A dialog that no test step foresaw and an answer that was queued but not used both fail
        // the test, so each script must match exactly what the editor asks.
        EXPECT_EQ(script.unexpected(), 0);
        EXPECT_EQ(script.pending(), 0);
        highPrecision = false;
        textFormIndex = 1;
    }

    void run(const std::function<void(Editor&)>& body) {
        // The body is registered before the editor opens, because opening a modal dialog does not
        // return until it is closed. The cast to a reference throws if some other dialog comes up
        // instead.
        script.onNextModal([&](CDialog& dialog) {
            auto& editor = dynamic_cast<Editor&>(dialog);
            body(editor);
            // Closes with OK and not Cancel, so the values in the editor are kept and a test can
            // check the matrix after run() returns.
            editor.EndDialog(IDOK);
        });
        openMatrixEditor(nullptr, m.get(), &rows, &cols, nullptr, "Prova");
    }
    void clickSave() {
        run([](Editor& e) { uiDriver::click(item(e, Editor::saveId)); });
    }
    void clickLoad() {
        run([](Editor& e) { uiDriver::click(item(e, Editor::loadId)); });
    }
    // Valid once a file dialog has been shown, as back() needs a non-empty list.
    const ScriptedDialogs::FileDialogShown& lastFileDialog() const {
        return script.fileDialogs().back();
    }
    std::string path(const std::string& name) const { return (dir.path() / name).string(); }

    TempDir dir;
    std::unique_ptr<matrix> m;
    // The label counts must agree with the 2 x 3 matrix made in SetUp.
    LabelArray rows{2};
    LabelArray cols{3};
    ScriptedDialogs script;
};

TEST_F(MatrixEditorFilesTest, SaveOffersTheFourTypesAndAcceptsANewName) {
    // The name has no extension, so the one of the chosen filter is added and the file checked
    // below is DATI.TXT.
    script.chooseFile(path("DATI"), 1);
    run([this](Editor& e) {
        uiDriver::click(item(e, Editor::saveId));
        EXPECT_EQ(lastFileDialog().owner, &e);
    });
    ASSERT_EQ(script.fileDialogs().size(), 1u);
    const auto& shown = lastFileDialog();
    EXPECT_TRUE(shown.save);
    ASSERT_EQ(shown.filters.size(), 4u);
    EXPECT_EQ(shown.filters[0].text, "File testo matriciale");
    EXPECT_EQ(shown.filters[0].mask, "*.TXT");
    EXPECT_EQ(shown.filters[1].text, "File testo vettoriale");
    EXPECT_EQ(shown.filters[1].mask, "*.TXT");
    EXPECT_EQ(shown.filters[2].text, "File CSV");
    EXPECT_EQ(shown.filters[2].mask, "*.CSV");
    EXPECT_EQ(shown.filters[3].text, "File OMX");
    EXPECT_EQ(shown.filters[3].mask, "*.OMX");
    EXPECT_EQ(shown.filterIndex, 1);
    EXPECT_EQ(shown.fileName, "");
    // The folder must exist, the file need not.
    EXPECT_EQ(shown.flags, fileDialogFlags::pathMustExist);
    EXPECT_EQ(shown.refusal, "");
    EXPECT_EQ(fileText(dir.path() / "DATI.TXT"), exampleMatrixForm);
    EXPECT_TRUE(script.messageBoxes().empty());
}

// Each click helper opens an editor of its own, so the type seen by the second one can only have
// come through the global.
TEST_F(MatrixEditorFilesTest, ChosenTypeIsKeptForTheNextDialogOfAnyEditor) {
    script.chooseFile(path("v.txt"), 2);
    clickSave();
    EXPECT_EQ(textFormIndex, 2);
    EXPECT_EQ(fileText(dir.path() / "v.txt").substr(19, 18), "  1   1    1.000\r\n");
    script.cancelFileDialog();
    clickLoad();
    EXPECT_EQ(lastFileDialog().filterIndex, 2);
    EXPECT_FALSE(lastFileDialog().save);
    EXPECT_EQ(textFormIndex, 2); // cancelled: unchanged
}

// The padded columns of the usual format are gone here: one space parts the values, whatever their
// length.
TEST_F(MatrixEditorFilesTest, SixDecimalsUnderHighPrecision) {
    highPrecision = true;
    script.chooseFile(path("c.txt"), 1);
    clickSave();
    EXPECT_EQ(fileText(dir.path() / "c.txt"), "2 3 2\r\n----\r\n----\r\n"
                                              "  1 1.000000 2.500000 -3.250000 \r\n"
                                              "  2 40.000000 0.125000 123.500000 \r\n");
}

// The dot in "dati.2024" is enough for the name to pass as having an extension, so DATI is written
// as it stands.
TEST_F(MatrixEditorFilesTest, NoExtensionIsAddedWhenTheFolderNameHoldsADot) {
    std::filesystem::create_directory(dir.path() / "dati.2024");
    script.chooseFile(path("dati.2024/DATI"), 1);
    clickSave();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "dati.2024" / "DATI"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "dati.2024" / "DATI.TXT"));
}

// The CSV form holds one layer, the one on show, where the text forms write layer 0. After one
// step forward that is layer 1, with 100 to 105.
TEST_F(MatrixEditorFilesTest, CsvTypeWritesTheShownLayerWithItsLabels) {
    script.chooseFile(path("tabella"), 3);
    run([](Editor& e) {
        uiDriver::click(item(e, Editor::nextLayerId));
        uiDriver::click(item(e, Editor::saveId));
    });
    EXPECT_EQ(textFormIndex, 3);
    EXPECT_EQ(fileText(dir.path() / "tabella.CSV"),
              ",A,B,C\r\nAncona,100,101,102\r\n\"Jesi, alta\",103,104,105\r\n");
}

TEST_F(MatrixEditorFilesTest, CancelledSaveWritesNothing) {
    script.cancelFileDialog();
    clickSave();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(textFormIndex, 1);
}

// The refusal comes from the file dialog itself, before the editor gets a name, so no message box
// of the editor follows.
TEST_F(MatrixEditorFilesTest, MissingFolderIsRefusedByTheDialog) {
    script.chooseFile(path("missing/new.txt"), 1);
    clickSave();
    EXPECT_FALSE(lastFileDialog().refusal.empty());
    EXPECT_TRUE(script.messageBoxes().empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(MatrixEditorFilesTest, WriteFailureIsShown) {
    // A file-size limit makes every write past it fail, as a full disk does.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // The header and the dashed lines are 19 bytes, so 16 is too few even for them. Keeping the
    // hard limit as it was is what allows the soft one to be raised again. A write past the limit
    // also raises SIGXFSZ, whose default action ends the process, so the signal must be ignored
    // for the write to return an error.
    const rlimit small{16, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    script.chooseFile(path("pieno.txt"), 1);
    script.answerMessageBox(IDOK);
    clickSave();
    // Restored before the checks: a failed ASSERT leaves the test at once, and the limit would
    // then hold for the rest of the process.
    setrlimit(RLIMIT_FSIZE, &before);
    ASSERT_EQ(script.messageBoxes().size(), 1u);
    EXPECT_EQ(script.messageBoxes()[0].caption, "Errore");
    EXPECT_NE(script.messageBoxes()[0].text.find("Errore di scrittura"), std::string::npos);
    // The part written before the failure is removed, so no cut file is left to be loaded later.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(MatrixEditorFilesTest, DeviceIsNotWrittenTo) {
    // The name looks like an ordinary text file, so the refusal must rest on what the link points
    // to.
    std::filesystem::create_symlink("/dev/null", dir.path() / "nulla.txt");
    script.chooseFile(path("nulla.txt"), 1);
    script.answerMessageBox(IDOK);
    clickSave();
    ASSERT_EQ(script.messageBoxes().size(), 1u);
    EXPECT_NE(script.messageBoxes()[0].text.find("dispositivo"), std::string::npos)
        << script.messageBoxes()[0].text;
}

// The file has one block of rows though its header says two layers: the values go to layer 0 and
// layer 1 keeps its 100. Bare line feeds are read like the CR LF that saving writes.
TEST_F(MatrixEditorFilesTest, LoadReadsLayerZeroAndRedraws) {
    dir.write("in.txt", "2 3 2\n----\n----\n  1 7 8 9\n  2 4 5 6\n");
    script.chooseFile(path("in.txt"), 1);
    run([](Editor& e) {
        uiDriver::click(item(e, Editor::loadId));
        EXPECT_EQ(cell(e, 0, 0), "7.000");
        EXPECT_EQ(cell(e, 1, 2), "6.000");
    });
    // Loading also demands that the file exists, which saving does not.
    EXPECT_EQ(lastFileDialog().flags,
              fileDialogFlags::pathMustExist | fileDialogFlags::fileMustExist);
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{7, 8, 9, 4, 5, 6}));
    EXPECT_EQ(m->element(0, 0, 1), 100.0f);
}

// The file says 3 x 2 where the matrix is 2 x 3, so it is refused at the header, before a value is
// stored.
TEST_F(MatrixEditorFilesTest, HeaderMismatchIsShownAndTheGridIsLeftAsItWas) {
    dir.write("in.txt", "3 2 2\n----\n----\n  1 7 8\n");
    script.chooseFile(path("in.txt"), 1);
    script.answerMessageBox(IDOK);
    run([](Editor& e) {
        // A typed "5" marks the grid: a redraw would turn it into "5.000". The edit must survive
        // the failed load and reach the matrix on OK.
        uiDriver::clearText(item(e, Editor::cellId(0, 0)));
        uiDriver::typeText(item(e, Editor::cellId(0, 0)), "5");
        uiDriver::click(item(e, Editor::loadId));
        EXPECT_EQ(cell(e, 0, 0), "5");
    });
    ASSERT_EQ(script.messageBoxes().size(), 1u);
    EXPECT_EQ(script.messageBoxes()[0].text, "Formato file non compatibile");
    EXPECT_EQ(script.messageBoxes()[0].caption, "Errore");
    EXPECT_EQ(script.messageBoxes()[0].style, MB_OK);
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{5, 2.5f, -3.25f, 40, 0.125f, 123.5f}));
}

// Vector lines are stored as they are read. "1 1 9.000" goes in, then row 0 is out of range, as
// rows count from 1, and reading stops, so the 8 on the last line never reaches row 2, column 2.
// The message is the offending line itself.
TEST_F(MatrixEditorFilesTest, BadVectorLineIsShownAndTheGridShowsWhatWasStored) {
    dir.write("in.txt",
              "2 3 2\r\n----\r\n----\r\n  1   1    9.000\r\n  0   2    1.000\r\n  2   2 8\r\n");
    script.chooseFile(path("in.txt"), 2);
    script.answerMessageBox(IDOK);
    run([this](Editor& e) {
        uiDriver::click(item(e, Editor::loadId));
        EXPECT_EQ(script.messageBoxes().at(0).owner, &e);
        // The grid is redrawn in spite of the error, so it does not hide the value already stored.
        EXPECT_EQ(cell(e, 0, 0), "9.000");
        EXPECT_EQ(cell(e, 1, 1), "0.125");
    });
    EXPECT_EQ(script.messageBoxes()[0].text, "  0   2    1.000");
    EXPECT_EQ(script.messageBoxes()[0].caption, "Formato incompatibile");
    EXPECT_EQ(m->element(0, 0, 0), 9.0f);
    EXPECT_EQ(m->element(1, 1, 0), 0.125f);
}

// Unlike the vector form, a CSV table is stored whole or not at all: with one row for two, even
// the row that fits is dropped.
TEST_F(MatrixEditorFilesTest, CsvOfTheWrongShapeStoresNothing) {
    dir.write("t.csv", ",A,B,C\nAncona,1,2,3\n");
    script.chooseFile(path("t.csv"), 3);
    script.answerMessageBox(IDOK);
    clickLoad();
    ASSERT_EQ(script.messageBoxes().size(), 1u);
    EXPECT_EQ(script.messageBoxes()[0].caption, "Formato incompatibile");
    EXPECT_NE(script.messageBoxes()[0].text.find("la matrice ne ha 2"), std::string::npos);
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{1, 2.5f, -3.25f, 40, 0.125f, 123.5f}));
}

// The row of "Jesi, alta" comes first in the file but lands in the second row of the matrix, hence
// 1 to 6 in order. Layer 0, not on show, is untouched.
TEST_F(MatrixEditorFilesTest, CsvLoadsIntoTheShownLayer) {
    // Rows in another order land under their labels.
    dir.write("t.csv", ",A,B,C\r\n\"Jesi, alta\",4,5,6\r\nAncona,1,2,3\r\n");
    script.chooseFile(path("t.csv"), 3);
    run([](Editor& e) {
        uiDriver::click(item(e, Editor::nextLayerId));
        uiDriver::click(item(e, Editor::loadId));
        EXPECT_EQ(cell(e, 1, 2), "6.000");
    });
    EXPECT_EQ(layerValues(*m, 1), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(m->element(0, 0, 0), 1.0f);
    EXPECT_EQ(m->element(0, 1, 0), 2.5f);
}

TEST_F(MatrixEditorFilesTest, CsvOfOtherLabelsIsReadByPositionOnlyWhenTheUserSaysSo) {
    dir.write("t.csv", ",x,y,z\r\nu,1,2,3\r\nv,4,5,6\r\n");
    const auto before = layerValues(*m, 0);
    // IDNO has to come first: it must leave the matrix as it was, and only then may IDYES
    // overwrite it.
    for (const int answer : {IDNO, IDYES}) {
        script.chooseFile(path("t.csv"), 3);
        script.answerMessageBox(answer);
        clickLoad();
        const auto& asked = script.messageBoxes().back();
        EXPECT_EQ(asked.caption, "Avviso");
        EXPECT_NE(asked.text.find("\"x\" non è il nome di nessuna colonna"), std::string::npos)
            << asked.text;
        const std::vector<float> byPosition = {1, 2, 3, 4, 5, 6};
        EXPECT_EQ(layerValues(*m, 0), answer == IDNO ? before : byPosition);
    }
}

// The fixture's values are exact with three decimals, so they survive the text forms and can be
// compared for equality.
TEST_F(MatrixEditorFilesTest, SaveThenLoadRoundTripsEveryType) {
    const char* extensions[] = {".TXT", ".TXT", ".CSV", ".OMX"};
    for (int type = 1; type <= 4; ++type) {
        // The type is part of the name because types 1 and 2 share an extension and would
        // otherwise use one file.
        const std::string name = path("rt" + std::to_string(type));
        script.chooseFile(name, type);
        clickSave();
        const auto saved = layerValues(*m, 0);
        // Cleared in between, so a load that did nothing would leave zeros and fail the
        // comparison.
        fillWith(*m, 0.0f);
        script.chooseFile(name + extensions[type - 1], type);
        clickLoad();
        EXPECT_EQ(layerValues(*m, 0), saved) << "type " << type;
    }
}

// Both layers are saved and restored although the editor shows layer 0 throughout, in contrast to
// the CSV form.
TEST_F(MatrixEditorFilesTest, OmxHoldsEveryLayer) {
    const auto layer1 = layerValues(*m, 1);
    script.chooseFile(path("strati"), 4);
    clickSave();
    fillWith(*m, 0.0f);
    script.chooseFile(path("strati.OMX"), 4);
    run([](Editor& e) {
        uiDriver::click(item(e, Editor::loadId));
        EXPECT_EQ(cell(e, 1, 2), "123.500");
    });
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{1, 2.5f, -3.25f, 40, 0.125f, 123.5f}));
    EXPECT_EQ(layerValues(*m, 1), layer1);
}

TEST_F(MatrixEditorFilesTest, OmxOfOtherPlacesIsReadByPositionOnlyWhenTheUserSaysSo) {
    script.chooseFile(path("altri.omx"), 4);
    clickSave();
    const auto saved = layerValues(*m, 0);
    // Renamed after saving, so the labels inside the file no longer match those of the editor.
    rows[1] = "Senigallia";
    fillWith(*m, 0.0f);
    for (const int answer : {IDNO, IDYES}) {
        script.chooseFile(path("altri.omx"), 4);
        script.answerMessageBox(answer);
        clickLoad();
        // The script keeps the boxes of both passes, so the count is 1 after IDNO and 2 after
        // IDYES.
        ASSERT_EQ(script.messageBoxes().size(), answer == IDNO ? 1u : 2u);
        const auto& asked = script.messageBoxes().back();
        EXPECT_EQ(asked.caption, "Avviso");
        // Positions in the message count from 1: position 2 is rows[1].
        EXPECT_NE(asked.text.find("alla posizione 2 ha \"Jesi, alta\", che non è un'etichetta "
                                  "dell'area di studio"),
                  std::string::npos)
            << asked.text;
        EXPECT_NE(asked.text.find("Leggere comunque i valori per posizione?"), std::string::npos);
        EXPECT_EQ(layerValues(*m, 0), answer == IDNO ? std::vector<float>(6, 0.0f) : saved);
    }
}

// A name with a known extension says its form, whatever filter is chosen;
// ".TXT" under a CSV or OMX filter is the matrix text form.
struct FormByName {
    const char* name;
    int filter;
    const char* contents;
    std::vector<float> loaded; // layer 0
};

class LoadFormByName : public MatrixEditorFilesTest,
                       public ::testing::WithParamInterface<FormByName> {};

TEST_P(LoadFormByName, FollowsTheExtension) {
    dir.write(GetParam().name, GetParam().contents);
    script.chooseFile(path(GetParam().name), GetParam().filter);
    clickLoad();
    EXPECT_EQ(layerValues(*m, 0), GetParam().loaded) << GetParam().name;
}

// The two CSV names are opened under the text filters, in upper and lower case, and the text name
// under the CSV filter. The last file carries two layers, and its first block must be the one in
// layer 0.
INSTANTIATE_TEST_SUITE_P(
    Names, LoadFormByName,
    ::testing::Values(
        FormByName{
            "upper.CSV", 1, ",A,B,C\nAncona,1,2,3\n\"Jesi, alta\",4,5,6\n", {1, 2, 3, 4, 5, 6}},
        FormByName{
            "lower.csv", 2, ",A,B,C\nAncona,7,8,9\n\"Jesi, alta\",4,5,6\n", {7, 8, 9, 4, 5, 6}},
        FormByName{"plain.TXT",
                   3,
                   "2 3 2\r\n----\r\n----\r\n  1 9 8 7\r\n  2 6 5 4\r\n"
                   "----\r\n  1 0 0 0\r\n  2 0 0 0\r\n",
                   {9, 8, 7, 6, 5, 4}}),
    [](const auto& param) {
        // Test names may not hold a dot, so "upper.CSV" becomes "upperCSV". The cast is needed
        // because isalnum is undefined for negative char values.
        std::string name;
        for (const char c : std::string(param.param.name))
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
        return name;
    });

// "Salva" too: a ".csv" name under the text filter writes the CSV table.
TEST_F(MatrixEditorFilesTest, SaveTakesTheFormFromTheName) {
    script.chooseFile(path("tabella.csv"), 1);
    clickSave();
    const std::string written = fileText(dir.path() / "tabella.csv");
    EXPECT_EQ(written.substr(0, 8), ",A,B,C\r\n") << written;
    // The form taken from the name also becomes the remembered type, so the next dialog starts at
    // CSV although the text filter was chosen.
    EXPECT_EQ(textFormIndex, 3);
}

// A file dropped on the editor is read as "Carica" reads it; on a view of
// totals nothing is dropped.
TEST_F(MatrixEditorFilesTest, DroppedFileIsLoadedAsCaricaLoadsIt) {
    dir.write("dropped.csv", ",A,B,C\nAncona,1,2,3\n\"Jesi, alta\",4,5,6\n");
    run([this](Editor& e) {
        uiDriver::dropFiles(e, {path("dropped.csv")});
        EXPECT_EQ(cell(e, 1, 2), "6.000");
        // The drop counts as one step of undo: a single Ctrl+Z brings back the whole former grid,
        // and OK then stores the original values.
        uiDriver::pressControl(e, 'Z');
        EXPECT_EQ(cell(e, 1, 2), "123.500") << "a drop is undone like a load";
    });
    EXPECT_TRUE(script.fileDialogs().empty());
    EXPECT_EQ(layerValues(*m, 0), (std::vector<float>{1.0f, 2.5f, -3.25f, 40.0f, 0.125f, 123.5f}));
}

} // namespace

} // namespace ombrive
