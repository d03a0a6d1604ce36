// Built with the AVX2 and FMA flags; called only where the CPU has both.
#include "model/ExactAvx2.h"
#include "model/ExactKernels.h"
#include "model/ModelThreads.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace ombrive {

namespace exact::avx2 {

namespace {

using lanes::laneMask;
using lanes::nearHalfWay;
using lanes::outsideNormalRange;
using lanes::toFloatPrecision;

// Sums of 16 lanes stay in four registers of four doubles for the whole list
// of terms; a shorter rest takes a chunk whose lanes past its end are masked
// off (they read and write nothing and stay 0). Consecutive terms that read
// the same row share its converted values.
constexpr unsigned registers = 4;
constexpr std::size_t chunk = 4 * registers;
constexpr std::size_t lookahead = 12;

[[gnu::noinline]] void redoLanes(const double* before, double* after, const float* row,
                                 const Coefficient& b, std::size_t lanes) {
    for (unsigned l = 0; l < lanes; ++l)
        after[l] =
            static_cast<double>(accumulatedExactly(static_cast<float>(before[l]), row[l], b));
}

// The lanes of each register that lie before `lanes`.
struct ChunkLanes {
    explicit ChunkLanes(std::size_t lanes) : count(lanes) {
        const __m128i index = _mm_setr_epi32(0, 1, 2, 3);
        for (unsigned r = 0; r < registers; ++r)
            mask[r] = _mm_cmpgt_epi32(
                _mm_set1_epi32(static_cast<int>(lanes) - 4 * static_cast<int>(r)), index);
    }
    std::size_t count;
    __m128i mask[registers];
};

template <bool partial> __m128 loadLanes(const float* at, const ChunkLanes& lanes, unsigned r) {
    if constexpr (partial)
        return _mm_maskload_ps(at + 4 * r, lanes.mask[r]);
    else
        return _mm_loadu_ps(at + 4 * r);
}

template <bool checkRange, bool partial = false>
void accumulateChunk(float* sums, const Terms& terms, std::size_t offset,
                     const ChunkLanes& lanes = ChunkLanes(chunk)) {
    __m256d acc[registers];
#pragma GCC unroll 4
    for (unsigned r = 0; r < registers; ++r)
        acc[r] = _mm256_cvtps_pd(loadLanes<partial>(sums, lanes, r));
    const double* fast = terms.fast;
    const std::size_t count = terms.count;
    for (std::size_t t = 0; t < count;) {
        const float* row = terms.row(t) + offset;
        if (t + lookahead < count)
            _mm_prefetch(reinterpret_cast<const char*>(terms.row(t + lookahead) + offset),
                         _MM_HINT_T0);
        __m256d p[registers];
#pragma GCC unroll 4
        for (unsigned r = 0; r < registers; ++r)
            p[r] = _mm256_cvtps_pd(loadLanes<partial>(row, lanes, r));
        do {
            const __m256d b = _mm256_set1_pd(fast[t]);
            __m256d next[registers];
            __m256i flags = _mm256_setzero_si256();
#pragma GCC unroll 4
            for (unsigned r = 0; r < registers; ++r) {
                // One rounding fewer than the product and the sum apart: the
                // double is only the estimate that the half-way window
                // checks, never a result by itself.
                const __m256d s = _mm256_fmadd_pd(b, p[r], acc[r]);
                next[r] = toFloatPrecision(s);
                flags = _mm256_or_si256(flags, nearHalfWay(s));
                if constexpr (checkRange)
                    flags = _mm256_or_si256(flags, outsideNormalRange(s));
            }
            if (!_mm256_testz_si256(flags, flags)) [[unlikely]] {
                alignas(32) double before[chunk], after[chunk];
#pragma GCC unroll 4
                for (unsigned r = 0; r < registers; ++r)
                    _mm256_store_pd(before + 4 * r, acc[r]);
                redoLanes(before, after, row, terms.coefficient(t), lanes.count);
#pragma GCC unroll 4
                for (unsigned r = 0; r < registers; ++r)
                    next[r] = _mm256_load_pd(after + 4 * r);
            }
#pragma GCC unroll 4
            for (unsigned r = 0; r < registers; ++r)
                acc[r] = next[r];
            ++t;
            if (t + lookahead < count && !terms.sameRow(t + lookahead))
                _mm_prefetch(reinterpret_cast<const char*>(terms.row(t + lookahead) + offset),
                             _MM_HINT_T0);
        } while (t < count && terms.sameRow(t));
    }
#pragma GCC unroll 4
    for (unsigned r = 0; r < registers; ++r) {
        if constexpr (partial)
            _mm_maskstore_ps(sums + 4 * r, lanes.mask[r], _mm256_cvtpd_ps(acc[r]));
        else
            _mm_storeu_ps(sums + 4 * r, _mm256_cvtpd_ps(acc[r]));
    }
}

// Sums of non-negative terms of at least 2^-100, eight floats a register,
// each kept twice: once with every coefficient replaced by a float below it
// and once by a float above it, each step one single-precision fused
// multiply-add. Rounding is monotonic, so the extended form's sum stays
// between the two: a term at least 2^-30 of the sum is moved by the bracket
// further than the extended form's roundings can move it, and a smaller one
// leaves all three sums where they are. Where the two sums are equal after a
// window of terms, they are the extended form's; lanes where they are not
// are redone over that window. (Below 2^-100 a product could be subnormal.)
namespace floatlanes {

constexpr unsigned registers = 4;
constexpr std::size_t chunk = 8 * registers;
constexpr std::size_t window = 8; // terms between two checks
constexpr std::size_t ahead = 48; // terms between a prefetch and its use

struct Lanes {
    explicit Lanes(std::size_t lanes) : count(lanes) {
        const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        for (unsigned r = 0; r < registers; ++r)
            mask[r] = _mm256_cmpgt_epi32(
                _mm256_set1_epi32(static_cast<int>(lanes) - 8 * static_cast<int>(r)), index);
    }
    std::size_t count;
    __m256i mask[registers];
};

template <bool partial> __m256 load(const float* at, const Lanes& lanes, unsigned r) {
    if constexpr (partial)
        return _mm256_maskload_ps(at + 8 * r, lanes.mask[r]);
    else
        return _mm256_loadu_ps(at + 8 * r);
}

template <bool partial> void store(float* at, const Lanes& lanes, unsigned r, __m256 v) {
    if constexpr (partial)
        _mm256_maskstore_ps(at + 8 * r, lanes.mask[r], v);
    else
        _mm256_storeu_ps(at + 8 * r, v);
}

// The lanes (bit 8 * r + l for lane l of register r) whose two sums differ.
std::uint32_t differingLanes(const __m256* low, const __m256* high) {
    std::uint32_t lanes = 0;
#pragma GCC unroll 4
    for (unsigned r = 0; r < registers; ++r)
        lanes |= static_cast<std::uint32_t>(
                     _mm256_movemask_ps(_mm256_cmp_ps(low[r], high[r], _CMP_NEQ_UQ)))
                 << (8 * r);
    return lanes;
}

// The flagged lanes, from their sums before the window: in double, step by
// step, where that gives the extended form's float, as nearly every step
// does.
[[gnu::noinline]] void redo(const float* before, float* after, const Terms& terms, std::size_t from,
                            std::size_t to, std::size_t offset, std::uint32_t flagged) {
    for (unsigned lane = 0; lane < chunk; ++lane) {
        if (!(flagged & (std::uint32_t{1} << lane)))
            continue;
        float sum = before[lane];
        for (std::size_t t = from; t < to; ++t)
            sum = accumulatedStep(sum, terms.row(t)[offset + lane], terms, t, false);
        after[lane] = sum;
    }
}

void prefetchRow(const float* row) {
    for (std::size_t at = 0; at < chunk; at += 16)
        _mm_prefetch(reinterpret_cast<const char*>(row + at), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(row + chunk - 1), _MM_HINT_T0);
}

template <bool partial>
void accumulateChunk(float* sums, const Terms& terms, std::size_t offset, const Lanes& lanes) {
    __m256 low[registers], high[registers];
#pragma GCC unroll 4
    for (unsigned r = 0; r < registers; ++r)
        low[r] = high[r] = load<partial>(sums, lanes, r);
    const float* below = terms.below;
    const float* above = terms.above;
    const std::size_t count = terms.count;
    for (std::size_t t = 0; t < std::min(ahead, count); ++t)
        if (t == 0 || !terms.sameRow(t))
            prefetchRow(terms.row(t) + offset);
    for (std::size_t from = 0; from < count;) {
        const std::size_t to = std::min(count, from + window);
        __m256 start[registers];
#pragma GCC unroll 4
        for (unsigned r = 0; r < registers; ++r)
            start[r] = low[r];
        // Consecutive terms that read the same row share its loaded values.
        for (std::size_t t = from; t < to;) {
            if (t + ahead < count)
                prefetchRow(terms.row(t + ahead) + offset);
            const float* row = terms.row(t) + offset;
            __m256 p[registers];
#pragma GCC unroll 4
            for (unsigned r = 0; r < registers; ++r)
                p[r] = load<partial>(row, lanes, r);
            do {
                const __m256 b = _mm256_broadcast_ss(below + t);
                const __m256 a = _mm256_broadcast_ss(above + t);
#pragma GCC unroll 4
                for (unsigned r = 0; r < registers; ++r) {
                    low[r] = _mm256_fmadd_ps(b, p[r], low[r]);
                    high[r] = _mm256_fmadd_ps(a, p[r], high[r]);
                }
                ++t;
            } while (t < to && terms.sameRow(t));
        }
        if (const std::uint32_t flagged = differingLanes(low, high)) [[unlikely]] {
            alignas(32) float before[chunk], after[chunk];
#pragma GCC unroll 4
            for (unsigned r = 0; r < registers; ++r) {
                _mm256_store_ps(before + 8 * r, start[r]);
                _mm256_store_ps(after + 8 * r, low[r]);
            }
            redo(before, after, terms, from, to, offset, flagged);
#pragma GCC unroll 4
            for (unsigned r = 0; r < registers; ++r)
                low[r] = high[r] = _mm256_load_ps(after + 8 * r);
        }
        from = to;
    }
#pragma GCC unroll 4
    for (unsigned r = 0; r < registers; ++r)
        store<partial>(sums, lanes, r, low[r]);
}

// Needs terms.below and terms.above.
void accumulate(float* sums, std::size_t first, std::size_t lanes, const Terms& terms) {
    std::size_t n = 0;
    for (; n + chunk <= lanes; n += chunk)
        accumulateChunk<false>(sums + n, terms, first + n, Lanes(chunk));
    if (n < lanes)
        accumulateChunk<true>(sums + n, terms, first + n, Lanes(lanes - n));
}

} // namespace floatlanes

[[gnu::noinline]] __m128 redoQuotient(__m128 fast, const float* a, float scale, const double* e,
                                      float divisor, int lanes) {
    alignas(16) float out[4];
    _mm_store_ps(out, fast);
    for (int l = 0; l < 4; ++l)
        if (lanes & (1 << l))
            out[l] = quotientExactly(a[l], scale, e[l], divisor);
    return _mm_load_ps(out);
}

// The range of values taken eight at a time: whether all are finite and
// >= 0, the smallest non-zero and the largest, lane by lane until reduced.
// Zero lanes change nothing.
struct RangeLanes {
    static constexpr float inf = std::numeric_limits<float>::infinity();
    static constexpr float top = std::numeric_limits<float>::max();
    __m256 bad = _mm256_setzero_ps(), smallest = _mm256_set1_ps(inf), largest = _mm256_setzero_ps();

