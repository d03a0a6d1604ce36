/*
 * Runs command lines that are well formed but fail while they are carried out, and checks that the
 * tool ends with status 1 and names the step or option and the file at fault. Each row of the
 * table gets a fresh copy of the sample, puts its own bad file there if it needs one, runs the
 * tool in that folder, then looks at stderr and at the files left behind. Two single tests cover
 * what a failure must not undo: the files of the steps before it and the earlier content of a save
 * target.
 */
#include "tests/batch/BatchProcess.h"
#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace ombrive {

namespace {

struct Failure {
    const char* name;
    std::function<void(const TempDir&)> prepare; // files the run needs
    std::vector<std::string> args;               // run in a copy of the sample
    std::vector<std::string> mentioned;          // the message names these
    // A name may belong to a step before the failing one. LayerTheMatrixLacks lists prima.OMB,
    // which its step 1 would save, although the message blames step 2: a layer the matrix lacks
    // has to be refused before any step runs.
    std::vector<std::string> notWritten;         // files the run must not leave
    friend void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }
};

std::string csvOfE(int rows, int valuesInRow3) {
    std::string text = ",";
    for (int c = 0; c < 11; ++c)
        text += std::string(c ? "," : "") + "S" + std::to_string(c);
    text += "\n";
    for (int r = 0; r < rows; ++r) {
        text += "L" + std::to_string(r);
        for (int c = 0; c < (r == 2 ? valuesInRow3 : 11); ++c)
            text += ",1";
        text += "\n";
    }
    return text;
}

class FailingRun : public ::testing::TestWithParam<Failure> {};

TEST_P(FailingRun, ExitsWithStatusOneNamingStepAndFile) {
    const Failure& f = GetParam();
    TempDir dir;
    copySample(dir.path());
    if (f.prepare)
        f.prepare(dir);
    const BatchRun run = runBatchTool(f.args, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("ombrive-batch: ", 0), 0u) << run.err;
    // Exactly one newline means the failure is told in a single line, with no warning and no
    // second message beside it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    for (const std::string& word : f.mentioned)
        EXPECT_NE(run.err.find(word), std::string::npos) << "\"" << word << "\" in " << run.err;
    for (const std::string& name : f.notWritten)
        EXPECT_FALSE(std::filesystem::exists(dir.path() / name)) << name;
    // No temporary file is left behind either.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
            << entry.path();
}

// The name is captured as a bare pointer and used only when the test runs, so pass a string
// literal; the content is copied into the closure and may be a temporary.
const auto writeIn = [](const char* name, std::string content) {
    return [name, content](const TempDir& d) { d.write(name, content); };
};

