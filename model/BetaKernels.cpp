/*
 * Gives the plain scalar form of the four beta loops and the entry points that choose, at each
 * call, between it and the AVX2 form. Decay estimates made first feed the denominators, which in
 * turn divide the flows, and the flows then feed the cost sums. Each loop works in double and
 * falls back to the extended form near a rounding boundary, so both forms must give the same
 * floats, though their estimates may differ.
 */
#include "model/BetaKernels.h"

#include "model/ExactKernels.h"

namespace ombrive {

namespace betakernels {

namespace portable {

// Takes the exact decay for every cost, so these estimates meet the decayUlps bound with no error
// at all.
void estimateDecays(double* out, const float* costs, float beta, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k)
        out[k] = exact::decay(beta, costs[k]);
}

void denominators(float* den, const Origins& origins, const float* Dj, std::size_t m, float beta) {
    for (std::size_t o = 0; o < origins.count; ++o) {
        const double* e = origins.estimates[o];
        const float* cost = origins.costs[o];
        float sum = 0.0f;
        for (std::size_t k = 0; k < m; ++k) {
            // The running sum is a float again after every term; carrying it in double across
            // terms, or changing the order of k, would change the result.
            const double s = static_cast<double>(sum) + static_cast<double>(Dj[k]) * e[k];
            // Neighbouring floats lie 2^29 doubles apart, so a window of 32 units either side of
            // half-way sends only about one evenly spread value in 8 million to the slow step.
            if (exact::nearHalfWayWithin<decayWindow>(s) || exact::outsideNormalRange(s))
                sum = denominatorStep(sum, Dj[k], beta, cost[k]);
            else
                sum = static_cast<float>(s);
        }
        den[o] = sum;
    }
}

void flowRow(float* flows, const float* Dj, float Oi, const double* estimates, const float* costs,
             float beta, float den, std::size_t m) {
    const double scale = Oi, divisor = den;
    for (std::size_t j = 0; j < m; ++j) {
        // Oi * Dj fits in 48 bits and is exact in double, so only the multiplication by the
        // estimate and the division round.
        const double q = scale * static_cast<double>(Dj[j]) * estimates[j] / divisor;
        flows[j] = exact::nearHalfWayWithin<decayWindow>(q) || exact::outsideNormalRange(q)
                       ? flowExactly(Dj[j], Oi, beta, costs[j], den)
                       : static_cast<float>(q);
    }
}

namespace {

// One step of a cost sum in double: the product of two floats is exact, so
// the double sum is one rounding from the exact one.
float guardedCostStep(float sum, float flow, float cost) {
    const double s =
        static_cast<double>(sum) + static_cast<double>(flow) * static_cast<double>(cost);
    // With sum 1 and product 2^-24 + 2^-60, the double rounds to 1 + 2^-24, a tie that would go
    // down to 1, while the exact sum rounds up to 1 + 2^-23.
    if (exact::nearHalfWayWithin<chainWindow>(s) || exact::outsideNormalRange(s))
        return costStep(sum, flow, cost);
    return static_cast<float>(s);
}

} // namespace

// Continues from the totals already in sums, so rows must come one after another in a fixed order;
// with F null, observed passes through unchanged.
void addRowCosts(CostSums& sums, const float* F, const float* Q, const float* C, std::size_t m) {
    float observed = sums.observed, modelled = sums.modelled;
    if (F)
        for (std::size_t j = 0; j < m; ++j) {
            observed = guardedCostStep(observed, F[j], C[j]);
            modelled = guardedCostStep(modelled, Q[j], C[j]);
        }
    else
        for (std::size_t j = 0; j < m; ++j)
            modelled = guardedCostStep(modelled, Q[j], C[j]);
    sums = CostSums{observed, modelled};
}

} // namespace portable

// The beta kernels have one vector form, for AVX2, which every machine with
// AVX-512 also has.
#if defined(OMBRIVE_X86_KERNELS)
#define OMBRIVE_BETA_DISPATCH(call)                                                                \
    if (exact::currentIsa() != exact::Isa::portable)                                               \
        return avx2::call;                                                                         \
    return portable::call
#else
#define OMBRIVE_BETA_DISPATCH(call) return portable::call
#endif

void estimateDecays(double* out, const float* costs, float beta, std::size_t n) {
    OMBRIVE_BETA_DISPATCH(estimateDecays(out, costs, beta, n));
}

void denominators(float* den, const Origins& origins, const float* Dj, std::size_t m, float beta) {
    OMBRIVE_BETA_DISPATCH(denominators(den, origins, Dj, m, beta));
}

void flowRow(float* flows, const float* Dj, float Oi, const double* estimates, const float* costs,
             float beta, float den, std::size_t m) {
    OMBRIVE_BETA_DISPATCH(flowRow(flows, Dj, Oi, estimates, costs, beta, den, m));
}

void addRowCosts(CostSums& sums, const float* F, const float* Q, const float* C, std::size_t m) {
    OMBRIVE_BETA_DISPATCH(addRowCosts(sums, F, Q, C, m));
}

#undef OMBRIVE_BETA_DISPATCH

} // namespace betakernels

} // namespace ombrive
