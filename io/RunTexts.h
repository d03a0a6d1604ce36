#pragma once

#include "model/ModelRuns.h"

#include <string>

namespace ombrive {

// What the front ends say of a fit of beta that found no beta to take: no
// flows to fit, no root in the range, or cancelled. Nothing has changed.
std::string fitFailureText(const BetaFit& fit);

// A change or ratio in three significant digits, as every front end prints
// it: "1.234e-05"; "nan" for NaN.
std::string shortFigure(double value);

} // namespace ombrive
