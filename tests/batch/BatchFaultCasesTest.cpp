// Hostile files and machines against the real batch tool: one table of cases
// for each kind of file. Every case ends with the status it names, within the
// time limit (a hang fails), with no signal and no uncaught exception, with
// the fragments on stderr and no temporary file left behind.

#include "io/SafeFileWriter.h"
#include "tests/batch/BatchProcess.h"
#include "tests/support/StudyAreaFixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ombrive {

namespace {

namespace fs = std::filesystem;

// One row of the tables below. Rows are filled in by position, so a new member belongs at the end,
// with a default, or the existing rows shift. An empty prepare or after is not called. The
// fragments in said only have to be present, in any order: a row that must stay silent needs
// noWarning as its after, and one that must leave something unsaid needs saysNot.
struct FaultCase {
    const char* name;
    std::function<void(const TempDir&)> prepare; // run in a copy of the sample, after this
    std::vector<std::string> args;
    // The tables use 0 also for runs that only warn, 1 for a refused file or a failed step, and 3
    // for NonFiniteResultsAreWarned, where the run goes on to its last step but a press was
    // stopped and the results are not finite.
    int status;
    std::vector<std::string> said; // on stderr
    // Further checks on the folder and the run; returns what went wrong.
    std::function<std::string(const TempDir&, const BatchRun&)> after = {};
    // A row that gives its own limits replaces this value as a whole, so it must repeat the
    // seconds, as the file size rows do with {.fileSize = 4096, .seconds = 20}.
    ChildLimits limits = {.seconds = 20};
    // Failures show the row's name; the function objects in a row have no readable form.
    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class FaultCaseRun : public ::testing::TestWithParam<FaultCase> {};

// The shared course of every row: copy the sample, spoil something in the copy, run the tool there
// within the row's limits, then check how it ended, what it said and what it left. The folder
// belongs to this one test, so a row may damage any sample file without touching the others.
TEST_P(FaultCaseRun, EndsAsNamedWithoutCrashOrHang) {
    const FaultCase& c = GetParam();
    TempDir dir;
    copySample(dir.path());
    if (c.prepare)
        c.prepare(dir);
    const BatchRun run = runBatchTool(c.args, dir.path(), c.limits);
    // This check and the next end the test at once, because after a hang or a death by signal the
    // exit status means nothing and the later checks would only bury the cause.
    ASSERT_FALSE(run.timedOut) << "hangs";
    ASSERT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.status, c.status) << run.err;
    // The GNU C++ runtime prints these words when an exception escapes, so the text gives the
    // reason even where the end of the process alone would not.
    EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
    for (const std::string& fragment : c.said)
        EXPECT_NE(run.err.find(fragment), std::string::npos) << "\"" << fragment << "\" in\n"
                                                             << run.err;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
            << entry.path();
    // The row's own check comes last and sees the folder as the tool left it. An empty string
    // means that all is well; any other text fails the test and is shown together with both output
    // streams.
    if (c.after) {
        const std::string problem = c.after(dir, run);
        EXPECT_TRUE(problem.empty()) << problem << "\n" << run.out << run.err;
    }
}

// Names need to be unique only within one table: Fifo can occur in several, because GoogleTest
// puts the table's own prefix, such as StateFile or Csv, in front. Only letters, digits and
// underscores are allowed.
std::string nameOf(const ::testing::TestParamInfo<FaultCase>& info) {
    return info.param.name;
}

// ---- preparations ---------------------------------------------------------

using Prepare = std::function<void(const TempDir&)>;

// Opening a FIFO to read normally waits until somebody opens it to write, and here nobody does. A
// tool that opened the file before asking for its type would therefore stand still until the time
// limit and fail as a hang, not as a wrong message.
Prepare fifoAt(std::string name) {
    return [name](const TempDir& d) {
        // mkfifo fails if the name is taken, and some rows use the name of a sample file, such as
        // spop.dat. Removing a name that does not exist is no error.
        fs::remove(d.path() / name);
        // An ASSERT leaves only the function it stands in, here the closure, which must return
        // void for that. The test body still runs the tool afterwards, but the test is already
        // marked as failed.
        ASSERT_EQ(mkfifo((d.path() / name).c_str(), 0644), 0);
    };
}

// Puts an empty folder where the tool expects a file. The earlier file has to go first, as with
// ind.dat, because a folder cannot be created over it.
Prepare folderAt(std::string name) {
    return [name](const TempDir& d) {
        fs::remove(d.path() / name);
        fs::create_directory(d.path() / name);
    };
}

// A file whose every read fails with EIO: this process's own memory read at
// offset 0, which is never mapped.
Prepare readErrorAt(std::string name) {
    // The link is followed by the process that opens it, so "self" is then the batch tool and not
    // this test. On Linux the target counts as a regular file: it passes the check that stops
    // folders, pipes and devices, and the failure comes only from the read itself. This is how the
    // rows reach the messages about input/output errors.
    return [name](const TempDir& d) {
        fs::remove(d.path() / name);
        fs::create_symlink("/proc/self/mem", d.path() / name);
    };
}

// Gives a row a device without the rights needed to create one: the link points at /dev/zero or
// /dev/null. The tool must judge what the link leads to, since reading /dev/zero never comes to an
// end. The target is stored as given, so a relative one would be resolved from the folder of the
// link.
Prepare linkAt(std::string name, std::string target) {
    return [name, target](const TempDir& d) {
        fs::remove(d.path() / name);
        fs::create_symlink(target, d.path() / name);
    };
}

// Both strings are copied into the closure, because the row is built long before its test runs. In
// CountBeyondAnyArea the file announces 2000000000 names and holds one; that must end with status
// 1, whereas the label files that cannot be read only leave their group empty, with a warning and
// status 0.
Prepare writeAt(std::string name, std::string content) {
    return [name, content](const TempDir& d) { d.write(name, content); };
}

// The old content is read completely before write is entered, so the file can be its own source.
// With the three bytes of the UTF-8 mark in front of zone.dat, the count on its first line no
// longer starts at byte 0.
Prepare prefixed(std::string name, std::string prefix) {
    return [name, prefix](const TempDir& d) { d.write(name, prefix + readFile(d.path() / name)); };
}

// ---- checks after the run -------------------------------------------------

using After = std::function<std::string(const TempDir&, const BatchRun&)>;

// A plain search in stdout. The rows end their text with a blank so that a number is compared
// whole: "nZones=12 " is not found in "nZones=120 ".
After outputHas(std::string text) {
    return [text](const TempDir&, const BatchRun& run) {
        return run.out.find(text) == std::string::npos ? "no \"" + text + "\" in the output"
                                                       : std::string();
    };
}

// Demands that stderr is completely empty, which an empty said cannot do, as that list only asks
// for texts that must be there.
After noWarning() {
    return [](const TempDir&, const BatchRun& run) {
        return run.err.empty() ? std::string() : "a warning was given";
    };
}

// Used mostly for the file of a step after the failing one: dopo.OMB must not exist when the
// import before the save was refused, or the run went on with a state it had rejected.
After fileIsAbsent(std::string name) {
    return [name](const TempDir& d, const BatchRun&) {
        return fs::exists(d.path() / name) ? name + " was written" : std::string();
    };
}

// The sample's Oi (14 x 1) as a matrix-form file with the given row lines.
Prepare oiText(std::string name, std::string rows) {
    // Three header lines come first, so matrix row r stands on line r + 3 of the file. In
    // InexactValuesWarned the row "4 abc" is therefore reported as "riga 7". The rows are added as
    // given, with their own line ends and without any check, which lets a case leave out, repeat
    // or garble them.
    return [name, rows](const TempDir& d) { d.write(name, "14 1 1\r\n----\r\n----\r\n" + rows); };
}

// Rows first ... last of a one-column matrix-form file, each holding 1.5.
std::string oiRows(int first, int last) {
    std::string rows;
    for (int row = first; row <= last; ++row)
        rows += "  " + std::to_string(row) + "    1.500 \r\n";
    return rows;
}

// The sample's matrix m exported as CSV into name, with the cell of matrix
// row `row` and column `col` (1-based) replaced by text.
Prepare csvWith(std::string m, std::string name, int row, int col, std::string text) {
    // Lets the tool write the table itself, so that labels, separators and number format are right
    // and the one replaced cell is the only fault the import can find. The file is exported, cut
    // into lines, changed and written back under the same name before the row's own run starts.
    return [=](const TempDir& d) {
        ASSERT_EQ(runBatchTool({"load", "sample", "export", m, name}, d.path()).status, 0);
        std::vector<std::string> lines = linesOf(readFile(d.path() / name));
        std::string& line = lines.at(static_cast<std::size_t>(row));
        // Steps over col commas, because field 0 is the row's label. In "Civitavecchia,1,2,3" with
        // col 2 the commas at 13 and 15 are passed and the cell starts at 16. The column must
        // exist: past the last comma find returns npos, and adding 1 to that starts again at 0.
        // Commas are counted without regard to quotes, so the label must not contain one.
        std::size_t at = 0;
        for (int field = 0; field < col; ++field)
            at = line.find(',', at) + 1;
        // The cell ends at the next comma. In the last column there is none; npos minus at is then
        // larger than what remains, and replace stops at the end of the line.
        line.replace(at, line.find(',', at) - at, text);
        std::string joined;
        for (const std::string& l : lines)
            joined += l + "\n";
        d.write(name, joined);
    };
}

After saysNot(std::string text) {
    return [text](const TempDir&, const BatchRun& run) {
        return run.err.find(text) == std::string::npos ? std::string()
                                                       : "\"" + text + "\" was said";
    };
}

// A copy of the sample whose beta (the last four bytes) is the given float.
Prepare withBetaBytes(std::string name, std::string bytes) {
    // The bytes are in little-endian order: 00 00 C0 7F is 0x7FC00000, a quiet NaN, and 00 00 80
    // 7F is 0x7F800000, plus infinity. The rows pass the length 4 to the string's constructor
    // because the first byte is zero and would otherwise end the text at once.
    return [name, bytes](const TempDir& d) {
        std::string state = readFile(d.path() / "sample.OMB");
        // Four bytes are exchanged for four, so the file keeps its 6060 bytes and passes the size
        // check. A string of another length would test the wrong size instead of the value of
        // beta.
        state.replace(state.size() - 4, 4, bytes);
        d.write(name, state);
    };
}

// ---- state file ------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    StateFile, FaultCaseRun,
    ::testing::Values(FaultCase{"Missing",
                                {},
                                {"load", "nessuno", "save", "dopo.OMB"},
                                1,
                                {"passo 1 (load nessuno)", "\"nessuno.OMB\"", "il file non esiste"},
                                fileIsAbsent("dopo.OMB")},
                      FaultCase{"Folder",
                                folderAt("cartella.OMB"),
                                {"load", "cartella.OMB"},
                                1,
                                {"\"cartella.OMB\"", "è una cartella"}},
                      FaultCase{"Fifo",
                                fifoAt("tubo.OMB"),
                                {"load", "tubo.OMB"},
                                1,
                                {"\"tubo.OMB\"", "pipe (FIFO)", "non un file regolare"}},
                      FaultCase{"Device",
                                linkAt("zeri.OMB", "/dev/zero"),
                                {"load", "zeri.OMB"},
                                1,
                                {"\"zeri.OMB\"", "dispositivo"}},
                      FaultCase{"ReadError",
                                readErrorAt("memoria.OMB"),
                                {"load", "memoria.OMB"},
                                1,
                                {"\"memoria.OMB\"", "Nulla è stato caricato"}},
                      // Loaded as the desktop loads it, but said.
                      FaultCase{"NanBeta",
                                withBetaBytes("nanbeta.OMB", std::string("\0\0\xC0\x7F", 4)),
                                {"load", "nanbeta", "save", "dopo.OMB"},
                                0,
                                {"attenzione: passo 1 (load nanbeta)",
                                 "beta nel file non è un numero finito (nan)",
                                 "il campo Beta lo mostra come"}},
                      FaultCase{"InfiniteBeta",
                                withBetaBytes("infbeta.OMB", std::string("\0\0\x80\x7F", 4)),
                                {"load", "infbeta"},
                                0,
                                {"beta nel file non è un numero finito (inf)"}},
                      FaultCase{"OneByteShort",
                                [](const TempDir& d) {
                                    // Leaving out the first byte turns 6060 bytes into 6059. The
                                    // message must give both numbers, the size found and the size
                                    // expected.
                                    d.write("corto.OMB",
                                            readFile(d.path() / "sample.OMB").substr(1));
                                },
                                {"load", "corto.OMB"},
                                1,
                                {"\"corto.OMB\"", "6059 byte", "6060"}}),
    nameOf);

