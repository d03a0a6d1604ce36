#pragma once

#include "base/FileError.h"
#include "io/ScenarioFile.h"
#include "io/SweepReportHtml.h"
#include "model/ModelState.h"
#include "session/SessionStep.h"
#include "session/SweepFolder.h"
#include "session/SweepRunner.h"
#include "session/SweepTables.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace ombrive {

// A scenario (or a reference run) checked against the base state: its edits
// looked up, its steps read by the one step parser, their files rooted.
struct PreparedScenario {
    Scenario scenario;
    std::vector<ResolvedEdit> edits;
    std::vector<SessionStep> steps;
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

// Runs one scenario on state, a fresh copy of the base: the edits, the Beta
// text, then the steps; what the steps print goes to log. A state left with
// values that are not finite fails.
ScenarioResult runScenario(ModelState& state, const PreparedScenario& prepared, std::ostream& log);

// The rows of a prepared sweep as its results folder knows them.
SweepFolderRows sweepRows(const PreparedSweep& sweep);

// The figures of the comparison page that the base and the rows give, before
// the results folder's tables are read.
SweepFigures sweepFigures(const ModelState& base, const PreparedSweep& sweep);

// How a prepared sweep's rows run: asked, the rows at once the user gave (0:
// automatic); guess, the bytes one row was thought to take; minDifference,
// the smallest difference kept.
struct SweepRunSettings {
    int asked = 0;
    double guess = 0.0, minDifference = 0.0;
};

// Runs the rows of sweep that folder still has to write (and the reference
// runs they need), each with runScenario on a fresh copy of base.
SweepRunOutcome runPreparedSweep(const ModelState& base, SweepFolder& folder,
                                 const PreparedSweep& sweep, const SweepRunSettings& settings,
                                 SweepEvents& events);

} // namespace ombrive
