// Built with the AVX2 and FMA flags; called only where the CPU has both.
#include "model/BetaKernels.h"
#include "model/ExactAvx2.h"

#include <algorithm>
#include <cmath>

namespace ombrive {

namespace betakernels::avx2 {

namespace {

using exact::lanes::laneMask;
using exact::lanes::nearHalfWay;
using exact::lanes::outsideNormalRange;
using exact::lanes::toFloatPrecision;

// exp(x) for |x| <= 700, within two units in the last place of the C
// library's value (the tests measure it; the kernels allow decayUlps): x =
// k ln2 + r with |r| <= ln2 / 2, e^r by its Taylor polynomial of degree 13
// (the remainder is below 2^-57 of the value), evaluated in Estrin's form,
// then scaled by 2^k exactly.
__m256d exponential(__m256d x) {
    const __m256d k = _mm256_round_pd(_mm256_mul_pd(x, _mm256_set1_pd(0x1.71547652b82fep0)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // ln2 in two parts; k * high is exact, so r is x - k ln2 to within a
    // rounding.
    __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(0x1.62e42fefa39efp-1), x);
    r = _mm256_fnmadd_pd(k, _mm256_set1_pd(0x1.abc9e3b39803fp-56), r);
    const auto c = [](double n) { return _mm256_set1_pd(n); };
    const __m256d r2 = _mm256_mul_pd(r, r), r4 = _mm256_mul_pd(r2, r2), r8 = _mm256_mul_pd(r4, r4);
    const __m256d p01 = _mm256_add_pd(r, c(1.0));
    const __m256d p23 = _mm256_fmadd_pd(r, c(1.0 / 6), c(1.0 / 2));
    const __m256d p45 = _mm256_fmadd_pd(r, c(1.0 / 120), c(1.0 / 24));
    const __m256d p67 = _mm256_fmadd_pd(r, c(1.0 / 5040), c(1.0 / 720));
    const __m256d p89 = _mm256_fmadd_pd(r, c(1.0 / 362880), c(1.0 / 40320));
    const __m256d pab = _mm256_fmadd_pd(r, c(1.0 / 39916800), c(1.0 / 3628800));
    const __m256d pcd = _mm256_fmadd_pd(r, c(1.0 / 6227020800.0), c(1.0 / 479001600));
    const __m256d p03 = _mm256_fmadd_pd(r2, p23, p01);
    const __m256d p47 = _mm256_fmadd_pd(r2, p67, p45);
    const __m256d p8b = _mm256_fmadd_pd(r2, pab, p89);
    const __m256d p07 = _mm256_fmadd_pd(r4, p47, p03);
    const __m256d p8d = _mm256_fmadd_pd(r4, pcd, p8b);
    const __m256d p = _mm256_fmadd_pd(r8, p8d, p07);
    const __m256i exponent = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k));
    const __m256i scale =
        _mm256_slli_epi64(_mm256_add_epi64(exponent, _mm256_set1_epi64x(1023)), 52);
    return _mm256_mul_pd(p, _mm256_castsi256_pd(scale));
}

// Lanes with |x| <= 700 (not NaN): their exponential is a normal double.
int inExponentialRange(__m256d x) {
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    return _mm256_movemask_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(700.0), _CMP_LE_OQ));
}

[[gnu::noinline]] void exactDecays(double* out, const float* costs, float beta, int lanes) {
    for (int l = 0; l < 4; ++l)
        if (!(lanes & (1 << l)))
            out[l] = exact::decay(beta, costs[l]);
}

// The terms of 16 denominators side by side: four registers of four.
constexpr unsigned registers = 4;
static_assert(registers * 4 == maxOrigins);

// Redoes step k of the flagged lanes in the extended form.
[[gnu::noinline]] void redoDenominators(const __m256d* before, __m256d* after, unsigned flagged,
                                        float Dj, const float* const* costs, std::size_t k,
                                        float beta) {
    alignas(32) double was[maxOrigins], now[maxOrigins];
    for (unsigned r = 0; r < registers; ++r) {
        _mm256_store_pd(was + 4 * r, before[r]);
        _mm256_store_pd(now + 4 * r, after[r]);
    }
    for (unsigned l = 0; l < maxOrigins; ++l)
        if (flagged & (1u << l))
            now[l] = static_cast<double>(
                denominatorStep(static_cast<float>(was[l]), Dj, beta, costs[l][k]));
    for (unsigned r = 0; r < registers; ++r)
        after[r] = _mm256_load_pd(now + 4 * r);
}

[[gnu::noinline]] void redoFlows(float* flows, const float* Dj, float Oi, const float* costs,
                                 float beta, float den, int lanes) {
    for (int l = 0; l < 4; ++l)
        if (lanes & (1 << l))
            flows[l] = flowExactly(Dj[l], Oi, beta, costs[l], den);
}

// One cost step in double with the fallback, for the blocks the vector test
// flags.
float guardedCostStep(float sum, float flow, float cost) {
    const double s =
        std::fma(static_cast<double>(flow), static_cast<double>(cost), static_cast<double>(sum));
    if (exact::nearHalfWayWithin<chainWindow>(s) || exact::outsideNormalRange(s))
        return costStep(sum, flow, cost);
    return static_cast<float>(s);
}

