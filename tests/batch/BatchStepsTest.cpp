/*
 * Drives the batch tool as a separate run and judges it by exit status, its two output texts and
 * the files it leaves behind. Most tests work on a fresh copy of the sample study area: they pass
 * a chain of steps (load, change, save or export), which run in order on one state, then compare
 * the written file with the sample's bytes or with a few known values. Expected labels and
 * matrices come from a ModelState built in the test from the same folder, so the tool's output is
 * checked against the library's own reading. The small text parsers at the top define the output
 * format that the calibration test relies on.
 */
#include "tests/batch/BatchProcess.h"
#include "tests/support/StudyAreaFixture.h"

#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "model/ModelState.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

namespace ombrive {

namespace {

// Takes beta from the last four bytes of a state file, as a float in the machine's own byte order.
// Contents shorter than four bytes give -1, which differs from each value the tests expect.
float savedBeta(const std::string& stateFileBytes) {
    float beta = -1.0f;
    if (stateFileBytes.size() >= 4)
        std::memcpy(&beta, stateFileBytes.data() + stateFileBytes.size() - 4, 4);
    return beta;
}

// "%.3f" text: an optional minus, digits, a point and exactly three digits.
bool isThreeDecimals(const std::string& text) {
    // Digits begin after an optional minus. For "-0.150" start is 1, point is 2 and the size is 6,
    // which is point + 4.
    const std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t point = text.find('.');
    // The npos test has to come first, because npos + 4 would wrap round to a small number. point
    // == start refuses ".150" and "-.150", which have no digit before the point.
    if (point == std::string::npos || point == start || text.size() != point + 4)
        return false;
    // Only the first point is skipped, so a second one fails as a non-digit, as does a minus
    // anywhere but in front.
    for (std::size_t n = start; n < text.size(); ++n)
        if (n != point && (text[n] < '0' || text[n] > '9'))
            return false;
    return true;
}

// A line "beta=<text> cTot=<text> cTotCal=<text>", each text "%.3f".
bool isBoxLine(const std::string& line) {
    // Index where the next key must begin. In "beta=0.100 cTot=1.000 cTotCal=1.000" it goes from 0
    // to 5 past the key, the text ends at 10, and the next key is looked for at 11.
    std::size_t at = 0;
    for (const char* key : {"beta=", "cTot=", "cTotCal="}) {
        // After a text that reaches the end of the line, at is size + 1, and compare would throw
        // for a position beyond the size. The first test turns a line with missing fields into a
        // plain false.
        if (at > line.size() || line.compare(at, std::strlen(key), key) != 0)
            return false;
        at += std::strlen(key);
        // The last text has no blank after it, so find gives npos and the line's size is taken as
        // its end.
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (!isThreeDecimals(line.substr(at, end - at)))
            return false;
        at = end + 1;
    }
    // True only if the third text ran to the very end. With one trailing blank, at would stop at
    // size, and the line is refused.
    return at == line.size() + 1;
}

class SampleSteps : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so files written by one test are not seen by
    // another.
    void SetUp() override { copySample(dir.path()); }

    // Puts the folder option before the steps, so tests name only the steps. The vector is taken
    // by value because it is changed here.
    BatchRun run(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--dir", dir.path().string()});
        return runBatchTool(args);
    }
    std::string file(const std::string& name) const { return readFile(dir.path() / name); }
    // Loads a state file in the test process, without the tool. The study area is read first
    // because the state is constructed from it. A failed load marks the test as failed but still
    // returns the state, so the caller goes on.
    std::unique_ptr<ModelState> stateOf(const std::string& name) const {
        auto s = std::make_unique<ModelState>(readStudyArea(dir.path()));
        EXPECT_TRUE(loadStateFile(*s, (dir.path() / name).string()));
        return s;
    }