// ---- label files -------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    LabelFile, FaultCaseRun,
    ::testing::Values(FaultCase{"Folder",
                                folderAt("ind.dat"),
                                {"info"},
                                0,
                                {"attenzione: il file di etichette \"ind.dat\"", "è una cartella",
                                 "gruppo è vuoto"},
                                outputHas("nInd=0 ")},
                      FaultCase{"ReadError",
                                readErrorAt("mot.dat"),
                                {"info"},
                                0,
                                {"\"mot.dat\"", "errore di ingresso/uscita"},
                                outputHas("nMot=0 ")},
                      FaultCase{"Fifo",
                                fifoAt("spop.dat"),
                                {"info"},
                                0,
                                {"\"spop.dat\"", "pipe (FIFO)"},
                                outputHas("nSpop=0 ")},
                      FaultCase{"Device",
                                linkAt("occup.dat", "/dev/zero"),
                                {"info"},
                                0,
                                {"\"occup.dat\"", "dispositivo"},
                                outputHas("nOccup=0 ")},
                      // A byte-order mark does not hide the count: the sample still loads.
                      FaultCase{"ByteOrderMark",
                                prefixed("zone.dat", "\xEF\xBB\xBF"),
                                {"load", "sample", "info"},
                                0,
                                {},
                                [](const TempDir& d, const BatchRun& run) {
                                    // Two checks in one: the count must have been read as 12, and
                                    // nothing may have been said about it. The first problem found
                                    // is returned, so a wrong count is reported before a warning
                                    // that may come from it.
                                    const std::string problem = outputHas("nZones=12 ")(d, run);
                                    return problem.empty() ? noWarning()(d, run) : problem;
                                }},
                      FaultCase{"CountBeyondAnyArea",
                                writeAt("zone.dat", "2000000000\nA\n"),
                                {"info"},
                                1,
                                {"zone.dat", "troppi nomi"}}),
    nameOf);