// The flags of four steps of a cost sum: the sum before each step, with the
// step's term, lies near half-way or outside the normal float range.
[[gnu::always_inline]] inline __m256i stepFlags(const float* before, const float* flows,
                                                const float* costs) {
    const __m256d s =
        _mm256_fmadd_pd(_mm256_cvtps_pd(_mm_loadu_ps(flows)), _mm256_cvtps_pd(_mm_loadu_ps(costs)),
                        _mm256_cvtps_pd(_mm_loadu_ps(before)));
    return _mm256_or_si256(nearHalfWay<chainWindow>(s), outsideNormalRange(s));
}

// The cost sums run as chains of single-precision fused multiply-adds, each
// the float nearest the exact sum: the extended form's value except where
// its two roundings differ, which only happens near half-way. The steps of
// each block are tested while the next block runs, off the chains' critical
// path; a flagged block is run again step by step, and the block after it
// too.
constexpr std::size_t costBlock = 128;

template <bool observedToo> class CostChains {
  public:
    CostChains(const CostSums& start, const float* F, const float* Q, const float* C)
        : observed(start.observed), modelled(start.modelled), f(F), q(Q), c(C) {}

    CostSums run(std::size_t m) {
        for (std::size_t first = 0; first < m; first += costBlock) {
            const std::size_t n = std::min(costBlock, m - first);
            const CostSums atStart{observed, modelled};
            const __m256i flags = chainBlock(first, n);
            if (testedBlock.length != 0 && !_mm256_testz_si256(flags, flags)) [[unlikely]] {
                stepByStep(testedBlock.start, testedBlock.first, testedBlock.length + n);
                testedBlock.length = 0;
                continue;
            }
            testedBlock = Block{atStart, first, n};
            parity ^= 1;
        }
        if (testedBlock.length != 0) {
            __m256i flags = _mm256_setzero_si256();
            testRest(flags, 0);
            if (!_mm256_testz_si256(flags, flags))
                stepByStep(testedBlock.start, testedBlock.first, testedBlock.length);
        }
        return CostSums{observed, modelled};
    }

  private:
    struct Block {
        CostSums start;
        std::size_t first = 0, length = 0;
    };

    // Runs the chains over one block, keeping each sum before its step, and
    // tests the steps of the block before it meanwhile.
    __m256i chainBlock(std::size_t first, std::size_t n) {
        // Locals, so that the stores of the kept sums cannot alias them.
        float o = observed, m = modelled;
        float* keptObserved = before[parity][0];
        float* keptModelled = before[parity][1];
        const float* fb = f + first;
        const float* qb = q + first;
        const float* cb = c + first;
        const std::size_t tested = testedBlock.length;
        __m256i flags = _mm256_setzero_si256();
        std::size_t j = 0;
        for (; j + 4 <= n; j += 4) {
#pragma GCC unroll 4
            for (std::size_t u = j; u < j + 4; ++u) {
                if constexpr (observedToo) {
                    keptObserved[u] = o;
                    o = std::fmaf(fb[u], cb[u], o);
                }
                keptModelled[u] = m;
                m = std::fmaf(qb[u], cb[u], m);
            }
            if (j + 4 <= tested)
                flags = _mm256_or_si256(flags, testedFlags(j));
        }
        for (; j < n; ++j) {
            if constexpr (observedToo) {
                keptObserved[j] = o;
                o = std::fmaf(fb[j], cb[j], o);
            }
            keptModelled[j] = m;
            m = std::fmaf(qb[j], cb[j], m);
        }
        observed = o;
        modelled = m;
        if (tested != 0)
            testRest(flags, n / 4 * 4);
        return flags;
    }

    // The flags of four steps of the block kept in the other parity.
    [[gnu::always_inline]] __m256i testedFlags(std::size_t j) const {
        const std::size_t at = testedBlock.first + j;
        __m256i flags = stepFlags(before[parity ^ 1][1] + j, q + at, c + at);
        if constexpr (observedToo)
            flags = _mm256_or_si256(flags, stepFlags(before[parity ^ 1][0] + j, f + at, c + at));
        return flags;
    }

    // The steps of the tested block from `from` on that chainBlock did not
    // reach.
    void testRest(__m256i& flags, std::size_t from) const {
        std::size_t j = from;
        for (; j + 4 <= testedBlock.length; j += 4)
            flags = _mm256_or_si256(flags, testedFlags(j));
        for (; j < testedBlock.length; ++j) {
            const std::size_t at = testedBlock.first + j;
            const float* kept = before[parity ^ 1][1];
            bool differs =
                guardedCostStep(kept[j], q[at], c[at]) != std::fmaf(q[at], c[at], kept[j]);
            if constexpr (observedToo) {
                const float* keptObserved = before[parity ^ 1][0];
                differs = differs || guardedCostStep(keptObserved[j], f[at], c[at]) !=
                                         std::fmaf(f[at], c[at], keptObserved[j]);
            }
            if (differs)
                flags = _mm256_set1_epi64x(-1);
        }
    }

    void stepByStep(const CostSums& start, std::size_t first, std::size_t n) {
        observed = start.observed;
        modelled = start.modelled;
        for (std::size_t j = first; j < first + n; ++j) {
            if constexpr (observedToo)
                observed = guardedCostStep(observed, f[j], c[j]);
            modelled = guardedCostStep(modelled, q[j], c[j]);
        }
    }

    float observed, modelled;
    const float *f, *q, *c;
    alignas(32) float before[2][2][costBlock]; // [parity][observed, modelled]
    unsigned parity = 0;
    Block testedBlock; // the block whose steps the next one tests; length 0: none
};