    void add(__m256 v) {
        const __m256 zero = _mm256_setzero_ps();
        bad = _mm256_or_ps(bad, _mm256_or_ps(_mm256_cmp_ps(v, zero, _CMP_NGE_UQ),
                                             _mm256_cmp_ps(v, _mm256_set1_ps(top), _CMP_NLE_UQ)));
        smallest = _mm256_min_ps(
            smallest, _mm256_blendv_ps(_mm256_set1_ps(inf), v, _mm256_cmp_ps(v, zero, _CMP_GT_OQ)));
        largest = _mm256_max_ps(largest, v);
    }

    ValueRange reduced() const {
        alignas(32) float lo[8], hi[8];
        _mm256_store_ps(lo, smallest);
        _mm256_store_ps(hi, largest);
        ValueRange r{_mm256_movemask_ps(bad) == 0, inf, 0.0f};
        for (int l = 0; l < 8; ++l) {
            r.smallest = std::min(r.smallest, lo[l]);
            r.largest = std::max(r.largest, hi[l]);
        }
        return r;
    }
};

// The range of one chunk of outputs, merged into its entry when the chunk
// ends.
class ChunkRange {
  public:
    explicit ChunkRange(const RowRanges& rowRanges) : ranges(rowRanges) {}

    void add(__m256 f, std::size_t at) {
        if (at / rangeChunk != chunk)
            flush();
        chunk = at / rangeChunk;
        lanes.add(f);
        pending = true;
    }