// ---- matrix text form ----------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    MatrixText, FaultCaseRun,
    ::testing::Values(
        FaultCase{"Missing",
                  {},
                  {"import", "E", "nessuno.txt"},
                  1,
                  {"\"nessuno.txt\"", "il file non esiste"}},
        FaultCase{"Folder", folderAt("e.txt"), {"import", "E", "e.txt"}, 1, {"è una cartella"}},
        FaultCase{"Fifo",
                  fifoAt("e.txt"),
                  {"load", "sample", "import", "E", "e.txt", "save", "dopo.OMB"},
                  1,
                  {"passo 2 (import E e.txt", "pipe (FIFO)"},
                  fileIsAbsent("dopo.OMB")},
        FaultCase{"ReadError",
                  readErrorAt("e.txt"),
                  {"import", "E", "e.txt"},
                  1,
                  {"\"e.txt\"", "Errore di lettura", "errore di ingresso/uscita"}},
        FaultCase{"HeaderOfAnotherMatrix",
                  writeAt("e.txt", "13 14 1\n----\n----\n"),
                  {"import", "E", "e.txt"},
                  1,
                  {"\"e.txt\"", "riga 1", "Formato file non compatibile"}},
        // Read by the rules of the form, but each such line is said.
        FaultCase{"InexactValuesWarned",
                  oiText("oi.txt", "  1 nan \r\n  2 \t5.0 \r\n  3 3714,75 \r\n  4 abc \r\n"
                                   "  5 7.5xyz \r\n  6 1e39 \r\n  7 -1e40 \r\n"),
                  {"load", "sample", "import", "Oi", "oi.txt"},
                  0,
                  {"attenzione: passo 2 (import Oi oi.txt", "riga 4, colonna 1: \"nan\"",
                   "riga 5, colonna 1: \"\t5.0\"", "riga 6, colonna 1: \"3714,75\"",
                   "riga 7, colonna 1: \"abc\"", "riga 8, colonna 1: \"7.5xyz\"",
                   "riga 9, colonna 1: \"1e39\" è oltre il massimo di un float: è diventato "
                   "+inf (infinito)",
                   "riga 10, colonna 1: \"-1e40\" è oltre il massimo di un float: è diventato "
                   "-inf"}},
        FaultCase{"BeyondTenLinesOnlyCounted",
                  oiText("oi.txt", "1 1,5\n2 2,5\n3 3,5\n4 4,5\n5 5,5\n6 6,5\n7 7,5\n"
                                   "8 8,5\n9 9,5\n10 10,5\n11 11,5\n12 12,5\n13 13.5\n14 14.5\n"),
                  {"import", "Oi", "oi.txt"},
                  0,
                  {"riga 13, colonna 1", "12 righe in tutto"},
                  saysNot("riga 14,")},
        // Lines that do not follow the matrix's shape are read by the same
        // rules, and each is named.
        FaultCase{"RowMissing",
                  oiText("oi.txt", oiRows(1, 13)),
                  {"load", "sample", "import", "Oi", "oi.txt"},
                  0,
                  {"riga 17: il file finisce prima della riga 14 della matrice, che ne ha 14"}},
        FaultCase{"OnlyTheHeader",
                  oiText("oi.txt", ""),
                  {"load", "sample", "import", "Oi", "oi.txt"},
                  0,
                  {"riga 4: il file finisce prima della riga 1 della matrice"}},
        FaultCase{"ValueTooMany",
                  oiText("oi.txt", oiRows(1, 1) + "  2    1.500    7.250 \r\n" + oiRows(3, 14)),
                  {"load", "sample", "import", "Oi", "oi.txt"},
                  0,
                  {"riga 5 (riga 2 della matrice): 2 valori invece di 1"}},
        FaultCase{"RowTooMany",
                  oiText("oi.txt", oiRows(1, 15) + "\r\n"),
                  {"load", "sample", "import", "Oi", "oi.txt"},
                  0,
                  {"riga 18: la matrice ha solo 14 righe"}},
        FaultCase{"TrailingBlankLinesAreNoRows",
                  oiText("oi.txt", oiRows(1, 14) + "\r\n  \r\n"),
                  {"load", "sample", "import", "Oi", "oi.txt", "--strict"},
                  0,
                  {},
                  noWarning()},
        FaultCase{"StrictRefusesAMissingRow",
                  oiText("oi.txt", oiRows(1, 13)),
                  {"load", "sample", "import", "Oi", "oi.txt", "--strict", "save", "dopo.OMB"},
                  1,
                  {"riga 17: il file finisce prima", "non ha cambiato nulla"},
                  fileIsAbsent("dopo.OMB")},
        FaultCase{"StrictRefusesAndWritesNothing",
                  oiText("oi.txt", "  1 1 \r\n  2 3714,75 \r\n"),
                  {"load", "sample", "import", "Oi", "oi.txt", "--strict", "save", "dopo.OMB"},
                  1,
                  {"passo 2 (import Oi oi.txt --form matrix --strict)",
                   "riga 5, colonna 1: \"3714,75\"", "non ha cambiato nulla"},
                  fileIsAbsent("dopo.OMB")},
        FaultCase{
            "WrittenFileIsWhole",
            {},
            {"load", "sample", "export", "Oi", "oi.txt", "import", "Oi", "oi.txt", "--strict"},
            0,
            {},
            noWarning()}),
    nameOf);