    TempDir dir;
};

// Loading and saving must lose nothing and print nothing. Both names are given without an
// extension, so the default one is used for reading and for writing.
TEST_F(SampleSteps, LoadThenSaveWritesTheSameBytes) {
    const BatchRun r = run({"load", "sample", "save", "copia"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(file("copia.OMB"), file("sample.OMB"));
}

struct StateName {
    const char* given;
    const char* written;
    // GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
    // in place of the struct's raw bytes.
    friend void PrintTo(const StateName& c, std::ostream* os) { *os << c.given; }
};

// SampleSteps already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class StateFileNames : public SampleSteps, public ::testing::WithParamInterface<StateName> {};

// A name without any '.' gets ".OMB", wherever the dot is.
TEST_P(StateFileNames, FollowTheDefaultExtensionRule) {
    // The third case writes into this folder, so it must exist before the run. Its dot counts as
    // well: "dati.2024/copia" is written with no extension added.
    std::filesystem::create_directory(dir.path() / "dati.2024");
    const BatchRun r = run({"load", "sample.OMB", "save", GetParam().given});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file(GetParam().written), file("sample.OMB"));
    // Loading by the same given name shows that reading follows the same rule as writing.
    const BatchRun back = run({"load", GetParam().given, "save", "ritorno.OMB"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(file("ritorno.OMB"), file("sample.OMB"));
}

INSTANTIATE_TEST_SUITE_P(Names, StateFileNames,
                         ::testing::Values(StateName{"copia", "copia.OMB"},
                                           StateName{"copia.bin", "copia.bin"},
                                           StateName{"dati.2024/copia", "dati.2024/copia"}));

struct BetaText {
    const char* name;
    const char* text;
    float beta;
    friend void PrintTo(const BetaText& c, std::ostream* os) { *os << c.name; }
};

class BetaTexts : public SampleSteps, public ::testing::WithParamInterface<BetaText> {};

// The comparison is exact: the saved float must have the value the compiler gives the literal, so
// "0,12" must end as 0.12f and not as a neighbouring float.
TEST_P(BetaTexts, ReadAsTheBetaBoxReadsThem) {
    const BatchRun r = run({"load", "sample", "beta", GetParam().text, "save", "b.OMB"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(savedBeta(file("b.OMB")), GetParam().beta);
}

// The last argument names each case after its name field. GoogleTest needs these names to be
// unique and made of letters, digits or underscores, so the beta text itself could not serve.
INSTANTIATE_TEST_SUITE_P(Texts, BetaTexts,
                         ::testing::Values(BetaText{"Decimal", "0.25", 0.25f},
                                           BetaText{"Comma", "2,5", 2.5f},
                                           BetaText{"CommaBelowOne", "0,12", 0.12f},
                                           BetaText{"CommaTwelveAndAHalf", "12,5", 12.5f},
                                           BetaText{"Exponent", "1e-3", 0.001f},
                                           BetaText{"CommaAndExponent", "1,5e-2", 0.015f},
                                           BetaText{"Negative", "-0.5", -0.5f},
                                           BetaText{"Blanks", "  0.75 ", 0.75f}),
                         [](const auto& param) { return std::string(param.param.name); });

class RefusedBetaTexts : public SampleSteps, public ::testing::WithParamInterface<BetaText> {};

// Text that is not one number whole stops the run with a message, before
// anything later is written; beta was never set from a cut of it.
TEST_P(RefusedBetaTexts, StopTheRunAndSayWhy) {
    const BatchRun r = run({"load", "sample", "beta", GetParam().text, "save", "b.OMB"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.find("non è un numero") != std::string::npos ||
                r.err.find("Manca il numero") != std::string::npos)
        << r.err;
    // The message quotes the beta still in force, with six decimals. It is the one loaded from the
    // sample, which shows that the refused text left it alone.
    EXPECT_NE(r.err.find("Beta resta 0.150000"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "b.OMB"));
}

// Several of these start with a good number: a parser that stops at the first bad character would
// take "0.75x" as 0.75 and "1,2,3" as 1.2. "1e39" is well formed but above the largest float,
// about 3.4e38.
INSTANTIATE_TEST_SUITE_P(Texts, RefusedBetaTexts,
                         ::testing::Values(BetaText{"Word", "abc", 0}, BetaText{"Empty", "", 0},
                                           BetaText{"Tail", "0.75x", 0},
                                           BetaText{"CommaTail", "2,5abc", 0},
                                           BetaText{"Thousands", "1.234,5", 0},
                                           BetaText{"TwoCommas", "1,2,3", 0},
                                           BetaText{"NotFinite", "1e39", 0}),
                         [](const auto& param) { return std::string(param.param.name); });

// Beta is set in memory to a value with more digits than the box shows. After the tool has loaded
// and saved it, 0.12345678 has become 0.123457.
TEST_F(SampleSteps, LoadKeepsBetaAsTheBoxShowsItWithSixDecimals) {
    auto s = stateOf("sample.OMB");
    s->beta = 0.12345678f;
    ASSERT_TRUE(saveStateFile(*s, (dir.path() / "fine.OMB").string()));
    const BatchRun r = run({"load", "fine.OMB", "save", "shown.OMB"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(savedBeta(file("shown.OMB")), 0.123457f);
}

// Three presses must give three lines, one for each press, and nothing else on the output.
TEST_F(SampleSteps, CalibrateBetaPrintsTheThreeBoxesAfterEveryPress) {
    const BatchRun r = run({"load", "sample", "calibrate-beta", "3", "save", "after.OMB"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    for (const auto& line : lines)
        EXPECT_TRUE(isBoxLine(line)) << line;
    // Checks the checker, so that isBoxLine cannot pass by accepting everything: too few decimals,
    // a missing field, a trailing blank and a decimal comma must each be refused.
    for (const char* wrong :
         {"beta=0.1 cTot=1.000 cTotCal=1.000", "beta=0.100 cTot=1.000",
          "beta=0.100 cTot=1.000 cTotCal=1.000 ", "beta=0,100 cTot=1.000 cTotCal=1.000"})
        EXPECT_FALSE(isBoxLine(wrong)) << wrong;
    // beta ends as the last text shown.
    const std::string last = lines.back();
    // "beta=" takes five characters. In "beta=0.100 cTot=..." the first blank is at 10, so
    // substr(5, 5) gives "0.100".
    const std::string shownBeta = last.substr(5, last.find(' ') - 5);
    // The saved beta must equal the three-decimal text exactly, so a calibrated value kept with
    // more digits than shown would fail here.
    EXPECT_EQ(savedBeta(file("after.OMB")), std::stof(shownBeta));
}

// A count of 0 is accepted for all three repeatable steps and means no run at all: no box lines,
// and a state file equal byte for byte.
TEST_F(SampleSteps, ZeroPressesChangeNothing) {
    const BatchRun r = run({"load", "sample", "simulate", "0", "calibrate-w", "0", "calibrate-beta",
                            "0", "save", "same.OMB"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(file("same.OMB"), file("sample.OMB"));
}

// "simulate" without a number counts as one run, so 2 + 1 must give the same bytes as 3. This
// holds only if the second step goes on from the state the first one left.
TEST_F(SampleSteps, RepeatedStepsRunEachTimeOnTheSameState) {
    ASSERT_EQ(run({"load", "sample", "simulate", "3", "save", "three.OMB"}).status, 0);
    const BatchRun r = run({"load", "sample", "simulate", "2", "simulate", "save", "split.OMB"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("split.OMB"), file("three.OMB"));
    ASSERT_EQ(run({"load", "sample", "simulate", "save", "one.OMB"}).status, 0);
    // Without this, the equality above would also hold if simulate did nothing after its first
    // run.
    EXPECT_NE(file("one.OMB"), file("three.OMB"));
}

// Runs info with no load step, so all of it comes from the study area's files. The expected
// numbers agree with each other: 12 + 1 + 1 gives nLoc=14, and 11 + 4 gives nSectExt=15.
TEST_F(SampleSteps, InfoTellsCountsSizesStartsAndNames) {
    const BatchRun r = run({"info"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* part :
         {"nZones=12", "nEnel=1", "nPorto=1", "nOccup=3", "nLoc=14", "nSect=11", "nSectExt=15",
          "nOccExt=4", "locStart: 0 12 13", "sectStart: 0 2 3 4 5 7 8 10 11 14", "sectLast: 10",
          "\"Civitavecchia\"", "\"Porto di Civitavecchia\"", "\"Non occupati\""})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

// The names of each axis in the JSON are those of the state's label arrays.
TEST_F(SampleSteps, InfoJsonHasEveryAxisOfEveryEditor) {
    const BatchRun r = run({"info", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json info = nlohmann::json::parse(r.out);
    EXPECT_EQ(info["counts"]["nZones"], 12);
    EXPECT_EQ(info["counts"]["nSpop"], 2);
    EXPECT_EQ(info["counts"]["nPA"], 1);
    EXPECT_EQ(info["nLoc"], 14);
    EXPECT_EQ(info["nSectExt"], 15);
    EXPECT_EQ(info["locStart"], nlohmann::json({0, 12, 13}));
    EXPECT_EQ(info["sectStart"], nlohmann::json({0, 2, 3, 4, 5, 7, 8, 10, 11, 14}));
    EXPECT_EQ(info["sectLast"], 10);

    // No state file is loaded, as the label arrays are filled from the study area alone.
    ModelState s(readStudyArea(dir.path()));
    auto names = [](const LabelArray& a) {
        std::vector<std::string> all;
        for (std::size_t n = 0; n < a.size(); ++n)
            all.push_back(a[n]);
        return nlohmann::json(all);
    };
    // Holds references into s and copies no labels, so s must outlive the table.
    struct Axes {
        const char* title;
        const LabelArray &rows, &cols, &layers;
    };
    // Titles are the keys used in the JSON. Matrices with one layer share oneLayerLabels, while
    // the two Pij entries reuse the label arrays of other matrices for their columns and layers.
    const Axes axes[] = {
        {"E", s.ERows, s.ECols, s.oneLayerLabels},
        {"Gamma", s.GammaRows, s.GammaCols, s.oneLayerLabels},
        {"C", s.CRows, s.CCols, s.oneLayerLabels},
        {"P", s.PRows, s.PCols, s.oneLayerLabels},
        {"D", s.DRows, s.DCols, s.oneLayerLabels},
        {"T", s.TRows, s.TCols, s.oneLayerLabels},
        {"W", s.WRows, s.WCols, s.oneLayerLabels},
        {"Cij", s.CijRows, s.CijCols, s.oneLayerLabels},
        {"Delta", s.DeltaRows, s.DeltaCols, s.oneLayerLabels},
        {"Tfr", s.TfrRows, s.TfrCols, s.oneLayerLabels},
        {"Fij", s.FijRows, s.FijCols, s.oneLayerLabels},
        {"Oi", s.OiRows, s.OiCols, s.oneLayerLabels},
        {"Dj", s.DjRows, s.DjCols, s.oneLayerLabels},
        {"Pij (r)", s.PRows, s.ERows, s.PCols},
        {"Pij", s.ERows, s.ERows, s.WCols},
    };
    // The loop below looks up only the titles listed here, so the size check is what catches an
    // extra entry in the JSON.
    EXPECT_EQ(info["labels"].size(), std::size(axes));
    for (const Axes& a : axes) {
        const auto& entry = info["labels"][a.title];
        EXPECT_EQ(entry["rows"], names(a.rows)) << a.title;
        EXPECT_EQ(entry["columns"], names(a.cols)) << a.title;
        EXPECT_EQ(entry["layers"], names(a.layers)) << a.title;
    }
    // Literal names, because the loop compares two readings of the same arrays and would not
    // notice a wrong label present in both.
    EXPECT_EQ(info["labels"]["T"]["columns"], nlohmann::json({"Non occupati"}));
    EXPECT_EQ(info["labels"]["Oi"]["columns"], nlohmann::json({"Oi"}));
}

// The warning goes to the error text and the status stays 0, so the output is still JSON that
// parses. Even with no files there is one sector, with a built-in name.
TEST(BatchInfo, FolderWithoutLabelFilesIsAnEmptyAreaWithAWarning) {
    TempDir empty;
    const BatchRun r = runBatchTool({"--dir", empty.path().string(), "info", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("nessun file di etichette"), std::string::npos) << r.err;
    const nlohmann::json info = nlohmann::json::parse(r.out);
    EXPECT_EQ(info["nLoc"], 0);
    EXPECT_EQ(info["nSect"], 1);
    EXPECT_EQ(info["labels"]["E"]["columns"], nlohmann::json({"Pubblica Amministrazione"}));
}

TEST(BatchInfo, NamesThatAreNotUtf8AreReadAsWindows1252) {
    TempDir area;
    // Byte E0 is "à" in Windows-1252. Followed by a line feed it cannot be valid UTF-8, where the
    // same letter is the pair C3 A0.
    area.write("zone.dat", "2\nCitt\xe0\nNord\n");
    const BatchRun r = runBatchTool({"--dir", area.path().string(), "info", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json info = nlohmann::json::parse(r.out);
    // Decoded as Windows-1252, not replaced: no letter is lost.
    EXPECT_EQ(info["labels"]["E"]["rows"], nlohmann::json({"Citt\xc3\xa0", "Nord"}));
}

// Each import must match the UTF-8 names in the CSV with labels that came from a Windows-1252
// file. The second round repeats this with semicolons, and its import is given no --sep of its
// own.
TEST(BatchCsv, LabelsOfAnotherEncodingAreWrittenAsUtf8AndReadBack) {
    TempDir area;
    area.write("zone.dat", "2\nCitt\xe0\nNord\n");
    const BatchRun r =
        runBatchTool({"--dir", area.path().string(), "export", "T", "t.csv", "import", "T", "t.csv",
                      "export", "T", "t2.csv", "--sep", ";", "import", "T", "t2.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(area.path() / "t.csv"), ",Non occupati\r\nCitt\xc3\xa0,0\r\nNord,0\r\n");
    EXPECT_EQ(readFile(area.path() / "t2.csv"), ";Non occupati\r\nCitt\xc3\xa0;0\r\nNord;0\r\n");
}

// One export command: args follow the word "export", and written is the name the file must end up
// with, which differs from the given one when an extension is added.
struct ExportCase {
    const char* name;
    std::vector<std::string> args;
    const char* written;
    const char* begins; // the first bytes of the file
    friend void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }
};

class ExportForms : public SampleSteps, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(ExportForms, FollowTheFormAndTheFileName) {
    std::vector<std::string> args = {"load", "sample", "export"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const BatchRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = file(GetParam().written);
    // Only the beginning is compared, up to the first zero byte of begins, so a case pins the
    // header and perhaps a first row. A shorter file fails without an exception, since substr
    // stops at the end of the text.
    EXPECT_EQ(text.substr(0, std::strlen(GetParam().begins)), GetParam().begins) << text;
}

// A name without a dot gets .TXT, .CSV or .OMX according to the form, and without --form a csv or
// omx extension selects the form. OMX files are HDF5 files, so those cases look for the HDF5
// signature. The matrix form starts a line with the row number alone, the vector form with row and
// column.
INSTANTIATE_TEST_SUITE_P(
    Forms, ExportForms,
    ::testing::Values(
        ExportCase{"MatrixFormByDefault",
                   {"T", "t.txt"},
                   "t.txt",
                   "12 1 1\r\n----\r\n----\r\n  1 28600.000 \r\n  2 9075.000 \r\n"},
        ExportCase{"NoDotGetsTxt", {"T", "t"}, "t.TXT", "12 1 1\r\n----\r\n----\r\n  1 28600.000"},
        ExportCase{"VectorForm",
                   {"T", "t.txt", "--form", "vector"},
                   "t.txt",
                   "12 1 1\r\n----\r\n----\r\n  1   1 28600.000\r\n"},
        ExportCase{"CSixDecimals",
                   {"C", "c.txt"},
                   "c.txt",
                   "15 15 1\r\n----\r\n----\r\n  1 0.612500 0.950000 "},
        ExportCase{
            "CsvByExtension", {"T", "t.csv"}, "t.csv", ",Non occupati\r\nCivitavecchia,28600\r\n"},
        ExportCase{"CsvExtensionInCapitals", {"T", "t.CSV"}, "t.CSV", ",Non occupati\r\n"},
        ExportCase{
            "CsvFormGetsCsvExtension", {"T", "t", "--form", "csv"}, "t.CSV", ",Non occupati\r\n"},
        ExportCase{"OneColumnNamedOi", {"Oi", "oi.csv"}, "oi.csv", ",Oi\r\n"},
        ExportCase{
            "LayerOfPijR", {"Pij (r)", "pr.csv", "--layer", "3"}, "pr.csv", ",Civitavecchia,"},
        ExportCase{"PijRByItsAlias", {"PijR", "pr.txt"}, "pr.txt", "12 14 4\r\n"},
        ExportCase{
            "CsvWithSemicolons", {"Oi", "oi.csv", "--sep", ";"}, "oi.csv", ";Oi\r\nCivitavecchia;"},
        ExportCase{"EveryLayerInLongForm",
                   {"Pij (r)", "pr.csv", "--all-layers"},
                   "pr.csv",
                   "strato,riga,colonna,valore\r\n"},
        ExportCase{"OmxByExtension", {"Cij", "c.omx"}, "c.omx", "\x89HDF\r\n\x1a\n"},
        ExportCase{"OmxFormGetsOmxExtension", {"Fij", "f", "--form", "omx"}, "f.OMX", "\x89HDF"},
        ExportCase{"AllPlacesInOneOmx", {"tutto.omx", "--all"}, "tutto.omx", "\x89HDF"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SampleSteps, ImportStoresWhatTheFileHolds) {
    // The zones from the last to the first: each value goes to its zone.
    const auto names = stateOf("sample.OMB");
    std::string csv = ",Non occupati\n";
    // Zone 12 comes first with 1200.5 and zone 1 last with 100.5, so an import that went by line
    // order instead of by name would give wrong values. Names are quoted so that a comma inside
    // one could not split the field.
    for (int z = 12; z >= 1; --z)
        csv += "\"" + names->TRows[static_cast<std::size_t>(z - 1)] + "\"," +
               std::to_string(z * 100) + ".5\n";
    dir.write("t.csv", csv);
    // Vector form numbers rows and columns from 1 and lists just two of the 196 cells, so "2 3" is
    // element (1, 2) below.
    dir.write("c.txt", "14 14 1\n----\n----\n  2   3    7.250\n 14  14   99.000\n");
    const BatchRun r = run({"load", "sample", "import", "T", "t.csv", "import", "Cij", "c.txt",
                            "--form", "vector", "save", "out.OMB"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto before = stateOf("sample.OMB");
    const auto after = stateOf("out.OMB");
    // Values ending in .5 or .25 are exact in binary, so these comparisons need no tolerance.
    for (int z = 0; z < 12; ++z)
        EXPECT_EQ(after->T.element(z, 0, 0), static_cast<float>((z + 1) * 100) + 0.5f);
    for (int i = 0; i < 14; ++i)
        for (int j = 0; j < 14; ++j) {
            // Cells the file does not list must keep the value loaded from the sample; the import
            // neither clears nor rebuilds the matrix.
            const float expected = i == 1 && j == 2     ? 7.25f
                                   : i == 13 && j == 13 ? 99.0f
                                                        : before->Cij.element(i, j, 0);
            EXPECT_EQ(after->Cij.element(i, j, 0), expected) << i << "," << j;
        }
    // E was not imported, so its first layer must be unchanged bit for bit. layerSize counts
    // floats, hence the multiplication to get bytes.
    EXPECT_EQ(std::memcmp(after->E.layerData(0), before->E.layerData(0),
                          before->E.layerSize() * sizeof(float)),
              0);
}

} // namespace

} // namespace ombrive
