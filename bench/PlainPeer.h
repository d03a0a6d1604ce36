#pragma once

#include "model/ModelState.h"

namespace ombrive {

// One "Simula" as a plain parallel program would write it, for comparison
// only: OpenMP loops, every product and sum in double, the matrices stored
// in float as the program stores them. Not exact: it agrees with the
// program's own press to about 1e-6 of each value.
namespace peer {

void simulate(ModelState& state);

} // namespace peer

} // namespace ombrive