// ---- vector text form ------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    VectorText, FaultCaseRun,
    ::testing::Values(FaultCase{"Fifo",
                                fifoAt("oi.txt"),
                                {"import", "Oi", "oi.txt", "--form", "vector"},
                                1,
                                {"\"oi.txt\"", "pipe (FIFO)"}},
                      FaultCase{"Device",
                                linkAt("oi.txt", "/dev/zero"),
                                {"import", "Oi", "oi.txt", "--form", "vector"},
                                1,
                                {"\"oi.txt\"", "dispositivo"}},
                      FaultCase{"ReadError",
                                readErrorAt("oi.txt"),
                                {"import", "Oi", "oi.txt", "--form", "vector"},
                                1,
                                {"\"oi.txt\"", "errore di ingresso/uscita"}},
                      FaultCase{"RowOutsideTheMatrix",
                                writeAt("oi.txt",
                                        "14 1 1\n----\n----\n  1   1    2.000\n 15   1    3.000\n"),
                                {"import", "Oi", "oi.txt", "--form", "vector"},
                                1,
                                {"\"oi.txt\"", "riga 5", "Formato incompatibile"}},
                      FaultCase{"InexactValueWarned",
                                oiText("oi.txt", " 3 1 3714,75\r\n 4 1 2.5\r\n"),
                                {"import", "Oi", "oi.txt", "--form", "vector"},
                                0,
                                {"riga 4, colonna 1: \"3714,75\""},
                                saysNot("riga 5")},
                      FaultCase{"TabsSeparateWholeValues",
                                oiText("oi.txt", "5\t1\t2.0\r\n"),
                                {"import", "Oi", "oi.txt", "--form", "vector", "--strict"},
                                0,
                                {},
                                noWarning()}),
    nameOf);

