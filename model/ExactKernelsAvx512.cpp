// Built with the AVX-512 flags; called only where the CPU has them.
#include "model/ExactKernels.h"

// GCC 12 warns about the deliberately undefined pass-through operand inside
// its own conversion intrinsics.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include <algorithm>

namespace ombrive {

namespace exact::avx512 {

namespace {

constexpr std::uint64_t bitsOf(double x) {
    return std::bit_cast<std::uint64_t>(x);
}
constexpr std::uint64_t smallestNormal =
    bitsOf(static_cast<double>(std::numeric_limits<float>::min()));
constexpr std::uint64_t largest = bitsOf(static_cast<double>(std::numeric_limits<float>::max()));

// Lanes whose dropped bits lie in the window around half-way.
__mmask8 nearHalfWay(__m512d s) {
    const __m512i shifted =
        _mm512_sub_epi64(_mm512_castpd_si512(s), _mm512_set1_epi64(halfWay - margin));
    return _mm512_testn_epi64_mask(shifted, _mm512_set1_epi64(windowMask));
}

// |s| in (0, smallest normal float) or at least the largest float, or NaN.
__mmask8 outsideNormalRange(__m512d s) {
    const __m512i magnitude =
        _mm512_and_si512(_mm512_castpd_si512(s), _mm512_set1_epi64(0x7fffffffffffffffLL));
    const __mmask8 tiny = _mm512_cmplt_epu64_mask(_mm512_sub_epi64(magnitude, _mm512_set1_epi64(1)),
                                                  _mm512_set1_epi64(smallestNormal - 1));
    const __mmask8 huge = _mm512_cmpge_epu64_mask(magnitude, _mm512_set1_epi64(largest));
    return tiny | huge;
}

// s rounded to the nearest value with a float's 24 significant bits, kept
// in double (Veltkamp's splitting: cheaper here than converting to float
// and back). Ties may go either way, but every tie, and everything near
// one, is redone in the extended form; outside the normal float range the
// callers either check or have proved that no sum gets there.
__m512d toFloatPrecision(__m512d s) {
    const __m512d split = _mm512_mul_pd(s, _mm512_set1_pd(0x1p29 + 1.0));
    return _mm512_add_pd(split, _mm512_sub_pd(s, split));
}

// Redoes one term of the chunk's first `lanes` sums in the extended form
// from the sums before it. Rare: the hot loop only learns that some lane of
// the chunk needs it.
[[gnu::noinline]] void redoLanes(const double* before, double* after, const float* row,
                                 const Coefficient& b, unsigned lanes) {
    for (unsigned l = 0; l < lanes; ++l)
        after[l] =
            static_cast<double>(accumulatedExactly(static_cast<float>(before[l]), row[l], b));
}

constexpr std::size_t lookahead = 12;

void prefetchLanes(const float* row, unsigned lanes) {
    for (unsigned l = 0; l < lanes; l += 16)
        _mm_prefetch(reinterpret_cast<const char*>(row + l), _MM_HINT_T0);
}

// The lanes of R registers of eight that the first `lanes` sums fill.
template <unsigned R> void laneMasks(unsigned lanes, __mmask8 (&mask)[R]) {
#pragma GCC unroll 8
    for (unsigned r = 0; r < R; ++r)
        mask[r] = lanes >= 8 * (r + 1) ? __mmask8(0xff)
                  : lanes > 8 * r      ? static_cast<__mmask8>((1u << (lanes - 8 * r)) - 1)
                                       : __mmask8(0);
}

// Up to 8 * R sums stay in R registers of eight doubles, each holding a
// float value, for the whole list of terms. Consecutive terms that read the
// same row share its converted values.
template <unsigned R, bool checkRange>
void accumulateChunk(float* sums, const Terms& terms, std::size_t offset, unsigned lanes) {
    __mmask8 mask[R];
    laneMasks<R>(lanes, mask);
    __m512d acc[R];
#pragma GCC unroll 8
    for (unsigned r = 0; r < R; ++r)
        acc[r] = _mm512_cvtps_pd(_mm256_maskz_loadu_ps(mask[r], sums + 8 * r));
    const double* fast = terms.fast;
    const std::size_t count = terms.count;
    for (std::size_t t = 0; t < count;) {
        const float* row = terms.row(t) + offset;
        // Rows lie far apart in memory; ask for a coming one in time.
        if (t + lookahead < count)
            prefetchLanes(terms.row(t + lookahead) + offset, lanes);
        __m512d p[R];
#pragma GCC unroll 8
        for (unsigned r = 0; r < R; ++r)
            p[r] = _mm512_cvtps_pd(_mm256_maskz_loadu_ps(mask[r], row + 8 * r));
        do {
            const __m512d b = _mm512_set1_pd(fast[t]);
            __m512d next[R];
            __mmask8 redo = 0;
#pragma GCC unroll 8
            for (unsigned r = 0; r < R; ++r) {
                // One rounding fewer than the product and the sum apart:
                // the double is only the estimate that the half-way window
                // checks, never a result by itself.
                const __m512d s = _mm512_fmadd_pd(b, p[r], acc[r]);
                next[r] = toFloatPrecision(s);
                __mmask8 flags = nearHalfWay(s);
                if constexpr (checkRange)
                    flags |= outsideNormalRange(s);
                redo |= flags & mask[r];
            }
            if (redo != 0) [[unlikely]] {
                alignas(64) double before[8 * R], after[8 * R];
#pragma GCC unroll 8
                for (unsigned r = 0; r < R; ++r)
                    _mm512_store_pd(before + 8 * r, acc[r]);
                redoLanes(before, after, row, terms.coefficient(t), lanes);
#pragma GCC unroll 8
                for (unsigned r = 0; r < R; ++r)
                    next[r] = _mm512_load_pd(after + 8 * r);
            }
#pragma GCC unroll 8
            for (unsigned r = 0; r < R; ++r)
                acc[r] = next[r];
            ++t;
            if (t + lookahead < count && !terms.sameRow(t + lookahead))
                prefetchLanes(terms.row(t + lookahead) + offset, lanes);
        } while (t < count && terms.sameRow(t));
    }
#pragma GCC unroll 8
    for (unsigned r = 0; r < R; ++r)
        _mm256_mask_storeu_ps(sums + 8 * r, mask[r], _mm512_cvtpd_ps(acc[r]));
}

template <unsigned R>
void accumulateChunk(float* sums, const Terms& terms, std::size_t offset, unsigned lanes,
                     bool checkRange) {
    if (checkRange)
        accumulateChunk<R, true>(sums, terms, offset, lanes);
    else
        accumulateChunk<R, false>(sums, terms, offset, lanes);
}

// Eight quotients from `at` on, lanes outside `lanes` left out.
[[gnu::noinline]] __m256 redoQuotients(__m256 fast, const float* a, float scale, const double* e,
                                       float divisor, __mmask8 redo) {
    alignas(32) float out[8];
    _mm256_store_ps(out, fast);
    for (unsigned l = 0; l < 8; ++l)
        if (redo & (1u << l))
            out[l] = quotientExactly(a[l], scale, e[l], divisor);
    return _mm256_load_ps(out);
}

struct QuotientLanes {
    __m512d scale, inverse;
    float scaleValue, divisor;

