#pragma once

#include "model/ModelOperations.h"

#include <cstdint>

namespace ombrive {

// The model written plainly: every loop in the defined order, every sum one
// term at a time in extended precision. Slow; the oracle the program's own
// operations must match to the bit.
namespace literal {

float locationProbability(const ModelState& state, std::int32_t i, std::int32_t j, std::int32_t k);
void fillPij(ModelState& state);
void setNonOccupied(ModelState& state);
void locateIndMot(ModelState& state);
void locateEnel(ModelState& state);
void locatePorto(ModelState& state);
void locateSimp(ModelState& state);
void locateSimppop(ModelState& state);
void locateSpop(ModelState& state);
void locatePA(ModelState& state);
void locateResidents(ModelState& state);
void simulate(ModelState& state);
void calibrateW(ModelState& state);
BetaCalibration calibrateBeta(ModelState& state);
// The modelled flows FijCal of "Calib. Beta" from Oi, Dj, Cij and beta as they are.
void modelledFlows(const ModelState& state, matrix& FijCal);

} // namespace literal

} // namespace ombrive