template <bool observedToo>
void rowCosts(CostSums& sums, const float* F, const float* Q, const float* C, std::size_t m) {
    sums = CostChains<observedToo>(sums, F, Q, C).run(m);
}

} // namespace

void estimateDecays(double* out, const float* costs, float beta, std::size_t n) {
    const __m256d minusBeta = _mm256_set1_pd(-static_cast<double>(beta));
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d x = _mm256_mul_pd(minusBeta, _mm256_cvtps_pd(_mm_loadu_ps(costs + k)));
        _mm256_storeu_pd(out + k, exponential(x));
        if (const int usable = inExponentialRange(x); usable != 0xf) [[unlikely]]
            exactDecays(out + k, costs + k, beta, usable);
    }
    for (; k < n; ++k)
        out[k] = exact::decay(beta, costs[k]);
}

void denominators(float* den, const Origins& origins, const float* Dj, std::size_t m, float beta) {
    if (origins.count == 0)
        return;
    // Lanes past the last origin repeat it; their sums are dropped.
    const double* e[maxOrigins];
    const float* costs[maxOrigins];
    for (std::size_t l = 0; l < maxOrigins; ++l) {
        const std::size_t o = std::min(l, origins.count - 1);
        e[l] = origins.estimates[o];
        costs[l] = origins.costs[o];
    }
    __m256d acc[registers];
    for (unsigned r = 0; r < registers; ++r)
        acc[r] = _mm256_setzero_pd();
    for (std::size_t k = 0; k < m; ++k) {
        const __m256d b = _mm256_set1_pd(static_cast<double>(Dj[k]));
        __m256d next[registers];
        unsigned flagged = 0;
#pragma GCC unroll 4
        for (unsigned r = 0; r < registers; ++r) {
            const double* const* lane = e + 4 * r;
            const __m256d v = _mm256_set_pd(lane[3][k], lane[2][k], lane[1][k], lane[0][k]);
            // Non-negative terms: the double is within decayWindow of the
            // exact sum (see BetaKernels.h).
            const __m256d s = _mm256_fmadd_pd(b, v, acc[r]);
            next[r] = toFloatPrecision(s);
            const __m256i flags =
                _mm256_or_si256(nearHalfWay<decayWindow>(s), outsideNormalRange(s));
            flagged |= static_cast<unsigned>(laneMask(flags)) << (4 * r);
        }
        if (flagged != 0) [[unlikely]]
            redoDenominators(acc, next, flagged, Dj[k], costs, k, beta);
        for (unsigned r = 0; r < registers; ++r)
            acc[r] = next[r];
    }
    alignas(32) double sums[maxOrigins];
    for (unsigned r = 0; r < registers; ++r)
        _mm256_store_pd(sums + 4 * r, acc[r]);
    for (std::size_t o = 0; o < origins.count; ++o)
        den[o] = static_cast<float>(sums[o]);
}

void flowRow(float* flows, const float* Dj, float Oi, const double* estimates, const float* costs,
             float beta, float den, std::size_t m) {
    // Oi * Dj is exact; the estimate, the reciprocal and the product add a
    // rounding each, inside the window with the estimate's own error.
    const __m256d scale = _mm256_set1_pd(static_cast<double>(Oi));
    const __m256d inverse = _mm256_set1_pd(1.0 / static_cast<double>(den));
    std::size_t j = 0;
    for (; j + 4 <= m; j += 4) {
        const __m256d num =
            _mm256_mul_pd(_mm256_mul_pd(scale, _mm256_cvtps_pd(_mm_loadu_ps(Dj + j))),
                          _mm256_loadu_pd(estimates + j));
        const __m256d q = _mm256_mul_pd(num, inverse);
        const __m256i redo = _mm256_or_si256(nearHalfWay<decayWindow>(q), outsideNormalRange(q));
        _mm_storeu_ps(flows + j, _mm256_cvtpd_ps(q));
        if (const int lanes = laneMask(redo)) [[unlikely]]
            redoFlows(flows + j, Dj + j, Oi, costs + j, beta, den, lanes);
    }
    portable::flowRow(flows + j, Dj + j, Oi, estimates + j, costs + j, beta, den, m - j);
}

void addRowCosts(CostSums& sums, const float* F, const float* Q, const float* C, std::size_t m) {
    if (F)
        rowCosts<true>(sums, F, Q, C, m);
    else
        rowCosts<false>(sums, F, Q, C, m);
}

} // namespace betakernels::avx2

} // namespace ombrive
