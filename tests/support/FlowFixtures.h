#pragma once

#include "model/ModelState.h"

#include <cstdint>

namespace ombrive {

// Observed flows and costs for the fit of beta, with a reference computed
// wholly in double to check it against.

// Costs on a plane and flows falling with them, as the synthetic areas draw
// them (costs up to 60, flows round(U(0, 400) exp(-0.05 cost)), 15 % zeros):
// on thousands of locations their total cost passes 2^35. Only Fij and Cij
// are written.
void fillPlaneFlows(ModelState& state, std::uint64_t seed);

// A few origins with nearly all the flows first, then many origins with
// small flows on long trips only: once the first rows are summed, a float
// running sum of the costs drops the later terms whole.
void fillLopsidedFlows(ModelState& state);

// The origin-constrained model of "Calib. Beta" in double throughout:
// origin and destination totals, denominators, flows and both total costs.
class Float64Costs {
  public:
    Float64Costs(const matrix& Fij, const matrix& Cij);
    double observed() const { return observedCost; }
    double modelled(double beta) const;
    // The beta in [low, high] at which the modelled cost equals the
    // observed one, to `relative` of beta (bisection; the cost falls as beta
    // grows).
    double root(double low, double high, double relative) const;

  private:
    const matrix& C;
    std::vector<double> Oi, Dj;
    double observedCost = 0.0;
};

} // namespace ombrive
