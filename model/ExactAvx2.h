#pragma once

// The lane tests of the arithmetic rule for four doubles at a time. Only for
// files built with the AVX2 and FMA flags.
#include "model/ExactArithmetic.h"

#include <immintrin.h>

#include <bit>
#include <limits>

namespace ombrive {

namespace exact::lanes {

inline constexpr long long bitsOf(double x) {
    return std::bit_cast<long long>(x);
}
inline constexpr long long smallestNormal =
    bitsOf(static_cast<double>(std::numeric_limits<float>::min()));
inline constexpr long long largest = bitsOf(static_cast<double>(std::numeric_limits<float>::max()));

// All-ones in the lanes whose dropped bits lie within `units` of half-way
// (see nearHalfWayWithin).
template <std::uint64_t units = margin> inline __m256i nearHalfWay(__m256d s) {
    static_assert(units > 0 && (units & (units - 1)) == 0 && units < halfWay);
    constexpr std::uint64_t mask = droppedMask & ~(2 * units - 1);
    const __m256i shifted = _mm256_sub_epi64(
        _mm256_castpd_si256(s), _mm256_set1_epi64x(static_cast<long long>(halfWay - units)));
    const __m256i window =
        _mm256_and_si256(shifted, _mm256_set1_epi64x(static_cast<long long>(mask)));
    return _mm256_cmpeq_epi64(window, _mm256_setzero_si256());
}

// |s| in (0, smallest normal float) or at least the largest float, or NaN.
inline __m256i outsideNormalRange(__m256d s) {
    const __m256i magnitude =
        _mm256_and_si256(_mm256_castpd_si256(s), _mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256i belowNormal = _mm256_cmpgt_epi64(_mm256_set1_epi64x(smallestNormal), magnitude);
    const __m256i zero = _mm256_cmpeq_epi64(magnitude, _mm256_setzero_si256());
    const __m256i huge = _mm256_cmpgt_epi64(magnitude, _mm256_set1_epi64x(largest - 1));
    return _mm256_or_si256(_mm256_andnot_si256(zero, belowNormal), huge);
}

inline int laneMask(__m256i flags) {
    return _mm256_movemask_pd(_mm256_castsi256_pd(flags));
}

// s rounded to the nearest value with a float's 24 significant bits, kept
// in double (Veltkamp's splitting). Ties may go either way, but every tie,
// and everything near one, is redone in the extended form; outside the
// normal float range the callers either check or have proved that no sum
// gets there.
inline __m256d toFloatPrecision(__m256d s) {
    const __m256d split = _mm256_mul_pd(s, _mm256_set1_pd(0x1p29 + 1.0));
    return _mm256_add_pd(split, _mm256_sub_pd(s, split));
}

} // namespace exact::lanes

} // namespace ombrive
