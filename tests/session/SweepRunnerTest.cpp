/*
 * Runs small tables of scenarios through the sweep with two or three jobs and checks the files and
 * events that come out. The fixture saves a synthetic base state, opens an output folder on it and
 * builds a plan; a callback then stands for each row's steps by adding a known amount to one cell
 * of E, or by reporting failure. Once the sweep returns, the tests read the differences, zones,
 * summary and log files and compare them with those amounts.
 */
#include "session/SweepRunner.h"

#include "io/StateFile.h"
#include "tests/support/StudyAreaFixture.h"
#include "tests/support/SyntheticArea.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace ombrive {

namespace {

// Read in binary so that line ends arrive as written. A file that cannot be opened yields an empty
// string, not an error.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> dataLines(const std::string& table) {
    std::vector<std::string> lines;
    std::istringstream in(table);
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// What the runs said, for the test to look at.
struct RecordedEvents : SweepEvents {
    // Held while a row's end is recorded, since rows run on several jobs and both vectors grow
    // there.
    std::mutex mutex;
    std::vector<std::string> ended, noComparison, writeFailures;
    SweepProgress last;
    // Counts the calls flagged as last, so a test can require exactly one; progress reports before
    // it are ignored.
    int lastCalls = 0;

    void rowEnded(const ScenarioResult& result, const std::string& why) override {
        std::lock_guard<std::mutex> lock(mutex);
        ended.push_back(result.name);
        if (!why.empty())
            noComparison.push_back(result.name + ": " + why);
    }
    void writeFailed(const std::string& message) override { writeFailures.push_back(message); }
    void progress(const SweepProgress& p, bool isLast) override {
        if (isLast) {
            last = p;
            ++lastCalls;
        }
    }
    void jobsLowered(int, int, double, double) override {}
};

// A base of a small synthetic area, saved so that its folder can record it;
// rows whose steps add to one cell of E, or fail.
class SweepRunner : public ::testing::Test {
  protected:
    // The cell is set before saving, so the file and the state in memory agree. A failed assertion
    // here keeps the test body from running.
    void SetUp() override {
        base = syntheticState(regionalCounts(8, 6), 11);
        base->E.element(0, 0, 0) = 10.0f; // sums of it stay exact
        base->stateFileName = (dir.path() / "base.OMB").string();
        ASSERT_TRUE(saveStateFile(*base, base->stateFileName));
    }

    SweepRunOutcome run(const std::vector<SweepRunRow>& rows,
                        const std::map<std::string, float>& add,
                        const std::set<std::string>& failing, RecordedEvents& events, int jobs) {
        // The rows are split twice: by name for the folder, and further down as indexes into the
        // table for the plan.
        SweepFolderRows folderRows;
        for (const SweepRunRow& r : rows)
            (r.isReference ? folderRows.references : folderRows.scenarios)
                .push_back({r.name, r.reference, "d-" + r.name});
        SweepFolder::Settings settings{dir.path() / "out", "prova.json", 1, 1, false, false};
        // The folder must be open before the plan is built, because the plan asks it what is left
        // to do. EXPECT is used since a fatal assertion cannot return from a function with a
        // result.
        const IoResult opened = folder.open(settings, *base, folderRows);
        EXPECT_TRUE(opened) << opened.message();
        SweepRunPlan plan{*base, folder, rows, {}, {}, folder.todo(), jobs, 1e6, 0.0};
        for (std::size_t n = 0; n < rows.size(); ++n)
            (rows[n].isReference ? plan.references : plan.scenarios).push_back(n);
        return runSweepRows(
            plan,
            [&](ModelState& state, std::size_t n, std::ostream& log) {
                ScenarioResult result{rows[n].name, ScenarioStatus::ok, 1, {}, {}};
                // Failure wins over an added amount: a failing row leaves its state untouched.
                if (failing.count(rows[n].name)) {
                    result.status = ScenarioStatus::failed;
                    result.message = "passo 1 (prova): non riesce.";
                } else if (const auto a = add.find(rows[n].name); a != add.end()) {
                    state.E.element(0, 0, 0) += a->second;
                }
                log << "riga " << rows[n].name << '\n';
                // Taken last, because the summary reads both the changed state and the final
                // status.
                result.summary = summaryRow(state, result);
                return result;
            },
            events);
    }

