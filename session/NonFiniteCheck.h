#pragma once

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

} // namespace ombrive
