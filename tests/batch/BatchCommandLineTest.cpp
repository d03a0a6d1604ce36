/*
 * Runs the batch tool with one argument list at a time and checks what a caller sees: exit status,
 * stdout and stderr. The table of wrong lines expects status 2, a message on stderr that names the
 * cause, and nothing on stdout. It runs in the sample folder itself, since a refused line is not
 * supposed to reach a step; the test whose earlier steps could write files works on a temporary
 * copy instead. The help tests read the text of --help, first for the whole tool and then for one
 * step at a time.
 */
#include "tests/batch/BatchProcess.h"
#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

namespace ombrive {

namespace {

// One wrong command line. The name becomes part of the test's name, so it must be unique in the
// table and hold only letters, digits and underscores. The text in mentioned is searched as it
// stands: where a case writes it with quotes, as for "frobnicate", the message must quote the word
// too.
struct BadLine {
    const char* name;
    std::vector<std::string> args;
    const char* mentioned; // a word the message must contain
    // GoogleTest finds this function by argument-dependent lookup and prints the case's name; a
    // type it cannot print would appear as raw bytes.
    friend void PrintTo(const BadLine& c, std::ostream* os) { *os << c.name; }
};

class BadCommandLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadCommandLine, ExitsWithStatusTwoAndSaysWhy) {
    const BadLine& c = GetParam();
    const BatchRun run = runBatchTool(c.args, sampleDir());
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("riga di comando non valida"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.mentioned), std::string::npos) << run.err;
    // The refusal goes to stderr alone, so a script reading stdout gets nothing it could take for
    // results.
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadCommandLine,
    ::testing::Values(
        BadLine{"NoStep", {}, "nessun passo"},
        BadLine{"OnlyTheFolder", {"--dir", "."}, "nessun passo"},
        BadLine{"UnknownStep", {"load", "sample", "frobnicate"}, "\"frobnicate\""},
        BadLine{"MissingFile", {"load"}, "FILE"}, BadLine{"MissingBetaText", {"beta"}, "TESTO"},
        BadLine{"NegativePresses", {"simulate", "-1"}, "-1"},
        BadLine{"WordForPresses", {"calibrate-beta", "tre"}, "\"tre\""},
        BadLine{"FractionalPresses", {"calibrate-w", "1.5"}, "1.5"},
        BadLine{"UnknownMatrix", {"export", "Q", "q.csv"}, "Q"},
        BadLine{"MatrixNamesAreCaseSensitive", {"export", "gamma", "g.csv"}, "gamma"},
        BadLine{"MissingImportFile", {"import", "E"}, "FILE"},
        BadLine{"UnknownForm", {"export", "E", "e.txt", "--form", "xlsx"}, "xlsx"},
        BadLine{"LayerOfATextFile", {"export", "Pij", "p.txt", "--layer", "2"}, "--layer"},
        BadLine{"NegativeLayer", {"export", "Pij", "p.csv", "--layer", "-2"}, "-2"},
        BadLine{"OptionOfAnotherStep", {"simulate", "--json"}, "--json"},
        BadLine{"OmxNameForACsvFile", {"import", "Cij", "c.csv", "--name", "x"}, "--name"},
        BadLine{"ByIndexForATextFile", {"import", "Cij", "c.txt", "--by-index"}, "--by-index"},
        BadLine{"ByIndexOnExport", {"export", "Cij", "c.omx", "--by-index"}, "--by-index"},
        BadLine{"AllWithAMatrix", {"export", "Cij", "c.omx", "--all"}, "con --all si indica solo"},
        BadLine{"AllIntoCsv", {"export", "c.csv", "--all"}, "--all"},
        BadLine{"AllWithALayer", {"export", "c.omx", "--all", "--layer", "1"}, "--layer"},
        BadLine{"AllWithoutFile", {"export", "--all"}, "FILE"},
        BadLine{"SeparatorOfATextFile", {"export", "T", "t.txt", "--sep", ";"}, "--sep"},
        BadLine{"UnknownSeparator", {"import", "T", "t.csv", "--sep", "|"}, "|"},
        BadLine{"ByPositionOnExport", {"export", "T", "t.csv", "--by-position"}, "--by-position"},
        BadLine{
            "ByPositionOfAnOmxFile", {"import", "Cij", "c.omx", "--by-position"}, "--by-position"},
        BadLine{"AllLayersWithALayer",
                {"export", "Pij", "p.csv", "--all-layers", "--layer", "1"},
                "--all-layers"},
        BadLine{"AllLayersOnImport", {"import", "Pij", "p.csv", "--all-layers"}, "--all-layers"},
        BadLine{"UnknownOption", {"info", "--yaml"}, "--yaml"},
        // Not the hidden file of the extension alone (".OMB", ".TXT").
        BadLine{"EmptySaveName", {"load", "sample", "save", ""}, "manca il nome del file"},
        BadLine{"EmptyLoadName", {"load", ""}, "manca il nome del file"},
        BadLine{"EmptyExportName", {"export", "E", ""}, "FILE"},
        BadLine{"EmptyReportName", {"report", ""}, "manca il nome del file"},
        BadLine{"FolderAsSaveName", {"save", "dati/"}, "non è il nome di un file"},
        // The parser's own complaints, in Italian.
        BadLine{"OptionTwice", {"--dir", ".", "--dir", ".", "info"}, "va indicato una volta sola"},
        BadLine{"OptionWithoutValue", {"export", "E", "e.csv", "--sep"}, "manca il valore"}),
    [](const auto& param) { return std::string(param.param.name); });

