#pragma once

#include "model/ModelState.h"

namespace ombrive {

struct PijRanges;

// The parts of a model run shared by "Simula", "Calib. W" and the report.
namespace modelsteps {

// fillPij, with the ranges of the values it wrote for the steps of the same
// run.
PijRanges fillPijForSteps(ModelState& state);

// The seven employment steps at once; the same values as running them one by
// one in their order, since each writes its own elements of Esim and reads
// only E, P, Gamma, C, D and Pij. With `known` (from fillPijForSteps, Pij
// unchanged since) Pij is not read again for its ranges.
void locateEmployment(ModelState& state, const PijRanges* known = nullptr);

// locateResidents, likewise.
void locateResidents(ModelState& state, const PijRanges* known);

// fillPij, setNonOccupied and the employment steps: steps 2 to 4 of
// "Simula" and "Calib. W". The ranges are for locateResidents.
PijRanges runEmployment(ModelState& state);

} // namespace modelsteps

} // namespace ombrive