    void flush() {
        if (!pending)
            return;
        ranges.chunks[chunk] = merged(ranges.chunks[chunk], lanes.reduced());
        lanes = RangeLanes{};
        pending = false;
    }

  private:
    const RowRanges& ranges;
    std::size_t chunk = 0;
    bool pending = false;
    RangeLanes lanes;
};

// All-ones in the first `count` of eight lanes.
__m256 firstLanes(std::size_t count) {
    const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_castsi256_ps(
        _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)), index));
}

// Four quotients in double, and whether any needs the extended form.
struct FourQuotients {
    __m256d q;
    __m256i redo;
};

template <bool scaled>
FourQuotients fourQuotients(const float* a, const double* e, __m256d scale, __m256d inverse) {
    __m256d num = _mm256_cvtps_pd(_mm_loadu_ps(a));
    if constexpr (scaled)
        num = _mm256_mul_pd(scale, num);
    const __m256d q = _mm256_mul_pd(_mm256_mul_pd(num, _mm256_loadu_pd(e)), inverse);
    return FourQuotients{q, _mm256_or_si256(nearHalfWay(q), outsideNormalRange(q))};
}

// Multiplying by the double reciprocal adds one rounding to the two of the
// extended form; the window around half-way covers all three. A scale of 1
// changes nothing and is left out.
template <bool scaled>
void quotientsInDouble(float* out, const float* a, float scale, const double* e, float divisor,
                       std::size_t n, bool streaming, const RowRanges& ranges) {
    const __m256d sc = _mm256_set1_pd(scale), inverse = _mm256_set1_pd(1.0 / divisor);
    // Stores past the caches where the row is aligned for them.
    const bool stream = streaming && reinterpret_cast<std::uintptr_t>(out) % 16 == 0;
    ChunkRange outputs(ranges);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const FourQuotients low = fourQuotients<scaled>(a + i, e + i, sc, inverse);
        const FourQuotients high = fourQuotients<scaled>(a + i + 4, e + i + 4, sc, inverse);
        __m128 f0 = _mm256_cvtpd_ps(low.q), f1 = _mm256_cvtpd_ps(high.q);
        const __m256i redo = _mm256_or_si256(low.redo, high.redo);
        if (!_mm256_testz_si256(redo, redo)) [[unlikely]] {
            if (const int lanes = laneMask(low.redo))
                f0 = redoQuotient(f0, a + i, scale, e + i, divisor, lanes);
            if (const int lanes = laneMask(high.redo))
                f1 = redoQuotient(f1, a + i + 4, scale, e + i + 4, divisor, lanes);
        }
        if (stream) {
            _mm_stream_ps(out + i, f0);
            _mm_stream_ps(out + i + 4, f1);
        } else {
            _mm_storeu_ps(out + i, f0);
            _mm_storeu_ps(out + i + 4, f1);
        }
        if (i < ranges.count) {
            const __m256 f = _mm256_set_m128(f1, f0);
            outputs.add(i + 8 <= ranges.count ? f : _mm256_and_ps(f, firstLanes(ranges.count - i)),
                        i);
        }
    }
    if (stream)
        _mm_sfence();
    outputs.flush();
    portable::quotientRow(out + i, a + i, scale, e + i, divisor, n - i, false, RowRanges{});
    // The last few outputs lie in one chunk.
    if (i < ranges.count) {
        ValueRange& last = ranges.chunks[i / rangeChunk];
        last = merged(last, portable::scanRows(out + i, 1, 0, std::min(n, ranges.count) - i));
    }
}

} // namespace

