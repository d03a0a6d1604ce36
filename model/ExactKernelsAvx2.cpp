// Built with the AVX2 flags; called only where the CPU has them.
#include "ExactKernels.h"

#include <immintrin.h>

namespace exact::avx2 {

namespace {

constexpr long long bitsOf(double x) { return std::bit_cast<long long>(x); }
constexpr long long smallestNormal = bitsOf(static_cast<double>(std::numeric_limits<float>::min()));
constexpr long long largest = bitsOf(static_cast<double>(std::numeric_limits<float>::max()));

__m256i nearHalfWay(__m256d s) {
    const __m256i dropped = _mm256_and_si256(
        _mm256_sub_epi64(_mm256_castpd_si256(s),
                         _mm256_set1_epi64x(static_cast<long long>(halfWay - margin))),
        _mm256_set1_epi64x(static_cast<long long>(droppedMask)));
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(2 * margin + 1), dropped);
}

// |s| in (0, smallest normal float) or at least the largest float, or NaN.
__m256i outsideNormalRange(__m256d s) {
    const __m256i magnitude =
        _mm256_and_si256(_mm256_castpd_si256(s), _mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256i belowNormal = _mm256_cmpgt_epi64(_mm256_set1_epi64x(smallestNormal), magnitude);
    const __m256i zero = _mm256_cmpeq_epi64(magnitude, _mm256_setzero_si256());
    const __m256i huge = _mm256_cmpgt_epi64(magnitude, _mm256_set1_epi64x(largest - 1));
    return _mm256_or_si256(_mm256_andnot_si256(zero, belowNormal), huge);
}

int laneMask(__m256i flags) { return _mm256_movemask_pd(_mm256_castsi256_pd(flags)); }

[[gnu::noinline]] void redoAccumulate(float* sum, const float* p, const Coefficient& b,
                                      __m128 previous, int lanes) {
    alignas(16) float before[4];
    _mm_store_ps(before, previous);
    for (int l = 0; l < 4; ++l)
        if (lanes & (1 << l))
            sum[l] = accumulatedExactly(before[l], p[l], b);
}

template <bool checkRange>
void accumulateLanes(float* sum, const float* p, const Coefficient& b, std::size_t n) {
    const __m256d factor = _mm256_set1_pd(b.fast);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 previous = _mm_loadu_ps(sum + i);
        const __m256d term = _mm256_mul_pd(factor, _mm256_cvtps_pd(_mm_loadu_ps(p + i)));
        const __m256d s = _mm256_add_pd(_mm256_cvtps_pd(previous), term);
        __m256i redo = nearHalfWay(s);
        if constexpr (checkRange)
            redo = _mm256_or_si256(redo, outsideNormalRange(s));
        _mm_storeu_ps(sum + i, _mm256_cvtpd_ps(s));
        if (const int lanes = laneMask(redo)) [[unlikely]]
            redoAccumulate(sum + i, p + i, b, previous, lanes);
    }
    portable::accumulate(sum + i, p + i, b, n - i, checkRange);
}

[[gnu::noinline]] void redoQuotient(float* out, const float* a, float scale, const double* e,
                                    float divisor, int lanes) {
    for (int l = 0; l < 4; ++l)
        if (lanes & (1 << l))
            out[l] = quotientExactly(a[l], scale, e[l], divisor);
}

} // namespace

void accumulate(float* sum, const float* p, const Coefficient& b, std::size_t n,
                bool checkRange) {
    if (checkRange)
        accumulateLanes<true>(sum, p, b, n);
    else
        accumulateLanes<false>(sum, p, b, n);
}

void quotientRow(float* out, const float* a, float scale, const double* e, float divisor,
                 std::size_t n) {
    const __m256d sc = _mm256_set1_pd(scale), dv = _mm256_set1_pd(divisor);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d num =
            _mm256_mul_pd(_mm256_mul_pd(sc, _mm256_cvtps_pd(_mm_loadu_ps(a + i))),
                          _mm256_loadu_pd(e + i));
        const __m256d q = _mm256_div_pd(num, dv);
        const __m256i redo = _mm256_or_si256(nearHalfWay(q), outsideNormalRange(q));
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(q));
        if (const int lanes = laneMask(redo)) [[unlikely]]
            redoQuotient(out + i, a + i, scale, e + i, divisor, lanes);
    }
    portable::quotientRow(out + i, a + i, scale, e + i, divisor, n - i);
}

} // namespace exact::avx2
