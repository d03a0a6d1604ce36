// The batch tool gives, to the bit, what the same actions give through the
// model's own functions.
#include "tests/batch/BatchProcess.h"
#include "tests/support/StudyAreaFixture.h"

#include "io/MatrixCsvFile.h"
#include "io/MatrixTextFile.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "model/BetaBox.h"
#include "model/ModelOperations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace ombrive {

namespace {

// The result is compared whole with a line of the tool's standard output, so the labels, the
// single spaces and the order of the three values must match what the tool prints.
std::string shownLine(const BetaBoxTexts& t) {
    return "beta=" + t.beta + " cTot=" + t.cTot + " cTotCal=" + t.cTotCal;
}

// The desktop program's LOAD: the file, then beta through the Beta box.
void loadLikeTheDesktop(ModelState& s, const std::filesystem::path& file) {
    // ASSERT_TRUE only works in a function returning void. On failure it leaves this helper before
    // beta is read back; the calling test is marked failed but goes on running.
    ASSERT_TRUE(loadStateFile(s, file.string()));
    // Beta goes out to its displayed text and back in, so any digit the text does not carry is
    // gone before the state is compared.
    readBackBeta(s, betaBoxText(s.beta));
}

bool sameBits(const matrix& a, const matrix& b, std::int32_t layer) {
    return a.rows() == b.rows() && a.cols() == b.cols() &&
           std::memcmp(a.layerData(layer), b.layerData(layer), a.layerSize() * sizeof(float)) == 0;
}

struct Scenario {
    const char* name;
    bool fromSample; // starts with "load sample"; otherwise from the start-up state
    // Command-line words, one element per argument, placed after the optional load. They must
    // describe the same work as actions, in the same order.
    std::vector<std::string> steps;
    // The same actions on a state; returns the lines "Calib. Beta" shows.
    std::function<std::vector<std::string>(ModelState&)> actions;
    // GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw
    // bytes of the struct.
    friend void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }
};

// Each press starts from the state the previous one left, so the lines are in press order and a
// count of 4 gives four lines.
std::vector<std::string> pressCalibrateBeta(ModelState& s, int presses) {
    std::vector<std::string> lines;
    for (int n = 0; n < presses; ++n)
        lines.push_back(shownLine(showBetaCalibration(s, calibrateBeta(s))));
    return lines;
}

// GoogleTest builds a new fixture for each scenario, so each has its own directory and the fixed
// output names cannot clash.
class SameAsTheModel : public ::testing::TestWithParam<Scenario> {
  protected:
    void SetUp() override { copySample(dir.path()); }
    TempDir dir;
};

TEST_P(SameAsTheModel, StateResultsAndPrintedLines) {
    const Scenario& sc = GetParam();
    std::vector<std::string> args = {"--dir", dir.path().string()};
    if (sc.fromSample)
        args.insert(args.end(), {"load", "sample"});
    args.insert(args.end(), sc.steps.begin(), sc.steps.end());
    // These follow the scenario's steps so that they record the final state; placed earlier, they
    // would miss later changes.
    args.insert(args.end(),
                {"save", "out.OMB", "export", "Esim", "esim.csv", "export", "Psim", "psim.csv"});
    // Read before the tool runs because its layer counts decide how many exports to ask for. It
    // also serves as the start-up state when the sample is not loaded.
    ModelState expected(readStudyArea(dir.path()));
    // A CSV file holds one layer, so each gets its own export: layer 0 goes to pij0.csv with
    // "--layer 0", and so on.
    for (std::int32_t k = 0; k < expected.Pij.layers(); ++k)
        args.insert(args.end(), {"export", "Pij", "pij" + std::to_string(k) + ".csv", "--layer",
                                 std::to_string(k)});
    for (std::int32_t k = 0; k < expected.PijR.layers(); ++k)
        args.insert(args.end(), {"export", "PijR", "pijr" + std::to_string(k) + ".csv", "--layer",
                                 std::to_string(k)});
    const BatchRun run = runBatchTool(args);
    ASSERT_EQ(run.status, 0) << run.err;

    if (sc.fromSample)
        loadLikeTheDesktop(expected, dir.path() / "sample.OMB");
    const std::vector<std::string> shown = sc.actions(expected);
    // The whole output is compared, so a scenario that expects no lines also checks that loading,
    // saving and exporting print nothing.
    EXPECT_EQ(linesOf(run.out), shown);

    // Everything the state file holds, beta included.
    ASSERT_TRUE(saveStateFile(expected, (dir.path() / "expected.OMB").string()));
    EXPECT_EQ(readFile(dir.path() / "out.OMB"), readFile(dir.path() / "expected.OMB"));
    // And the working and probability matrices, which it does not.
    // Esim and Psim carry no names of their own.
    CsvOptions byPosition;
    // The loader below gets null for both name lists, for Pij and PijR too, so cells are matched
    // by their place in the file.
    byPosition.byPosition = true;
    // Reads one exported layer into a new matrix of the same shape and compares only that layer.
    // The CSV text must therefore carry enough digits to give back the same float bits. The first
    // argument supplies both the shape and the expected values.
    auto exported = [&](const matrix& shape, const std::string& file, std::int32_t layer) {
        matrix m(shape.rows(), shape.cols(), shape.layers());
        EXPECT_TRUE(
            loadMatrixCsv(m, (dir.path() / file).string(), layer, nullptr, nullptr, byPosition))
            << file;
        return sameBits(m, shape, layer);
    };
    EXPECT_TRUE(exported(expected.Esim, "esim.csv", 0));
    EXPECT_TRUE(exported(expected.Psim, "psim.csv", 0));
    for (std::int32_t k = 0; k < expected.Pij.layers(); ++k)
        EXPECT_TRUE(exported(expected.Pij, "pij" + std::to_string(k) + ".csv", k)) << k;
    for (std::int32_t k = 0; k < expected.PijR.layers(); ++k)
        EXPECT_TRUE(exported(expected.PijR, "pijr" + std::to_string(k) + ".csv", k)) << k;
}