// ---- CSV ---------------------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Csv, FaultCaseRun,
    ::testing::Values(FaultCase{"Fifo",
                                fifoAt("fij.csv"),
                                {"import", "Fij", "fij.csv"},
                                1,
                                {"\"fij.csv\"", "pipe (FIFO)"}},
                      FaultCase{"ReadError",
                                readErrorAt("fij.csv"),
                                {"load", "sample", "import", "Fij", "fij.csv", "save", "dopo.OMB"},
                                1,
                                {"passo 2 (import Fij fij.csv", "errore di ingresso/uscita"},
                                fileIsAbsent("dopo.OMB")},
                      FaultCase{"Folder",
                                folderAt("fij.csv"),
                                {"import", "Fij", "fij.csv"},
                                1,
                                {"\"fij.csv\"", "è una cartella"}},
                      FaultCase{"WrongShape",
                                writeAt("t.csv", ",x\na,1\n"),
                                {"import", "T", "t.csv"},
                                1,
                                {"\"t.csv\"", "Riga 1 del file"}},
                      FaultCase{"NanCell",
                                csvWith("Fij", "fij.csv", 1, 2, "nan"),
                                {"load", "sample", "import", "Fij", "fij.csv", "save", "dopo.OMB"},
                                1,
                                {"Riga 2 del file (riga 1 della matrice, \"Civitavecchia\"), "
                                 "colonna 2 della matrice (\"Tarquinia\"): \"nan\" non è un "
                                 "valore finito",
                                 "--allow-nonfinite"},
                                fileIsAbsent("dopo.OMB")},
                      FaultCase{"MinusInfinity",
                                csvWith("Fij", "fij.csv", 3, 4, "-Infinity"),
                                {"import", "Fij", "fij.csv"},
                                1,
                                {"Riga 4 del file", "\"-Infinity\" non è un valore finito"}},
                      // A state that holds them already goes out and back the same.
                      FaultCase{"NonFiniteAllowedRoundTrip",
                                csvWith("Fij", "fij.csv", 2, 3, "-inf"),
                                {"load", "sample", "import", "Fij", "fij.csv", "--allow-nonfinite",
                                 "export", "Fij", "ancora.csv"},
                                0,
                                {},
                                [](const TempDir& d, const BatchRun&) {
                                    // Compares all bytes of the second export with the edited
                                    // input, so every finite cell has to come back as well, not
                                    // just the infinite one. The cell is written as "-inf" for
                                    // this reason: the import may accept other spellings, but the
                                    // comparison needs the one the export uses.
                                    return readFile(d.path() / "ancora.csv") ==
                                                   readFile(d.path() / "fij.csv")
                                               ? std::string()
                                               : std::string("the table came back changed");
                                }},
                      // Let in on purpose, a nan would spread: Simula is
                      // stopped before it reads it, Calib. Beta says so.
                      FaultCase{"NonFiniteResultsAreWarned",
                                csvWith("Cij", "cij.csv", 2, 1, "nan"),
                                {"load", "sample", "import", "Cij", "cij.csv", "--allow-nonfinite",
                                 "simulate", "calibrate-beta"},
                                3,
                                {"passo 3 (simulate 1): non stabile: la pressione 1 è stata "
                                 "fermata prima di cambiare lo stato: Cij ha un valore non finito "
                                 "(nan o infinito), il primo in riga «Tarquinia», colonna "
                                 "«Civitavecchia». E, P e W restano come prima.",
                                 "passo 4 (calibrate-beta 1): alla pressione 1 beta=nan",
                                 "valori non finiti"}}),
    nameOf);