    __m256 operator()(const float* a, const double* e, __mmask8 lanes) const {
        const __m512d num =
            _mm512_mul_pd(_mm512_mul_pd(scale, _mm512_cvtps_pd(_mm256_maskz_loadu_ps(lanes, a))),
                          _mm512_maskz_loadu_pd(lanes, e));
        const __m512d q = _mm512_mul_pd(num, inverse);
        const __mmask8 redo = (nearHalfWay(q) | outsideNormalRange(q)) & lanes;
        const __m256 f = _mm512_cvtpd_ps(q);
        if (redo) [[unlikely]]
            return redoQuotients(f, a, scaleValue, e, divisor, redo);
        return f;
    }
};

} // namespace

void accumulateTerms(float* sums, std::size_t first, std::size_t lanes, const Terms& terms,
                     bool checkRange) {
    constexpr std::size_t wide = 64, narrow = 32;
    for (std::size_t n = 0; n < lanes; n += wide) {
        const auto count = static_cast<unsigned>(std::min(wide, lanes - n));
        if (count > narrow)
            accumulateChunk<8>(sums + n, terms, first + n, count, checkRange);
        else
            accumulateChunk<4>(sums + n, terms, first + n, count, checkRange);
    }
}

namespace onerow {

// Sums of terms that all read one row: short sums of a few dozen lanes kept
// in registers of eight doubles, whose values are loaded once. Each step
// rounds its sum to a float's precision on the bits: adding half a float's
// last place, and the window's margin, to the bit pattern and clearing the
// dropped bits rounds to nearest everywhere but inside the half-way window,
// and the same sum's dropped bits are then the window test itself. The test
// of every step is kept for the end of the sum; a flagged lane is summed
// again from its start in the extended form.
constexpr std::uint64_t offset = halfWay + margin;

// Sums from start, or from 0 where start is null.
[[gnu::noinline]] void redo(const float* start, float* sums, const float* row, const Terms& terms,
                            std::uint64_t flagged) {
    for (unsigned lane = 0; lane < 64; ++lane) {
        if (!(flagged & (std::uint64_t{1} << lane)))
            continue;
        float sum = start ? start[lane] : 0.0f;
        for (std::size_t t = 0; t < terms.count; ++t)
            sum = accumulatedExactly(sum, row[lane], terms.coefficient(t));
        sums[lane] = sum;
    }
}

// The sums start from sums[] or (fromZero) from 0.
template <unsigned R, bool fromZero>
void sumChunk(float* sums, const float* row, const Terms& terms, unsigned lanes) {
    __mmask8 mask[R];
    laneMasks<R>(lanes, mask);
    __m512d p[R], acc[R];
#pragma GCC unroll 8
    for (unsigned r = 0; r < R; ++r) {
        p[r] = _mm512_cvtps_pd(_mm256_maskz_loadu_ps(mask[r], row + 8 * r));
        acc[r] = fromZero ? _mm512_setzero_pd()
                          : _mm512_cvtps_pd(_mm256_maskz_loadu_ps(mask[r], sums + 8 * r));
    }
    alignas(64) float start[8 * R];
    if constexpr (!fromZero) {
#pragma GCC unroll 8
        for (unsigned r = 0; r < R; ++r)
            _mm256_store_ps(start + 8 * r, _mm512_cvtpd_ps(acc[r]));
    }
    const __m512i add = _mm512_set1_epi64(static_cast<long long>(offset));
    const __m512i keep = _mm512_set1_epi64(static_cast<long long>(~droppedMask));
    const __m512i window = _mm512_set1_epi64(static_cast<long long>(windowMask));
    // The lanes whose every step so far lay outside the window: a masked
    // test keeps them in one instruction.
    __mmask8 clear[R];
#pragma GCC unroll 8
    for (unsigned r = 0; r < R; ++r)
        clear[r] = 0xff;
    const double* fast = terms.fast;
    for (std::size_t t = 0; t < terms.count; ++t) {
        const __m512d b = _mm512_set1_pd(fast[t]);
#pragma GCC unroll 8
        for (unsigned r = 0; r < R; ++r) {
            // One rounding fewer than the product and the sum apart: the
            // double is only the estimate that the window checks.
            const __m512i u =
                _mm512_add_epi64(_mm512_castpd_si512(_mm512_fmadd_pd(b, p[r], acc[r])), add);
            clear[r] = _mm512_mask_test_epi64_mask(clear[r], u, window);
            acc[r] = _mm512_castsi512_pd(_mm512_and_si512(u, keep));
        }
    }
    std::uint64_t flagged = 0;
#pragma GCC unroll 8
    for (unsigned r = 0; r < R; ++r)
        flagged |= static_cast<std::uint64_t>(~clear[r] & mask[r]) << (8 * r);
    if (flagged != 0) [[unlikely]] {
        alignas(64) float out[8 * R];
#pragma GCC unroll 8
        for (unsigned r = 0; r < R; ++r)
            _mm256_store_ps(out + 8 * r, _mm512_cvtpd_ps(acc[r]));
        redo(fromZero ? nullptr : start, out, row, terms, flagged);
#pragma GCC unroll 8
        for (unsigned r = 0; r < R; ++r)
            _mm256_mask_storeu_ps(sums + 8 * r, mask[r], _mm256_load_ps(out + 8 * r));
        return;
    }
#pragma GCC unroll 8
    for (unsigned r = 0; r < R; ++r)
        _mm256_mask_storeu_ps(sums + 8 * r, mask[r], _mm512_cvtpd_ps(acc[r]));
}

} // namespace onerow

namespace onerow {

template <bool fromZero>
void sumRow(float* sums, const float* row, std::size_t lanes, const Terms& terms) {
    constexpr std::size_t wide = 64, narrow = 32;
    for (std::size_t n = 0; n < lanes; n += wide) {
        const auto count = static_cast<unsigned>(std::min(wide, lanes - n));
        if (count > narrow)
            sumChunk<8, fromZero>(sums + n, row + n, terms, count);
        else
            sumChunk<4, fromZero>(sums + n, row + n, terms, count);
    }
}

} // namespace onerow

void accumulateOneRow(float* sums, const float* row, std::size_t lanes, const Terms& terms) {
    onerow::sumRow<false>(sums, row, lanes, terms);
}

void oneRowSums(float* out, const float* rows, std::size_t lanes, std::size_t count,
                const std::size_t* begin, const double* fast, const Extended* exact) {
    for (std::size_t k = 0; k < count; ++k) {
        const Terms terms{nullptr, fast + begin[k], exact ? exact + begin[k] : nullptr,
                          begin[k + 1] - begin[k]};
        onerow::sumRow<true>(out + k * lanes, rows + k * lanes, lanes, terms);
    }
}

ValueRange scanRows(const float* first, std::size_t rows, std::size_t stride, std::size_t count) {
    const __m512 zero = _mm512_setzero_ps();
    const __m512 top = _mm512_set1_ps(std::numeric_limits<float>::max());
    __m512 smallest = _mm512_set1_ps(std::numeric_limits<float>::infinity());
    __m512 largest = zero;
    __mmask16 bad = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        const float* row = first + r * stride;
        if (r + 8 < rows)
            for (std::size_t j = 0; j < count; j += 16)
                _mm_prefetch(reinterpret_cast<const char*>(row + 8 * stride + j), _MM_HINT_T0);
        for (std::size_t j = 0; j < count; j += 16) {
            const __mmask16 lanes = count - j >= 16
                                        ? __mmask16(0xffff)
                                        : static_cast<__mmask16>((1u << (count - j)) - 1);
            const __m512 v = _mm512_maskz_loadu_ps(lanes, row + j);
            // Not (0 <= v <= largest float): negative, infinite or NaN.
            bad =
                _kor_mask16(bad, _kor_mask16(_mm512_mask_cmp_ps_mask(lanes, v, zero, _CMP_NGE_UQ),
                                             _mm512_mask_cmp_ps_mask(lanes, v, top, _CMP_NLE_UQ)));
            smallest =
                _mm512_mask_min_ps(smallest, _mm512_cmp_ps_mask(v, zero, _CMP_GT_OQ), smallest, v);
            largest = _mm512_max_ps(largest, v);
        }
    }
    return ValueRange{bad == 0, _mm512_reduce_min_ps(smallest), _mm512_reduce_max_ps(largest)};
}

namespace {

void quotientRowOnly(float* out, const float* a, float scale, const double* e, float divisor,
                     std::size_t n, bool streaming) {
    // Multiplying by the double reciprocal adds one rounding to the two of the
    // extended form; the window around half-way covers all three.
    const QuotientLanes lanes{_mm512_set1_pd(scale), _mm512_set1_pd(1.0 / divisor), scale, divisor};
    // Aligned streaming stores, past the caches.
    std::size_t i = 0;
    if (streaming && n >= 16) {
        const auto misalignment = reinterpret_cast<std::uintptr_t>(out) % 32 / 4;
        if (misalignment != 0) {
            const std::size_t head = 8 - misalignment;
            const auto mask = static_cast<__mmask8>((1u << head) - 1);
            _mm256_mask_storeu_ps(out, mask, lanes(a, e, mask));
            i = head;
        }
        for (; i + 8 <= n; i += 8)
            _mm256_stream_ps(out + i, lanes(a + i, e + i, 0xff));
        _mm_sfence();
    }
    for (; i < n; i += 8) {
        const __mmask8 mask =
            n - i >= 8 ? __mmask8(0xff) : static_cast<__mmask8>((1u << (n - i)) - 1);
        _mm256_mask_storeu_ps(out + i, mask, lanes(a + i, e + i, mask));
    }
}

} // namespace

namespace {

// Eight quotients of a block's row by the reciprocal of its divisor. The
// window test adds to the bits as the one-row sums do; the range test takes
// the magnitude's bits (the sign shifted out) and flags, unless the value
// is 0, those outside [smallest normal float, 2^127): beyond the largest
// float less narrowly than quotientRow, which changes nothing but a redo.
struct BlockQuotients {
    static constexpr std::uint64_t low = smallestNormal << 1;
    static constexpr std::uint64_t span = (bitsOf(0x1p127) << 1) - low;