// Every help and every complaint of the parser is in Italian, the sweep's too,
// and the main help names the sweep.
TEST(BatchCommandLine, HelpAndParserMessagesAreInItalian) {
    const BatchRun main = runBatchTool({"--help"});
    EXPECT_NE(main.out.find("sweep FILE --out DIR"), std::string::npos) << main.out;
    const BatchRun sweep = runBatchTool({"sweep", "--help"});
    EXPECT_EQ(sweep.status, 0);
    for (const BatchRun* run : {&main, &sweep})
        for (const char* english : {"Usage", "Options:", "Positionals", "REQUIRED", "Subcommands"})
            EXPECT_EQ(run->out.find(english), std::string::npos) << english << "\n" << run->out;
    // 0 is a valid number, so it gets past the reading of the value and is refused only by the
    // range from 1 to 4096; it is the nearest whole number below that range.
    const BatchRun jobs = runBatchTool({"sweep", "s.json", "--out", "o", "--jobs", "0"});
    EXPECT_EQ(jobs.status, 2);
    EXPECT_NE(jobs.err.find("--jobs: 0 non è tra 1 e 4096"), std::string::npos) << jobs.err;
}

TEST(BatchCommandLine, NothingRunsWhenAnyWordIsWrong) {
    TempDir dir;
    copySample(dir.path());
    // The wrong word, x in place of a count of presses, stands last. If steps ran while the line
    // was still being read, the save and the export would have left early.OMB and early.csv before
    // x was met; their absence shows that the whole line is checked before step 1.
    const BatchRun run = runBatchTool({"--dir", dir.path().string(), "load", "sample", "save",
                                       "early.OMB", "export", "E", "early.csv", "simulate", "x"});
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "early.OMB"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "early.csv"));
}

class StepHelp : public ::testing::TestWithParam<const char*> {};

// The main help lists every step with its syntax and at least one example
// that uses it; the step's own help repeats them.
TEST_P(StepHelp, ShowsSyntaxAndAnExample) {
    const std::string step = GetParam();
    const BatchRun main = runBatchTool({"--help"});
    ASSERT_EQ(main.status, 0);
    EXPECT_EQ(main.err, "");
    bool syntax = false, example = false;
    for (const std::string& line : linesOf(main.out)) {
        // rfind with position 0 is a test for a prefix: the line must start with two blanks and
        // the step, so "  beta" does not match the line of calibrate-beta.
        syntax = syntax || line.rfind("  " + step, 0) == 0;
        // The blank added to the line lets a step that ends the example match as well, and the
        // blanks around the step keep beta from being found inside calibrate-beta.
        example = example || (line.find("es.: ombrive-batch") != std::string::npos &&
                              (line + " ").find(" " + step + " ") != std::string::npos);
    }
    EXPECT_TRUE(syntax) << step;
    EXPECT_TRUE(example) << step;

    const BatchRun own = runBatchTool({step, "--help"});
    ASSERT_EQ(own.status, 0);
    EXPECT_NE(own.out.find("Uso: ombrive-batch " + step), std::string::npos) << own.out;
    EXPECT_NE(own.out.find("es.: ombrive-batch"), std::string::npos) << own.out;
}

INSTANTIATE_TEST_SUITE_P(Steps, StepHelp,
                         ::testing::Values("load", "save", "beta", "simulate", "calibrate-w",
                                           "calibrate-beta", "import", "export", "info"),
                         [](const auto& param) {
                             // GoogleTest allows no '-' in a parameter's name: calibrate-beta
                             // becomes calibratebeta. The names still differ from each other
                             // afterwards.
                             std::string name = param.param;
                             std::erase(name, '-');
                             return name;
                         });

} // namespace

} // namespace ombrive
