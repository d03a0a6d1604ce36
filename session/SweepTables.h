#pragma once

#include "model/ModelState.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ombrive {

// The tables a sweep of what-if scenarios writes, as data: one summary row
// per scenario or reference run, and its differences by cell and by location
// from what it is compared with.

// The name of the reference run of the n-th distinct list of steps (from 0).
std::string referenceName(std::size_t n);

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

// The summary row of result for the state the scenario left (its status,
// presses and the totals of E and P; blanks for a failed one).
std::string summaryRow(const ModelState& state, const ScenarioResult& result);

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
// Column totals of a one-layer matrix in double, rows ascending: the
// totals by sector and category that the tables and the report compare.
std::vector<double> columnTotalsInDouble(const matrix& m);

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

} // namespace ombrive
