#pragma once

#include "ModelRuns.h"

#include <string>

// What the front ends say of a fit of beta that found no beta to take: no
// flows to fit, no root in the range, or cancelled. Nothing has changed.
std::string fitFailureText(const BetaFit& fit);
