#pragma once

#include "base/FileError.h"
#include "batch/BatchStep.h"
#include "io/ScenarioFile.h"
#include "io/SweepFiles.h"
#include "model/ModelState.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace ombrive {

// Many what-if scenarios, each run from a fresh copy of one base state and
// compared with a reference run: the base through the same steps without the
// scenario's edits, so that a figure shows the edits' effect alone.
struct SweepOptions {
    std::filesystem::path dir;    // the study area (--dir); empty: the current folder
    std::filesystem::path file;   // the scenario file
    std::filesystem::path out;    // the folder of the results
    int jobs = 0;                 // scenarios at a time; 0: what memory and cores allow
    int shard = 1, shards = 1;    // run the shard-th of shards slices
    bool resume = false;          // skip the scenarios already in the summary
    bool saveStates = false;      // also write out/states/NAME.OMB
    std::filesystem::path report; // the comparison page (HTML); empty: none
    bool compareWithBase = false; // compare with the loaded base, not with reference runs
    double minDifference = 0.0;   // leave out differences smaller than this
};

// The name of the reference run of the n-th distinct list of steps (from 0).
std::string referenceName(std::size_t n);

// A scenario (or a reference run) checked against the base state: its edits
// looked up, its steps read as the batch tool reads them, their files rooted.
struct PreparedScenario {
    Scenario scenario;
    std::vector<ResolvedEdit> edits;
    std::vector<BatchStep> steps;
    std::vector<std::string> shownSteps; // each step as the file gives it, for messages
    std::string reference;               // the row it is compared with; empty: the loaded base
    std::string digest;                  // of its definition: what a resume compares
};

// Every row of a sweep: the reference runs (none when compared with the base)
// and the scenarios, in the file's order, with what the check warns about.
struct PreparedSweep {
    std::vector<PreparedScenario> references, scenarios;
    std::vector<std::string> warnings;
};

// Where the files a scenario names are taken from: what it reads from the
// study area, what it writes into out/NAME/.
struct SweepFolders {
    std::filesystem::path studyArea, out;
};

// Checks every scenario before anything runs. A fault names the scenario and
// the position of the edit or the step.
FileResult<PreparedSweep> prepareSweep(ModelState& base, const ScenarioSet& set,
                                       const SweepFolders& folders, bool compareWithBase);

// Checks one row on its own (a scenario or a reference run), as prepareSweep
// checks each; reference is left empty.
FileResult<PreparedScenario> prepareScenario(ModelState& base, const Scenario& scenario,
                                             const SweepFolders& folders);

enum class ScenarioStatus { ok, notSettled, failed };

const char* scenarioStatusName(ScenarioStatus status);

// What one scenario gave: its row of the summary.
struct ScenarioResult {
    std::string name;
    ScenarioStatus status = ScenarioStatus::ok;
    int presses = 0;
    std::string message; // failed: what went wrong, in which step
    std::string summary; // the summary row, with its line end
};

// Runs one scenario on state, a fresh copy of the base: the edits, the Beta
// text, then the steps; what the steps print goes to log. A state left with
// values that are not finite fails.
ScenarioResult runScenario(ModelState& state, const PreparedScenario& prepared, std::ostream& log);

// A failed row for a scenario that could not even start.
ScenarioResult failedScenario(const ModelState& base, const std::string& name,
                              const std::string& message);

// The rows of differences.csv and zones.csv of one scenario against its
// reference: cells of E and P, and their totals by location, that differ by
// at least minDifference (any difference when 0).
struct Comparison {
    std::string differences, zones;
};
Comparison compareStates(const ModelState& reference, const ModelState& scenario,
                         const std::string& scenarioName, const std::string& referenceName,
                         double minDifference);

// The header lines of the three tables.
std::string summaryHeader(const ModelState& base);
std::string differencesHeader();
std::string zonesHeader();

// Bytes one scenario needs in memory, before any has run.
std::uint64_t scenarioBytes(const ModelState& base);

// The scenarios of the shard-th of shards contiguous slices of count.
std::pair<std::size_t, std::size_t> shardRange(std::size_t count, int shard, int shards);

// The estimate of the seconds left: the mean time of a finished scenario,
// for the scenarios not yet finished, jobs at a time, less what the running
// ones have already run.
double secondsLeft(double meanSeconds, std::size_t left, int jobs, double runningSeconds);

// The results folder of one sweep: its lock, its record, its tables. Opening
// it decides which rows still have to run.
class SweepFolder {
  public:
    struct Settings {
        std::filesystem::path out;
        std::string scenarioFile; // for the lock: who holds the folder
        int shard = 1, shards = 1;
        bool resume = false, saveStates = false;
    };

    // Makes the folder, takes its lock and checks its record: a folder of
    // another sweep, or one whose base, names or columns changed since, is
    // refused naming what differs; a scenario whose definition changed runs
    // again. todo() then holds the rows to run.
    IoResult open(const Settings& settings, const ModelState& base, const PreparedSweep& sweep);

    // The rows this slice still has to write, in the file's order: the
    // reference runs first.
    const std::vector<const PreparedScenario*>& todo() const { return rows; }
    // The reference runs the scenarios of todo() are compared with.
    const std::vector<const PreparedScenario*>& referencesNeeded() const { return needed; }
    // Whether this slice writes the row of a reference run.
    bool writesRow(const std::string& name) const;

    // Writes one row: its log, its state (--save-states), its rows of
    // differences and zones, then its summary row, the mark of a row done.
    IoResult write(const ScenarioResult& result, const Comparison& comparison,
                   const std::string& log, const ModelState* state);

    const std::filesystem::path& summaryPath() const { return summary; }
    const std::filesystem::path& differencesPath() const { return differences; }
    const std::filesystem::path& zonesPath() const { return zones; }

  private:
    // The names of the rows this slice writes; notes the reference runs it owns.
    std::set<std::string> takeSlice(const PreparedSweep& sweep, std::size_t first,
                                    std::size_t last);
    IoResult chooseRows(const PreparedSweep& sweep, const std::set<std::string>& present,
                        const std::set<std::string>& done, std::size_t first, std::size_t last);
    IoResult checkRecord(const ModelState& base, const PreparedSweep& sweep,
                         const std::set<std::string>& done, const std::set<std::string>& mine,
                         std::set<std::string>& again, SweepRecord& now);

    Settings settings;
    std::filesystem::path summary, differences, zones;
    SweepFolderLock lock;
    AppendedTable summaryTable, differencesTable, zonesTable;
    std::mutex appending;
    std::vector<const PreparedScenario*> rows, needed;
    std::set<std::string> ownedReferences;
};

// The whole sweep; returns the exit status (0 when every scenario is ok, 3
// when some did not settle, 1 when one failed or the sweep could not run).
int runSweep(const SweepOptions& options, std::ostream& out, std::ostream& err);

} // namespace ombrive
