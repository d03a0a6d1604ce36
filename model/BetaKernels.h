#pragma once

#include "model/ExactArithmetic.h"

#include <cstddef>
#include <cstdint>

namespace ombrive {

// The loops of the beta calibration: the decays of an origin's row of costs,
// the denominators of a few origins side by side, an origin's modelled flows
// and the two running total costs. Each gives exactly the value of the
// extended-precision form element by element (the functions at the end); the
// vector forms work in double and redo in the extended form whatever double
// could round differently.
namespace betakernels {

// Decay estimates lie within this many units in the last place of the double
// that exact::decay gives for the same beta and cost. The kernels below take
// estimates and allow for the difference; wherever it could matter they
// evaluate exact::decay itself.
inline constexpr int decayUlps = 4;

// Half-way windows of the fast paths, in units of the double's last place
// (see exact::nearHalfWay). A cost step's double is one rounding from the
// exact sum. A value made from a decay estimate lies within 2 * decayUlps
// units of the exact one for the decay's error, plus two roundings.
inline constexpr std::uint64_t chainWindow = 4;
inline constexpr std::uint64_t decayWindow = 32;
static_assert(decayWindow > 2 * decayUlps + 2);

// out[k] = an estimate of exact::decay(beta, costs[k]); the exact value for
// arguments beyond +-700 and NaN.
void estimateDecays(double* out, const float* costs, float beta, std::size_t n);

// Origins whose denominators are summed side by side.
inline constexpr std::size_t maxOrigins = 16;
struct Origins {
    const double* estimates[maxOrigins]; // per origin, its m decay estimates
    const float* costs[maxOrigins];      // per origin, its m costs
    std::size_t count = 0;               // at most maxOrigins
};

// den[o] = running sum over k of Dj(k) * decay(o, k), for o < origins.count.
// Needs every Dj(k) finite and >= 0. The zero guard is the caller's.
void denominators(float* den, const Origins& origins, const float* Dj, std::size_t m, float beta);

// flows[j] = ((Oi * Dj(j)) * decay(j)) / den for one origin. Any values.
void flowRow(float* flows, const float* Dj, float Oi, const double* estimates, const float* costs,
             float beta, float den, std::size_t m);

// The two running total costs over one origin's row: observed += F(j) * C(j)
// and modelled += Q(j) * C(j), j ascending; with F null only the modelled one.
struct CostSums {
    float observed = 0.0f;
    float modelled = 0.0f;
};
void addRowCosts(CostSums& sums, const float* F, const float* Q, const float* C, std::size_t m);

// The extended forms: what every kernel must give.
inline float denominatorStep(float den, float Dj, float beta, float cost) {
    return exact::addRounded(den, exact::ext(Dj) *
                                      static_cast<exact::Extended>(exact::decay(beta, cost)));
}
inline float flowExactly(float Dj, float Oi, float beta, float cost, float den) {
    return static_cast<float>(exact::ext(Oi) * exact::ext(Dj) *
                              static_cast<exact::Extended>(exact::decay(beta, cost)) /
                              exact::ext(den));
}
inline float costStep(float sum, float flow, float cost) {
    return exact::addRounded(sum, exact::ext(flow) * exact::ext(cost));
}

// Per-architecture implementations behind the entry points above.
#define OMBRIVE_BETA_KERNELS                                                                       \
    void estimateDecays(double* out, const float* costs, float beta, std::size_t n);               \
    void denominators(float* den, const Origins& origins, const float* Dj, std::size_t m,          \
                      float beta);                                                                 \
    void flowRow(float* flows, const float* Dj, float Oi, const double* estimates,                 \
                 const float* costs, float beta, float den, std::size_t m);                        \
    void addRowCosts(CostSums& sums, const float* F, const float* Q, const float* C, std::size_t m);
namespace portable {
OMBRIVE_BETA_KERNELS
}
namespace avx2 {
OMBRIVE_BETA_KERNELS
}
#undef OMBRIVE_BETA_KERNELS

} // namespace betakernels

} // namespace ombrive