// Each scenario states its work twice, as steps and as actions, so a change to one needs the same
// change to the other. The name becomes part of the test name: keep it unique, with letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, SameAsTheModel,
    ::testing::Values(
        Scenario{"LoadOnly", true, {}, [](ModelState&) { return std::vector<std::string>{}; }},
        Scenario{"Simulate",
                 true,
                 {"simulate", "3"},
                 [](ModelState& s) {
                     for (int n = 0; n < 3; ++n)
                         simulate(s);
                     return std::vector<std::string>{};
                 }},
        Scenario{"CalibrateW",
                 true,
                 {"calibrate-w", "2"},
                 [](ModelState& s) {
                     calibrateW(s);
                     calibrateW(s);
                     return std::vector<std::string>{};
                 }},
        Scenario{"CalibrateBeta",
                 true,
                 {"calibrate-beta", "4"},
                 [](ModelState& s) { return pressCalibrateBeta(s, 4); }},
        Scenario{
            "Mixed",
            true,
            {"beta", "0.12", "simulate", "calibrate-w", "calibrate-beta", "2", "simulate", "2"},
            [](ModelState& s) {
                // Beta is given as text, the same "0.12" the tool receives.
                readBackBeta(s, "0.12");
                simulate(s);
                calibrateW(s);
                // Only these two presses yield lines; they are kept until the last two simulations
                // have run.
                auto lines = pressCalibrateBeta(s, 2);
                simulate(s);
                simulate(s);
                return lines;
            }},
        Scenario{"StartUpState",
                 false,
                 {"simulate", "calibrate-beta"},
                 [](ModelState& s) {
                     // Nothing is loaded here, so beta is not read back through its text first.
                     simulate(s);
                     return pressCalibrateBeta(s, 1);
                 }}),
    [](const auto& param) { return std::string(param.param.name); });

struct ExportIdentity {
    const char* name;
    const char* matrixName;
    // Added after the output file name; when empty, the tool's default form is tested.
    std::vector<std::string> options;
    std::function<FileResult<bool>(const ModelState&, const std::string&)> write;
    friend void PrintTo(const ExportIdentity& c, std::ostream* os) { *os << c.name; }
};

class ExportSameAsTheEditor : public ::testing::TestWithParam<ExportIdentity> {
  protected:
    void SetUp() override { copySample(dir.path()); }
    TempDir dir;
};

// After a run, so that every matrix holds something.
TEST_P(ExportSameAsTheEditor, ByteForByte) {
    const ExportIdentity& c = GetParam();
    std::vector<std::string> args = {"--dir",  dir.path().string(), "load",    "sample", "simulate",
                                     "export", c.matrixName,        "tool.out"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const BatchRun run = runBatchTool(args);
    ASSERT_EQ(run.status, 0) << run.err;

    ModelState s(readStudyArea(dir.path()));
    loadLikeTheDesktop(s, dir.path() / "sample.OMB");
    simulate(s);
    // A different name from tool.out, since both files share the directory and must exist together
    // for the comparison.
    const std::string expected = (dir.path() / "library.out").string();
    ASSERT_TRUE(c.write(s, expected));
    EXPECT_EQ(readFile(dir.path() / "tool.out"), readFile(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ExportSameAsTheEditor,
    ::testing::Values(ExportIdentity{"EMatrixForm",
                                     "E",
                                     {},
                                     [](const ModelState& s, const std::string& p) {
                                         // No form is given, so the tool itself must settle on
                                         // matrix form.
                                         return saveMatrixText(s.E, p, TextForm::matrixForm, false);
                                     }},
                      ExportIdentity{"CInSixDecimals",
                                     "C",
                                     {"--form", "vector"},
                                     [](const ModelState& s, const std::string& p) {
                                         // The options ask only for vector form; the final true
                                         // has to be the tool's own choice.
                                         return saveMatrixText(s.C, p, TextForm::vectorForm, true);
                                     }},
                      ExportIdentity{"PijRFirstLayerOnly",
                                     "Pij (r)",
                                     {"--form", "matrix"},
                                     [](const ModelState& s, const std::string& p) {
                                         // No layer is passed on either side.
                                         return saveMatrixText(s.PijR, p, TextForm::matrixForm,
                                                               false);
                                     }},
                      ExportIdentity{"WCsvWithNames",
                                     "W",
                                     {"--form", "csv"},
                                     [](const ModelState& s, const std::string& p) {
                                         return saveMatrixCsv(s.W, p, 0, &s.WRows, &s.WCols);
                                     }},
                      ExportIdentity{"PijLayerWithLocationNames",
                                     "Pij",
                                     {"--form", "csv", "--layer", "12"},
                                     [](const ModelState& s, const std::string& p) {
                                         // Layers count from 0, so 12 is the thirteenth. Rows and
                                         // columns both take their names from ERows.
                                         return saveMatrixCsv(s.Pij, p, 12, &s.ERows, &s.ERows);
                                     }},
                      ExportIdentity{"PsimWithTheNamesOfP",
                                     "Psim",
                                     {"--form", "csv"},
                                     [](const ModelState& s, const std::string& p) {
                                         // Psim has no names of its own, so the tool must pick
                                         // those of P without being told.
                                         return saveMatrixCsv(s.Psim, p, 0, &s.PRows, &s.PCols);
                                     }}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace

} // namespace ombrive
