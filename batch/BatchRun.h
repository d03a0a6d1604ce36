#pragma once

#include "batch/BatchCommandLine.h"

#include <filesystem>
#include <iosfwd>

namespace ombrive {

inline constexpr int stepFailedStatus = 1;
// Every step ran, but a run with a stop rule did not settle.
inline constexpr int unsettledStatus = 3;

// The whole run: builds the state from the label files of plan.dir, as the
// desktop program started there would, takes every relative file name from
// that folder, checks the steps, then runs them left to right and stops at
// the first failure. Returns the exit status.
int runBatch(const BatchPlan& plan, std::ostream& out, std::ostream& err);

// new-area, alone on the command line: a study area from the analyst's files.
int runNewArea(const SessionStep& step, const std::filesystem::path& folder, std::ostream& out,
               std::ostream& err);

} // namespace ombrive
