// Built with the AVX-512 flags; called only where the CPU has them.
#include "ExactKernels.h"

// GCC 12 warns about the deliberately undefined pass-through operand inside
// its own conversion intrinsics.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

namespace exact::avx512 {

namespace {

constexpr std::uint64_t bitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }
constexpr std::uint64_t smallestNormal = bitsOf(static_cast<double>(std::numeric_limits<float>::min()));
constexpr std::uint64_t largest = bitsOf(static_cast<double>(std::numeric_limits<float>::max()));

__mmask8 nearHalfWay(__m512d s) {
    const __m512i bits = _mm512_castpd_si512(s);
    const __m512i dropped =
        _mm512_and_si512(_mm512_sub_epi64(bits, _mm512_set1_epi64(halfWay - margin)),
                         _mm512_set1_epi64(droppedMask));
    return _mm512_cmple_epu64_mask(dropped, _mm512_set1_epi64(2 * margin));
}

// |s| in (0, smallest normal float) or at least the largest float, or NaN.
__mmask8 outsideNormalRange(__m512d s) {
    const __m512i magnitude = _mm512_and_si512(_mm512_castpd_si512(s),
                                               _mm512_set1_epi64(0x7fffffffffffffffLL));
    const __mmask8 tiny = _mm512_cmplt_epu64_mask(_mm512_sub_epi64(magnitude, _mm512_set1_epi64(1)),
                                                  _mm512_set1_epi64(smallestNormal - 1));
    const __mmask8 huge = _mm512_cmpge_epu64_mask(magnitude, _mm512_set1_epi64(largest));
    return tiny | huge;
}

[[gnu::noinline]] void redoAccumulate(float* sum, const float* p, const Coefficient& b,
                                      __m256 previous, __mmask8 lanes) {
    alignas(32) float before[8];
    _mm256_store_ps(before, previous);
    for (unsigned l = 0; l < 8; ++l)
        if (lanes & (1u << l))
            sum[l] = accumulatedExactly(before[l], p[l], b);
}

template <bool checkRange>
void accumulateLanes(float* sum, const float* p, const Coefficient& b, std::size_t n) {
    const __m512d factor = _mm512_set1_pd(b.fast);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 previous = _mm256_loadu_ps(sum + i);
        const __m512d term = _mm512_mul_pd(factor, _mm512_cvtps_pd(_mm256_loadu_ps(p + i)));
        const __m512d s = _mm512_add_pd(_mm512_cvtps_pd(previous), term);
        __mmask8 redo = nearHalfWay(s);
        if constexpr (checkRange)
            redo |= outsideNormalRange(s);
        _mm256_storeu_ps(sum + i, _mm512_cvtpd_ps(s));
        if (redo) [[unlikely]]
            redoAccumulate(sum + i, p + i, b, previous, redo);
    }
    if (i < n) {
        const __mmask8 tail = static_cast<__mmask8>((1u << (n - i)) - 1);
        const __m256 previous = _mm256_maskz_loadu_ps(tail, sum + i);
        const __m512d term =
            _mm512_mul_pd(factor, _mm512_cvtps_pd(_mm256_maskz_loadu_ps(tail, p + i)));
        const __m512d s = _mm512_add_pd(_mm512_cvtps_pd(previous), term);
        __mmask8 redo = nearHalfWay(s);
        if constexpr (checkRange)
            redo |= outsideNormalRange(s);
        redo &= tail;
        _mm256_mask_storeu_ps(sum + i, tail, _mm512_cvtpd_ps(s));
        if (redo)
            redoAccumulate(sum + i, p + i, b, previous, redo);
    }
}

[[gnu::noinline]] void redoQuotient(float* out, const float* a, float scale, const double* e,
                                    float divisor, __mmask8 lanes) {
    for (unsigned l = 0; l < 8; ++l)
        if (lanes & (1u << l))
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
    const __m512d sc = _mm512_set1_pd(scale), dv = _mm512_set1_pd(divisor);
    std::size_t i = 0;
    for (; i < n; i += 8) {
        const __mmask8 lanes =
            n - i >= 8 ? __mmask8(0xff) : static_cast<__mmask8>((1u << (n - i)) - 1);
        const __m512d num = _mm512_mul_pd(
            _mm512_mul_pd(sc, _mm512_cvtps_pd(_mm256_maskz_loadu_ps(lanes, a + i))),
            _mm512_maskz_loadu_pd(lanes, e + i));
        const __m512d q = _mm512_div_pd(num, dv);
        const __mmask8 redo = (nearHalfWay(q) | outsideNormalRange(q)) & lanes;
        _mm256_mask_storeu_ps(out + i, lanes, _mm512_cvtpd_ps(q));
        if (redo) [[unlikely]]
            redoQuotient(out + i, a + i, scale, e + i, divisor, redo);
    }
}

} // namespace exact::avx512
