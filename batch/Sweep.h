#pragma once

#include "base/FileError.h"
#include "batch/BatchCommandLine.h"
#include "batch/BatchStep.h"
#include "io/ScenarioFile.h"
#include "model/ModelState.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

namespace ombrive {

// "ombrive-batch sweep": many what-if scenarios, each run from a fresh copy
// of one base state, with a table of results per scenario.
struct SweepOptions {
    std::filesystem::path dir;    // the study area (--dir); empty: the current folder
    std::filesystem::path file;   // the scenario file
    std::filesystem::path out;    // the folder of the results
    int jobs = 0;                 // scenarios at a time; 0: what memory and cores allow
    int shard = 1, shards = 1;    // run the shard-th of shards slices
    bool resume = false;          // skip the scenarios already in the summary
    bool saveStates = false;      // also write out/states/NAME.OMB
    std::filesystem::path report; // the comparison page (HTML); empty: none
};

// Whether the command line asks for a sweep ("[--dir DIR] sweep ...").
bool isSweepCommandLine(int argc, const char* const* argv);

// Reads "ombrive-batch [--dir DIR] sweep FILE --out DIR [options]".
CommandLineOutcome parseSweepCommandLine(int argc, const char* const* argv, SweepOptions& options,
                                         std::ostream& out, std::ostream& err);

// A scenario checked against the base state: its edits looked up, its steps
// read as the batch tool reads them.
struct PreparedScenario {
    Scenario scenario;
    std::vector<ResolvedEdit> edits;
    std::vector<BatchStep> steps;
};

// Checks every scenario before anything runs. A fault names the scenario and
// the position of the edit or the step.
FileResult<std::vector<PreparedScenario>> prepareScenarios(ModelState& base,
                                                           const ScenarioSet& set);

enum class ScenarioStatus { ok, notSettled, failed };

// What one scenario gave: its row of the summary and its rows of the table
// of differences from the base.
struct ScenarioResult {
    std::string name;
    ScenarioStatus status = ScenarioStatus::ok;
    int presses = 0;
    std::string message;     // failed: what went wrong, in which step
    std::string summary;     // the summary row, with its line end
    std::string differences; // the rows of the differences table
};

// Runs one scenario on state, a fresh copy of base: the edits, the Beta text,
// then the steps; what the steps print goes to log.
ScenarioResult runScenario(const ModelState& base, ModelState& state,
                           const PreparedScenario& prepared, std::ostream& log);

// The header lines of the two tables.
std::string summaryHeader(const ModelState& base);
std::string differencesHeader();

// Bytes one scenario needs in memory.
std::uint64_t scenarioBytes(const ModelState& base);

// The scenarios of the shard-th of shards contiguous slices of count.
std::pair<std::size_t, std::size_t> shardRange(std::size_t count, int shard, int shards);

// The whole sweep; returns the exit status (0 when every scenario is ok, 3
// when some did not settle, 1 when one failed or the sweep could not run).
int runSweep(const SweepOptions& options, std::ostream& out, std::ostream& err);

} // namespace ombrive
