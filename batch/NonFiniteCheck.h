#pragma once

#include "batch/BatchStep.h"
#include "model/ModelState.h"

#include <string>
#include <vector>

namespace ombrive {

// After a step: the results it may have changed (E, P, W, Pij, beta) that
// hold nan or an infinity, one warning each (Italian) naming the matrix, how
// many cells and where the first one is. One such value spreads through every
// later step, so it is said at once rather than found in a result.
std::vector<std::string> nonFiniteWarnings(ModelState& state, const BatchStep& step);

} // namespace ombrive