    __mmask8 redo(__m512d q) const {
        const __m512i bits = _mm512_castpd_si512(q);
        const __m512i magnitude = _mm512_add_epi64(bits, bits);
        const __mmask8 outside = _mm512_mask_cmpge_epu64_mask(
            _mm512_test_epi64_mask(magnitude, magnitude),
            _mm512_sub_epi64(magnitude, _mm512_set1_epi64(static_cast<long long>(low))),
            _mm512_set1_epi64(static_cast<long long>(span)));
        const __m512i u =
            _mm512_add_epi64(bits, _mm512_set1_epi64(static_cast<long long>(halfWay + margin)));
        return outside | _mm512_testn_epi64_mask(u, _mm512_set1_epi64(windowMask));
    }
};

} // namespace

namespace {

// Rows of exactly 8 * R quotients: the weights' lanes are converted once
// for the whole block, and one test decides whether a row needs a redo.
template <unsigned R>
void quotientRowsOf(float* out, const float* a, const double* e, const float* divisors,
                    std::size_t divisorStride, std::size_t rows) {
    constexpr std::size_t n = 8 * R;
    const BlockQuotients test;
    __m512d weights[R];
#pragma GCC unroll 4
    for (unsigned r = 0; r < R; ++r)
        weights[r] = _mm512_cvtps_pd(_mm256_loadu_ps(a + 8 * r));
    for (std::size_t q = 0; q < rows; ++q) {
        const float divisor = divisors[q * divisorStride];
        const __m512d inverse = _mm512_set1_pd(1.0 / static_cast<double>(divisor));
        const double* eq = e + q * n;
        float* oq = out + q * n;
        __m256 f[R];
        __mmask8 redo[R];
        bool any = false;
#pragma GCC unroll 4
        for (unsigned r = 0; r < R; ++r) {
            const __m512d q8 =
                _mm512_mul_pd(_mm512_mul_pd(weights[r], _mm512_loadu_pd(eq + 8 * r)), inverse);
            f[r] = _mm512_cvtpd_ps(q8);
            redo[r] = test.redo(q8);
            any |= redo[r] != 0;
        }
        if (any) [[unlikely]] {
#pragma GCC unroll 4
            for (unsigned r = 0; r < R; ++r)
                if (redo[r])
                    f[r] = redoQuotients(f[r], a + 8 * r, 1.0f, eq + 8 * r, divisor, redo[r]);
        }
#pragma GCC unroll 4
        for (unsigned r = 0; r < R; ++r)
            _mm256_storeu_ps(oq + 8 * r, f[r]);
    }
}

} // namespace

void quotientRows(float* out, const float* a, const double* e, const float* divisors,
                  std::size_t divisorStride, std::size_t rows, std::size_t n) {
    // The width of a block of residences.
    if (n == 32)
        return quotientRowsOf<4>(out, a, e, divisors, divisorStride, rows);
    const BlockQuotients test;
    for (std::size_t q = 0; q < rows; ++q) {
        const float divisor = divisors[q * divisorStride];
        // As in quotientRow: the window covers the reciprocal's rounding.
        const __m512d inverse = _mm512_set1_pd(1.0 / static_cast<double>(divisor));
        const double* eq = e + q * n;
        float* oq = out + q * n;
        for (std::size_t i = 0; i < n; i += 8) {
            const __mmask8 lanes =
                n - i >= 8 ? __mmask8(0xff) : static_cast<__mmask8>((1u << (n - i)) - 1);
            const __m512d q8 =
                _mm512_mul_pd(_mm512_mul_pd(_mm512_cvtps_pd(_mm256_maskz_loadu_ps(lanes, a + i)),
                                            _mm512_maskz_loadu_pd(lanes, eq + i)),
                              inverse);
            __m256 f = _mm512_cvtpd_ps(q8);
            if (const __mmask8 redo = test.redo(q8) & lanes) [[unlikely]]
                f = redoQuotients(f, a + i, 1.0f, eq + i, divisor, redo);
            _mm256_mask_storeu_ps(oq + i, lanes, f);
        }
    }
}

void quotientRow(float* out, const float* a, float scale, const double* e, float divisor,
                 std::size_t n, bool streaming, const RowRanges& ranges) {
    // With ranges, the row is kept in the cache for their scan.
    quotientRowOnly(out, a, scale, e, divisor, n, streaming && ranges.count == 0);
    addRowRanges(out, ranges);
}

// One pass: the range test of every coefficient beside its brackets, each
// converted with the rounding toward it, which is floatAtMost's and
// floatAtLeast's float for every value the test lets through.
bool bracketCoefficients(const double* fast, std::size_t count, float* below, float* above) {
    const __m512d low = _mm512_set1_pd(bracketedLow), high = _mm512_set1_pd(bracketedHigh);
    const __m512d away = _mm512_set1_pd(bracketAway);
    __mmask8 outside = 0;
    for (std::size_t t = 0; t < count; t += 8) {
        const __mmask8 lanes =
            count - t >= 8 ? __mmask8(0xff) : static_cast<__mmask8>((1u << (count - t)) - 1);
        const __m512d x = _mm512_maskz_loadu_pd(lanes, fast + t);
        const __mmask8 inside =
            _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(x, low, _CMP_GE_OQ), x, high, _CMP_LE_OQ);
        outside |= lanes & static_cast<__mmask8>(~inside);
        const __m512d step = _mm512_mul_pd(x, away);
        _mm256_mask_storeu_ps(below + t, lanes,
                              _mm512_cvt_roundpd_ps(_mm512_sub_pd(x, step),
                                                    _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
        _mm256_mask_storeu_ps(above + t, lanes,
                              _mm512_cvt_roundpd_ps(_mm512_add_pd(x, step),
                                                    _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC));
    }
    return outside == 0;
}

} // namespace exact::avx512

} // namespace ombrive