INSTANTIATE_TEST_SUITE_P(
    Runs, FailingRun,
    ::testing::Values(
        Failure{"MissingLabelFolder",
                {},
                {"--dir", "nessuna/cartella", "info"},
                {"--dir", "nessuna/cartella", "non esiste"},
                {}},
        Failure{"LabelFolderIsAFile",
                {},
                {"--dir", "zone.dat", "info"},
                {"zone.dat", "non è una cartella"},
                {}},
        Failure{"StateFileOfTheWrongSize",
                writeIn("corto.OMB", std::string(100, 'x')),
                {"load", "corto", "save", "dopo.OMB"},
                {"passo 1 (load corto)", "corto.OMB", "100 byte", "6060"},
                {"dopo.OMB"}},
        Failure{"MissingStateFile",
                {},
                {"simulate", "load", "nessuno"},
                {"passo 2 (load nessuno)", "nessuno.OMB"},
                {}},
        Failure{"CsvRowTooShort",
                writeIn("e.csv", csvOfE(14, 10)),
                {"load", "sample", "import", "E", "e.csv", "--by-position", "save", "dopo.OMB"},
                {"passo 2 (import E e.csv", "\"e.csv\"", "Riga 4", "11 valori"},
                {"dopo.OMB"}},
        Failure{"CsvRowMissing",
                writeIn("e.csv", csvOfE(13, 11)),
                {"import", "E", "e.csv", "--by-position"},
                {"\"e.csv\"", "manca la riga 14"},
                {}},
        Failure{"CsvNotANumber",
                writeIn("t.csv", ",x\na,1\nb,due\nc,3\n"),
                {"import", "T", "t.csv", "--by-position"},
                {"\"t.csv\"", "Riga 3", "\"due\""},
                {}},
        // Labels of another area: by position the shape would fit, so the
        // message says how to read it anyway.
        Failure{"CsvOfOtherLabels",
                writeIn("e.csv", csvOfE(14, 11)),
                {"load", "sample", "import", "E", "e.csv", "save", "dopo.OMB"},
                {"\"e.csv\"", "\"S0\" non è il nome di nessuna colonna", "--by-position"},
                {"dopo.OMB"}},
        Failure{"TextFileOfAnotherMatrix",
                writeIn("t.txt", "14 14 1\n----\n----\n"),
                {"import", "T", "t.txt"},
                {"\"t.txt\"", "riga 1", "Formato file non compatibile", "12 1 1"},
                {}},
        Failure{"VectorLineOutsideTheMatrix",
                writeIn("c.txt", "14 14 1\n----\n----\n  1   1    2.000\n 15   1    3.000\n"),
                {"import", "Cij", "c.txt", "--form", "vector"},
                {"\"c.txt\"", "riga 5", "Formato incompatibile", "15   1    3.000"},
                {}},
        Failure{"MissingImportFile", {}, {"import", "W", "nessuno.csv"}, {"nessuno.csv"}, {}},
        Failure{"SaveIntoAMissingFolder",
                {},
                {"load", "sample", "save", "manca/copia.OMB"},
                {"passo 2 (save manca/copia.OMB)", "manca/copia.OMB"},
                {"manca"}},
        Failure{"ExportIntoAMissingFolder",
                {},
                {"export", "E", "manca/e.csv"},
                {"passo 1 (export E manca/e.csv", "manca/e.csv"},
                {"manca"}},
        Failure{"LayerTheMatrixLacks",
                {},
                {"save", "prima.OMB", "export", "Pij (r)", "p.csv", "--layer", "4"},
                {"passo 2 (export \"Pij (r)\" p.csv --form csv --layer 4)", "4 strati"},
                {"prima.OMB", "p.csv"}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(BatchErrors, StepsBeforeTheFailureKeepTheirEffect) {
    TempDir dir;
    copySample(dir.path());
    const BatchRun run =
        runBatchTool({"--dir", dir.path().string(), "load", "sample", "calibrate-beta", "save",
                      "prima.OMB", "load", "nessuno", "save", "dopo.OMB"});
    EXPECT_EQ(run.status, 1);
    // Load, calibrate-beta and the first save all succeed, yet one line is expected on stdout: not
    // every step that works prints one.
    EXPECT_EQ(linesOf(run.out).size(), 1u) << run.out;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "prima.OMB"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "dopo.OMB"));
}

// A failed save leaves an earlier file of that name exactly as it was.
TEST(BatchErrors, FailedSaveKeepsTheEarlierFile) {
    TempDir dir;
    copySample(dir.path());
    std::filesystem::create_directory(dir.path() / "chiusa");
    dir.write("chiusa/stato.OMB", "vecchio");
    // Without the write bit no temporary file can be created in the folder and nothing can be
    // renamed into it, while stato.OMB stays readable for the comparison at the end. Root is not
    // bound by these bits, so the save would succeed there; that is why access is asked first and
    // the test skipped if the folder is still writable.
    std::filesystem::permissions(dir.path() / "chiusa", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_exec);
    if (access((dir.path() / "chiusa").c_str(), W_OK) == 0)
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    const BatchRun run =
        runBatchTool({"--dir", dir.path().string(), "load", "sample", "save", "chiusa/stato.OMB"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("chiusa/stato.OMB"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(dir.path() / "chiusa/stato.OMB"), "vecchio");
}

} // namespace

} // namespace ombrive