namespace {

void accumulateInDouble(float* sums, std::size_t first, std::size_t lanes, const Terms& terms,
                        bool checkRange) {
    std::size_t n = 0;
    for (; n + chunk <= lanes; n += chunk) {
        if (checkRange)
            accumulateChunk<true>(sums + n, terms, first + n);
        else
            accumulateChunk<false>(sums + n, terms, first + n);
    }
    if (n < lanes) {
        const ChunkLanes rest(lanes - n);
        if (checkRange)
            accumulateChunk<true, true>(sums + n, terms, first + n, rest);
        else
            accumulateChunk<false, true>(sums + n, terms, first + n, rest);
    }
}

} // namespace

void accumulateTerms(float* sums, std::size_t first, std::size_t lanes, const Terms& terms,
                     bool checkRange) {
    // Float lanes pay off in long sums, once the sums have outgrown their
    // terms: a term near its sum's size often falls between the bracket's
    // two sums. The first terms go in double.
    constexpr std::size_t head = 256;
    static_assert(floatLaneTerms >= 4 * head);
    if (!checkRange && terms.count >= floatLaneTerms) {
        Terms rest = terms.part(head, terms.count - head);
        struct BelowTag;
        struct AboveTag;
        std::vector<float>& below = modelthreads::scratch<std::vector<float>, BelowTag>();
        std::vector<float>& above = modelthreads::scratch<std::vector<float>, AboveTag>();
        if (!terms.below) {
            below.resize(rest.count);
            above.resize(rest.count);
            if (exact::bracketCoefficients(rest.fast, rest.count, below.data(), above.data())) {
                rest.below = below.data();
                rest.above = above.data();
            }
        }
        if (rest.below) {
            accumulateInDouble(sums, first, lanes, terms.part(0, head), false);
            floatlanes::accumulate(sums, first, lanes, rest);
            return;
        }
    }
    accumulateInDouble(sums, first, lanes, terms, checkRange);
}