// ---- save targets --------------------------------------------------------------

// A temporary of the writers' naming whose process is gone, as a save killed
// with kill -9 leaves it.
Prepare leftoverOfAKilledSave(std::string target) {
    // Needs a process number that was real but no longer belongs to a running process. A child
    // that ends at once supplies it, and temporaryName then builds the name as the tool's writer
    // would for that process. The half-written content stands for a save that was cut off before
    // its end.
    return [target](const TempDir& d) {
        const pid_t child = fork();
        // _exit skips the exit handlers and the flushing of buffers that the child has copied from
        // the test process; with exit, output still waiting there could appear twice.
        if (child == 0)
            _exit(0);
        // Until it is waited for, the ended child remains in the process table as a zombie, and
        // its number could still pass for a living process.
        waitpid(child, nullptr, 0);
        d.write(temporaryName(target, child, 0), "mezzo file");
    };
}

// No write bit is left for anybody, so the mode of the file itself shows that it is protected. The
// permissions are replaced as a whole, not added to those copied from the sample.
Prepare readOnlyCopyOfTheSample(std::string name) {
    return [name](const TempDir& d) {
        fs::copy_file(d.path() / "sample.OMB", d.path() / name);
        fs::permissions(d.path() / name,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    };
}

// Compares byte for byte with the untouched sample in the same folder. A state loaded from the
// sample and saved again could give the same bytes, so ReadOnly and FileSizeLimitOverAnEarlierFile
// set beta to 2 between the load and the save.
After sameAsTheSample(std::string name) {
    return [name](const TempDir& d, const BatchRun&) {
        return readFile(d.path() / name) == readFile(d.path() / "sample.OMB")
                   ? std::string()
                   : name + " is not the sample any more";
    };
}

// A writer that fills a temporary file and renames it over the target would succeed and leave a
// regular file where the pipe was. The exit status alone does not show that; the type of the file
// does.
After stillAFifo(std::string name) {
    return [name](const TempDir& d, const BatchRun&) {
        return fs::status(d.path() / name).type() == fs::file_type::fifo ? std::string()
                                                                         : name + " was replaced";
    };
}

// What a save or an export may do to its target: a pipe, a folder, a device or a protected file is
// refused, and a write that breaks off leaves either the earlier file whole or no file. The limit
// of 4096 bytes is below the 6060 of a state, so that write fails partway; the tool must survive
// this and report it with status 1. LeftoverOfAKilledSave names no fragment and no check of its
// own: it is decided by the search for ".tmp-" in the shared test body.
INSTANTIATE_TEST_SUITE_P(
    SaveTarget, FaultCaseRun,
    ::testing::Values(FaultCase{"Fifo",
                                fifoAt("tubo.OMB"),
                                {"load", "sample", "save", "tubo.OMB"},
                                1,
                                {"passo 2 (save tubo.OMB)", "pipe (FIFO)",
                                 "non è stato sovrascritto"},
                                stillAFifo("tubo.OMB")},
                      FaultCase{"Folder",
                                folderAt("cartella.OMB"),
                                {"save", "cartella.OMB"},
                                1,
                                {"cartella.OMB\"", "è una cartella"}},
                      FaultCase{"Device",
                                linkAt("nulla.OMB", "/dev/null"),
                                {"save", "nulla.OMB"},
                                1,
                                {"dispositivo", "non è stato sovrascritto"}},
                      FaultCase{"ExportToFifo",
                                fifoAt("e.csv"),
                                {"export", "E", "e.csv"},
                                1,
                                {"passo 1 (export E e.csv", "pipe (FIFO)"},
                                stillAFifo("e.csv")},
                      // Refused whoever runs the tool, root included.
                      FaultCase{"ReadOnly",
                                readOnlyCopyOfTheSample("sola.OMB"),
                                {"load", "sample", "beta", "2", "save", "sola.OMB"},
                                1,
                                {"passo 3 (save sola.OMB)", "protetto da scrittura"},
                                sameAsTheSample("sola.OMB")},
                      FaultCase{"FileSizeLimitOverAnEarlierFile",
                                [](const TempDir& d) {
                                    // Makes an earlier file at the target, which the failed save
                                    // must leave unchanged and mention in its message. The next
                                    // row runs into the same limit without such a file.
                                    fs::copy_file(d.path() / "sample.OMB", d.path() / "prima.OMB");
                                },
                                {"load", "sample", "beta", "2", "save", "prima.OMB"},
                                1,
                                {"passo 3 (save prima.OMB)", "dimensione massima",
                                 "un file precedente con lo stesso nome è rimasto intatto"},
                                sameAsTheSample("prima.OMB"),
                                {.fileSize = 4096, .seconds = 20}},
                      FaultCase{"FileSizeLimitOnANewFile",
                                {},
                                {"load", "sample", "save", "nuovo.OMB"},
                                1,
                                {"dimensione massima", "Il file non è stato salvato."},
                                [](const TempDir& d, const BatchRun& run) {
                                    // Here the target did not exist before, so the sentence about
                                    // an earlier file left intact would be untrue. The text is
                                    // checked first, then that the failed save has left no file of
                                    // that name.
                                    if (run.err.find("precedente") != std::string::npos)
                                        return std::string("claims an earlier file");
                                    return fileIsAbsent("nuovo.OMB")(d, run);
                                },
                                {.fileSize = 4096, .seconds = 20}},
                      FaultCase{"FileSizeLimitOnAnExport",
                                {},
                                {"load", "sample", "export", "Fij", "fij.csv"},
                                1,
                                {"\"fij.csv\"", "dimensione massima"},
                                fileIsAbsent("fij.csv"),
                                {.fileSize = 512, .seconds = 20}},
                      // The library writes nothing to the disk itself, so
                      // nothing of the failed file is left for its exit.
                      FaultCase{"FileSizeLimitOnAnOmxExport",
                                {},
                                {"load", "sample", "export", "Fij", "fij.omx", "--form", "omx"},
                                1,
                                {"\"fij.omx\"", "dimensione massima"},
                                fileIsAbsent("fij.omx"),
                                {.fileSize = 4096, .seconds = 20}},
                      // The leftover is gone afterwards: no file of the temporaries'
                      // naming may remain in the folder.
                      FaultCase{"LeftoverOfAKilledSave",
                                leftoverOfAKilledSave("sample.OMB"),
                                {"load", "sample", "save", "sample.OMB"},
                                0,
                                {}},
                      FaultCase{"MissingFolder",
                                {},
                                {"save", "manca/copia.OMB"},
                                1,
                                {"\"manca/copia.OMB\"", "la cartella non esiste"}}),
    nameOf);

// ---- --observed ---------------------------------------------------------------

// A state file of the sample's with one observed E cell made nan.
Prepare observedWithNan(std::string name) {
    // Works in two stages: csvWith writes e.csv with nan in row 1, column 2, and the tool then
    // imports it and saves the state under the given name. --allow-nonfinite is needed because the
    // import refuses such a cell otherwise. The position matters, since NanRefused expects exactly
    // "riga 1, colonna 2" in the message.
    return [name](const TempDir& d) {
        csvWith("E", "e.csv", 1, 2, "nan")(d);
        ASSERT_EQ(runBatchTool(
                      {"load", "sample", "import", "E", "e.csv", "--allow-nonfinite", "save", name},
                      d.path())
                      .status,
                  0);
    };
}

// Both files have the size of a valid state, so only a look at the values can refuse them. In
// GarbageRefused every byte is FF, and four such bytes read as a float are 0xFFFFFFFF, a NaN. No
// report may be written in either case.
INSTANTIATE_TEST_SUITE_P(
    Observed, FaultCaseRun,
    ::testing::Values(FaultCase{"NanRefused",
                                observedWithNan("oss.OMB"),
                                {"load", "sample", "report", "r.html", "--observed", "oss.OMB"},
                                1,
                                {"--observed", "\"oss.OMB\" ha 1 valore non finito",
                                 "in E, il primo alla riga 1, colonna 2"},
                                fileIsAbsent("r.html")},
                      FaultCase{"GarbageRefused",
                                writeAt("oss.OMB", std::string(6060, '\xFF')),
                                {"load", "sample", "report", "r.html", "--observed", "oss.OMB"},
                                1,
                                {"--observed", "valori non finiti"},
                                fileIsAbsent("r.html")}),
    nameOf);

// ---- --history ---------------------------------------------------------------

After fileHolds(std::string name, std::string content) {
    // On a difference the present content is part of the message, so a failure shows what was
    // written into the file and not merely that it changed.
    return [name, content](const TempDir& d, const BatchRun&) {
        const std::string now = readFile(d.path() / name);
        return now == content ? std::string() : name + " holds\n" + now;
    };
}

// The exact first line of a history file, with its CRLF. Rows use it to make a file the tool
// accepts as its own; ReadOnlyHistoryLeftAlone needs that, as otherwise the file could be refused
// for its content and not for its protection.
const std::string historyHeader = "step,press,beta,cTot,cTotCal,change\r\n";

// The content has to be written before the rights are taken away, or the test could not fill its
// own file.
Prepare readOnlyFile(std::string name, std::string content) {
    return [name, content](const TempDir& d) {
        d.write(name, content);
        fs::permissions(d.path() / name, fs::perms::owner_read | fs::perms::group_read);
    };
}

// The history option adds rows to a file that may already exist, so the rows here settle which
// files it may touch: none that is a pipe, is write-protected or does not start as a history does.
// Each refusal must end with status 1 and leave the file as it was. An accepted history grows, and
// a run without a press creates no file at all.
INSTANTIATE_TEST_SUITE_P(
    History, FaultCaseRun,
    ::testing::Values(
        FaultCase{"FifoRefusedWithoutWaiting",
                  fifoAt("h.csv"),
                  {"--history", "h.csv", "load", "sample", "simulate"},
                  1,
                  {"--history", "\"h.csv\"", "pipe (FIFO)"},
                  stillAFifo("h.csv")},
        // Even the state file the run is about to load.
        FaultCase{"StateFileLeftAlone",
                  [](const TempDir& d) {
                      // The copy is at once the history target and the state that the run loads.
                      // Rows added to its end would change its size and spoil it as a state file,
                      // so it has to be refused before anything is written.
                      fs::copy_file(d.path() / "sample.OMB", d.path() / "copia.OMB");
                  },
                  {"--history", "copia.OMB", "load", "copia", "simulate"},
                  1,
                  {"--history", "\"copia.OMB\"", "non è una cronologia", "non è stato toccato"},
                  sameAsTheSample("copia.OMB")},
        FaultCase{"OtherCsvLeftAlone",
                  writeAt("dati.csv", "a,b\n1,2\n"),
                  {"--history", "dati.csv", "load", "sample", "simulate"},
                  1,
                  {"\"dati.csv\"", "non è una cronologia"},
                  fileHolds("dati.csv", "a,b\n1,2\n")},
        FaultCase{"ReadOnlyHistoryLeftAlone",
                  readOnlyFile("h.csv", historyHeader),
                  {"--history", "h.csv", "load", "sample", "simulate"},
                  1,
                  {"\"h.csv\"", "protetto da scrittura"},
                  fileHolds("h.csv", historyHeader)},
        FaultCase{"EarlierHistoryGetsTheNewRows",
                  writeAt("h.csv", historyHeader + "simulate,1,0.15,,,\r\n"),
                  {"--history", "h.csv", "load", "sample", "simulate", "2"},
                  0,
                  {},
                  [](const TempDir& d, const BatchRun&) {
                      // Four lines are expected: the header, the row that was there before, and
                      // one row for each of the two presses of "simulate 2".
                      const std::vector<std::string> rows = linesOf(readFile(d.path() / "h.csv"));
                      // The size is tested first, so that rows[0] and rows[3] exist when they are
                      // read. linesOf takes off the '\n' but leaves the '\r', hence the single
                      // "\n" added before the comparison with the header.
                      if (rows.size() != 4 || rows[0] + "\n" != historyHeader)
                          return std::string("not the header and three rows");
                      // The last row must carry the step's name and press number 2, so new rows go
                      // below the old one, in the order of the presses.
                      return rows[3].rfind("simulate,2,", 0) == 0 ? std::string()
                                                                  : "last row " + rows[3];
                  }},
        FaultCase{"NoPressNoFile",
                  {},
                  {"--history", "h.csv", "load", "sample", "save", "copia.OMB"},
                  0,
                  {},
                  fileIsAbsent("h.csv")}),
    nameOf);

// ---- report targets ----------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    ReportTarget, FaultCaseRun,
    ::testing::Values(FaultCase{"JsonOnThePage",
                                {},
                                {"load", "sample", "report", "r.html", "--json", "r.html"},
                                1,
                                {"\"r.html\" è lo stesso file di \"r.html\""},
                                fileIsAbsent("r.html")},
                      FaultCase{"JsonOnThePageByAnotherPath",
                                writeAt("r.html", "prima"),
                                {"load", "sample", "report", "r.html", "--json", "./r.html"},
                                1,
                                {"è lo stesso file", "Nessun file è stato scritto"},
                                fileHolds("r.html", "prima")},
                      FaultCase{"JsonIntoAMissingFolderKeepsTheEarlierPage",
                                writeAt("r.html", "prima"),
                                {"load", "sample", "report", "r.html", "--json", "manca/r.json"},
                                1,
                                {"\"manca/r.json\"", "la cartella non esiste"},
                                fileHolds("r.html", "prima")},
                      FaultCase{"ReadOnlyJsonKeepsTheEarlierPage",
                                [](const TempDir& d) {
                                    // The page exists with known content and only the JSON target
                                    // is protected. As r.html must still hold "prima" afterwards,
                                    // the tool has to find out that the JSON file cannot be
                                    // written before it replaces the page; writing one file after
                                    // the other would leave a new page without its data.
                                    d.write("r.html", "prima");
                                    readOnlyFile("r.json", "{}")(d);
                                },
                                {"load", "sample", "report", "r.html", "--json", "r.json"},
                                1,
                                {"\"r.json\"", "protetto da scrittura"},
                                fileHolds("r.html", "prima")}),
    nameOf);

} // namespace

} // namespace ombrive