    // Declared before the sweep folder, so it is destroyed after it.
    TempDir dir;
    std::unique_ptr<ModelState> base;
    SweepFolder folder;
};

TEST_F(SweepRunner, EachScenarioIsComparedWithItsReferenceRun) {
    RecordedEvents events;
    // The reference run adds 1 to the cell, as the scenarios' own steps do:
    // a scenario that adds nothing more differs from the base, not from it.
    const std::vector<SweepRunRow> rows = {{"riferimento", "", true},
                                           {"uguale", "riferimento", false},
                                           {"piu", "riferimento", false},
                                           {"dalla-base", "", false}};
    const SweepRunOutcome outcome =
        run(rows, {{"riferimento", 1.0f}, {"uguale", 1.0f}, {"piu", 6.0f}, {"dalla-base", 2.0f}},
            {}, events, 3);
    EXPECT_FALSE(outcome.anyFailed);
    EXPECT_EQ(events.ended.size(), 4u);
    EXPECT_EQ(events.lastCalls, 1);
    EXPECT_EQ(events.last.done, 4u);
    EXPECT_EQ(events.last.total, 4u);

    // With 10 in the base cell, the reference run reaches 11, "uguale" 11, "piu" 16 and
    // "dalla-base" 12. Against their references that is 0, 5 and 2, so two lines are expected and
    // "uguale" has none.
    const std::vector<std::string> cells = dataLines(readText(folder.differencesPath()));
    ASSERT_EQ(cells.size(), 2u) << readText(folder.differencesPath());
    for (const std::string& line : cells) {
        // A match at position 0 makes this a prefix test on scenario, reference and matrix; the
        // commas around the number below keep 5 from matching inside 15.
        const bool piu = line.rfind("piu,riferimento,E,", 0) == 0;
        const bool dallaBase = line.rfind("dalla-base,base,E,", 0) == 0;
        EXPECT_TRUE(piu || dallaBase) << line;
        EXPECT_NE(line.find(piu ? ",5," : ",2,"), std::string::npos) << line;
    }
    EXPECT_EQ(dataLines(readText(folder.zonesPath())).size(), 2u);
    // The summary has a line for the reference run too, unlike the differences.
    EXPECT_EQ(dataLines(readText(folder.summaryPath())).size(), 4u);
    EXPECT_EQ(readText(dir.path() / "out" / "logs" / "piu.txt"), "riga piu\n");
}

TEST_F(SweepRunner, AFailedReferenceRunLeavesItsScenariosWithoutDifferences) {
    RecordedEvents events;
    const std::vector<SweepRunRow> rows = {
        {"riferimento", "", true}, {"a", "riferimento", false}, {"b", "riferimento", false}};
    // Only the reference fails; "a" and "b" run normally, and "a" does change the cell.
    const SweepRunOutcome outcome = run(rows, {{"a", 3.0f}}, {"riferimento"}, events, 2);
    EXPECT_TRUE(outcome.anyFailed);
    // Two reasons for three rows: the failed reference gives none for itself.
    EXPECT_EQ(events.noComparison.size(), 2u);
    for (const std::string& said : events.noComparison)
        EXPECT_NE(said.find("nessun confronto: il riferimento \"riferimento\" è fallito."),
                  std::string::npos)
            << said;
    // The change of 3 made by "a" must not be listed against the base instead.
    EXPECT_TRUE(dataLines(readText(folder.differencesPath())).empty());
    const std::string log = readText(dir.path() / "out" / "logs" / "riferimento.txt");
    // The callback never writes this sentence to the log; it reaches the file from the result's
    // message, with the program name put in front.
    EXPECT_NE(log.find("ombrive-batch: passo 1 (prova): non riesce."), std::string::npos) << log;
}

} // namespace

} // namespace ombrive
