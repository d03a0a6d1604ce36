#pragma once

#include "ModelState.h"

// The parts of a model run shared by "Simula" and "Calib. W".
namespace modelsteps {

// The seven employment steps at once; the same values as running them one by
// one in their order, since each writes its own elements of Esim and reads
// only E, P, Gamma, C, D and Pij.
void locateEmployment(ModelState& state);

} // namespace modelsteps
