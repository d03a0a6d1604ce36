#pragma once

#include "model/ModelRuns.h"
#include "model/ModelState.h"

#include <string>
#include <vector>

namespace ombrive {

// What a step of a session may have changed, for the check below.
struct StepEffect {
    enum Kind { load, beta, simulate, calibrateW, calibrateBeta, fitBeta, importMatrix, other };
    Kind kind = other;
    std::string matrixName; // importMatrix: the matrix read into
};

// After a step: the results it may have changed (E, P, W, Pij, beta) that
// hold nan or an infinity, one warning each (Italian) naming the matrix, how
// many cells and where the first one is. One such value spreads through every
// later step, so it is said at once rather than found in a result.
std::vector<std::string> nonFiniteWarnings(ModelState& state, const StepEffect& step);

// The line a press prints ("beta=... cTot=... cTotCal=...", "press=N change=...").
std::string pressLine(const PressRecord& r);

// A press of Calib. Beta or of fit-beta whose figures are nan or infinite:
// the Beta box reads such a text back as 0, so the state alone no longer
// shows it.
bool nonFiniteFigures(const PressRecord& r);
// The warning for such a press.
std::string nonFiniteFiguresWarning(const PressRecord& r);

} // namespace ombrive
