#pragma once

#include "model/ModelState.h"

#include <cstdint>

namespace ombrive {

// The model's operations on the whole state, in place. Every result is
// defined to the bit: products and quotients of a term are formed in x87
// extended precision from the 32-bit operands, left to right; the decay is
// the C library's double exp of -beta * cost; running sums are 32-bit floats
// rounded after every addition, in a fixed order of terms. None of them
// reports anything or touches a toolkit; callers show the wait cursor.

// The probability that an amount of layer k at origin i goes to destination j.
float locationProbability(const ModelState& state, std::int32_t i, std::int32_t j, std::int32_t k);

// Every element of Pij from W, Cij and beta.
void fillPij(ModelState& state);

// T into the nonocc column of P and of Psim.
void setNonOccupied(ModelState& state);

// The employment steps: each writes its own block of Esim from E, P, Gamma,
// C, D and Pij.
void locateIndMot(ModelState& state);
void locateEnel(ModelState& state);
void locatePorto(ModelState& state);
void locateSimp(ModelState& state);
void locateSimppop(ModelState& state);
void locateSpop(ModelState& state);
void locatePA(ModelState& state);

// Employed residents: Psim (occup columns) and PijR from E, Delta, Tfr, Pij.
void locateResidents(ModelState& state);

// One "Simula": the probabilities, the activities, then the residents of the
// new activities; E and P take the simulated values.
void simulate(ModelState& state);

// One "Calib. W": the model run on the observed E and P, then every weight
// multiplied by observed over simulated.
void calibrateW(ModelState& state);

struct BetaCalibration {
    float beta;    // the updated value, before any display rounding
    float cTot;    // total cost of the observed flows
    float cTotCal; // total cost of the modelled flows
    // The same two totals summed in double over the same terms (no zero
    // guard): what the float running sums lose on a large area.
    double cTotAccurate = 0.0, cTotCalAccurate = 0.0;
};

// One "Calib. Beta": Oi and Dj become the row and column totals of Fij and
// beta is rescaled by the ratio of modelled to observed total cost.
BetaCalibration calibrateBeta(ModelState& state);

// The most threads the operations use; 0 (the default) means the
// machine's. Within it each operation takes as many as the size of its work
// is worth, so small areas run on one. Results never depend on it.
void setModelThreadCount(int n);
// The most threads the operations will use now.
int modelThreadCount();

} // namespace ombrive
