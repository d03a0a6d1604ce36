#pragma once

#include "matrix/Matrix.h"

#include <cstddef>

namespace ombrive {

// The two halves of "Calib. Beta", for operations that need its costs at
// other values of beta without pressing the button. Together, at the
// clamped beta, they are the press's steps 2 to 7, to the bit.

// The observed side: Oi and Dj (rows and cols of Fij) become the origin and
// destination totals of the flows Fij; returns their total cost cTot on
// Cij, 1e-9 when it is 0. With `accurate`, the same total summed in double
// goes there (unguarded).
float observedFlowTotals(const matrix& Fij, const matrix& Cij, float* Oi, float* Dj,
                         double* accurate = nullptr);

// The modelled side at beta: the flows FijCal of the origin-constrained
// model on Oi and Dj go to flows (the shape of Cij, row by row); returns
// their total cost cTotCal, 1e-9 when it is 0; flows may be null, when
// nothing keeps them. With `accurate`, the total of the same terms summed in
// double goes there (unguarded). With `flowTotal`, the flows' own total in
// double: each block of origins summed apart, the blocks added in order, so
// the same on any number of threads.
float modelledFlowCost(const matrix& Cij, float beta, const float* Oi, const float* Dj,
                       float* flows, double* accurate = nullptr, double* flowTotal = nullptr);

struct FlowCosts {
    float cTot = 0.0f, cTotCal = 0.0f;
    // The same terms summed in double (unguarded).
    double cTotAccurate = 0.0, cTotCalAccurate = 0.0;
};

// Both sides at once, their two cost sums side by side as "Calib. Beta" runs
// them: the values of observedFlowTotals and then modelledFlowCost, in about
// the time of the longer sum.
FlowCosts observedAndModelledFlowCosts(const matrix& Fij, const matrix& Cij, float beta, float* Oi,
                                       float* Dj, float* flows);

// The modelled flows of modelledFlowCost a few origins at a time, for
// figures folded over them that need not hold them whole: each row is the
// same float, whichever rows are asked for together.
class ModelledFlowRows {
  public:
    // Oi and Dj as observedFlowTotals makes them; all three must outlive this.
    ModelledFlowRows(const matrix& Cij, float beta, const float* Oi, const float* Dj);

    // Rows [first, first + count) of the flows, row by row into flows.
    void compute(std::size_t first, std::size_t count, float* flows) const;

  private:
    const float* C;
    const float* Oi;
    const float* Dj;
    std::size_t n, m;
    float beta;
    bool destinationsUsable;
};

// The memory "Calib. Beta" may hold for modelled flows computed ahead of
// their cost sum (0: the default, 32 MiB). With less, the threads computing
// them wait for the sum sooner; the results are the same.
void setFlowRingBudget(std::size_t bytes);

} // namespace ombrive