namespace onerow {

// Sums of terms that all read one row: short sums, with eight registers of
// four doubles side by side to cover the latency of a step. The window test
// of every step is kept for the end of the sum; a flagged lane is summed
// again from its start in the extended form.
constexpr unsigned registers = 8;
constexpr std::size_t chunk = 4 * registers;

// Each step rounds its sum to a float's precision on the bits: adding half a
// float's last place, and the window's margin, to the bit pattern and
// clearing the dropped bits rounds to nearest everywhere but inside the
// half-way window. The window test of nearHalfWay is then, in the low half
// of each lane where the dropped bits lie, the window's bits of that
// shifted sum that are zero: all of windowMask exactly where nearHalfWay
// holds, and never more.
constexpr std::uint64_t offset = halfWay + margin;

inline __m256i windowZeros(__m256i shifted) {
    return _mm256_andnot_si256(shifted, _mm256_set1_epi64x(static_cast<long long>(windowMask)));
}

// Bit 2i of a mask over the 32-bit halves: the low half of lane i.
constexpr int lowHalves = 0x55;

[[gnu::noinline]] void redo(const float* start, float* sums, const float* row, const Terms& terms,
                            int positions, std::size_t lanes) {
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        if (!(positions & (1 << (2 * (lane % 4)))))
            continue;
        float sum = start[lane];
        for (std::size_t t = 0; t < terms.count; ++t)
            sum = accumulatedExactly(sum, row[lane], terms.coefficient(t));
        sums[lane] = sum;
    }
}

void sumChunk(float* sums, const float* row, const Terms& terms, std::size_t lanes) {
    alignas(32) double p[chunk];
    alignas(32) float start[chunk];
    if (lanes == chunk) {
#pragma GCC unroll 8
        for (unsigned r = 0; r < registers; ++r) {
            _mm256_store_pd(p + 4 * r, _mm256_cvtps_pd(_mm_loadu_ps(row + 4 * r)));
            _mm_store_ps(start + 4 * r, _mm_loadu_ps(sums + 4 * r));
        }
    } else {
        std::fill_n(p, chunk, 0.0);
        std::fill_n(start, chunk, 0.0f);
        std::copy_n(row, lanes, p);
        std::copy_n(sums, lanes, start);
    }
    __m256d acc[registers];
#pragma GCC unroll 8
    for (unsigned r = 0; r < registers; ++r)
        acc[r] = _mm256_cvtps_pd(_mm_load_ps(start + 4 * r));
    __m256i seen = _mm256_setzero_si256();
    const __m256i add = _mm256_set1_epi64x(static_cast<long long>(offset));
    const __m256i keep = _mm256_set1_epi64x(static_cast<long long>(~droppedMask));
    for (std::size_t t = 0; t < terms.count; ++t) {
        const __m256d b = _mm256_set1_pd(terms.fast[t]);
#pragma GCC unroll 8
        for (unsigned r = 0; r < registers; ++r) {
            const __m256i u = _mm256_add_epi64(
                _mm256_castpd_si256(_mm256_fmadd_pd(b, _mm256_load_pd(p + 4 * r), acc[r])), add);
            acc[r] = _mm256_castsi256_pd(_mm256_and_si256(u, keep));
            seen = _mm256_max_epu32(seen, windowZeros(u));
        }
    }
    alignas(32) float out[chunk];
#pragma GCC unroll 8
    for (unsigned r = 0; r < registers; ++r)
        _mm_store_ps(out + 4 * r, _mm256_cvtpd_ps(acc[r]));
    const int positions =
        lowHalves & _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(
                        seen, _mm256_set1_epi64x(static_cast<long long>(windowMask)))));
    if (positions != 0) [[unlikely]]
        redo(start, out, row, terms, positions, lanes);
    std::copy_n(out, lanes, sums);
}

} // namespace onerow

