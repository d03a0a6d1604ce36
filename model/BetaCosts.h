#pragma once

#include "matrix/Matrix.h"

#include <atomic>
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

// What a pass that makes the modelled flows for their cost sum does with
// them beside it, so that figures folded over the flows need not make them
// once more: where some rows are to be made, and each block of rows once it
// is made.
class ModelledFlowSink {
  public:
    virtual ~ModelledFlowSink() = default;
    // Where rows [first, first + count) of the flows are to be made, row by
    // row and kept, or null for the pass's own slots, which it takes again
    // for later rows. Asked once for each block, before any is made.
    virtual float* placeOf(std::size_t first, std::size_t count) = 0;
    // Rows [first, first + count) just made into rows, on the thread that
    // made them and before the cost sums read them: once for each block, in
    // any order, on several threads at once. rows is the place placeOf gave,
    // or a slot that holds them only during the call. `awaited`: the thread
    // is the cost sum's own, which waits for these rows; what can be done
    // later should be.
    virtual void made(std::size_t first, std::size_t count, const float* rows, bool awaited) = 0;
    // What made() weighs a pair, in terms of a plain sum: the pass gives that
    // work threads of its own.
    virtual double workPerPair() const = 0;
    // Called on each thread that makes rows once no block is left for it to
    // make, while the cost sums go on alone: other work may use the thread
    // until `summed` holds true, which it does once the sums have ended.
    virtual void idle(const std::atomic<bool>& summed) { (void)summed; }
};

// observedAndModelledFlowCosts with the modelled flows handed to sink as
// they are made: the same values, in about the time of the longer sum where
// sink's work has the threads it asks for.
FlowCosts observedAndModelledFlowCosts(const matrix& Fij, const matrix& Cij, float beta, float* Oi,
                                       float* Dj, ModelledFlowSink& sink);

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