void accumulateOneRow(float* sums, const float* row, std::size_t lanes, const Terms& terms) {
    for (std::size_t n = 0; n < lanes; n += onerow::chunk)
        onerow::sumChunk(sums + n, row + n, terms, std::min(onerow::chunk, lanes - n));
}

ValueRange scanRows(const float* first, std::size_t rows, std::size_t stride, std::size_t count) {
    RangeLanes lanes;
    ValueRange rest{true, std::numeric_limits<float>::infinity(), 0.0f};
    for (std::size_t r = 0; r < rows; ++r) {
        const float* row = first + r * stride;
        std::size_t j = 0;
        for (; j + 8 <= count; j += 8)
            lanes.add(_mm256_loadu_ps(row + j));
        if (j < count)
            rest = merged(rest, portable::scanRows(row + j, 1, stride, count - j));
    }
    return merged(rest, lanes.reduced());
}

void quotientRow(float* out, const float* a, float scale, const double* e, float divisor,
                 std::size_t n, bool streaming, const RowRanges& ranges) {
    if (scale == 1.0f)
        quotientsInDouble<false>(out, a, scale, e, divisor, n, streaming, ranges);
    else
        quotientsInDouble<true>(out, a, scale, e, divisor, n, streaming, ranges);
}

namespace {

// The low halves of the four 64-bit lanes: -1 where a comparison held.
inline __m128i lowHalves(__m256d flags) {
    const __m256i even = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(flags), even));
}

// floatAtMost and floatAtLeast of four doubles: rounded to nearest, compared
// back in double, and stepped one bit pattern down or up where they passed.
inline __m128 floatsAtMost(__m256d x) {
    const __m128 f = _mm256_cvtpd_ps(x);
    const __m256d over = _mm256_cmp_pd(_mm256_cvtps_pd(f), x, _CMP_GT_OQ);
    return _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(f), lowHalves(over)));
}
inline __m128 floatsAtLeast(__m256d x) {
    const __m128 f = _mm256_cvtpd_ps(x);
    const __m256d under = _mm256_cmp_pd(_mm256_cvtps_pd(f), x, _CMP_LT_OQ);
    return _mm_castsi128_ps(_mm_sub_epi32(_mm_castps_si128(f), lowHalves(under)));
}

} // namespace

// One pass: the range test of every coefficient beside its brackets, which
// are wasted only where the answer is false.
bool bracketCoefficients(const double* fast, std::size_t count, float* below, float* above) {
    const __m256d low = _mm256_set1_pd(bracketedLow), high = _mm256_set1_pd(bracketedHigh);
    const __m256d away = _mm256_set1_pd(bracketAway);
    __m256d inside = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    std::size_t t = 0;
    for (; t + 4 <= count; t += 4) {
        const __m256d x = _mm256_loadu_pd(fast + t);
        inside = _mm256_and_pd(inside, _mm256_and_pd(_mm256_cmp_pd(x, low, _CMP_GE_OQ),
                                                     _mm256_cmp_pd(x, high, _CMP_LE_OQ)));
        const __m256d step = _mm256_mul_pd(x, away);
        _mm_storeu_ps(below + t, floatsAtMost(_mm256_sub_pd(x, step)));
        _mm_storeu_ps(above + t, floatsAtLeast(_mm256_add_pd(x, step)));
    }
    const bool rest = portable::bracketCoefficients(fast + t, count - t, below + t, above + t);
    return rest && _mm256_movemask_pd(inside) == 0xf;
}

} // namespace exact::avx2

} // namespace ombrive
