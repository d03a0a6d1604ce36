/*
 * Runs loops over rows of floats (running sums, quotients, range scans, coefficient brackets,
 * copies and transpositions), with sums and quotients matching the extended-precision form bit for
 * bit. The scalar versions in portable set the reference: they estimate in double and redo an
 * element in the extended form where the estimate cannot settle the float. The entry points after
 * them ask currentIsa for the unit and forward to its kernel, falling back to portable. That
 * choice is one process-wide atomic, settled on first use or by useIsa. Copying and transposing
 * ignore it and depend only on whether the build has SSE2.
 */
#include "model/ExactKernels.h"
#include "model/ModelThreads.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace ombrive {

namespace exact {

// The ranges of outputs just written, while they are in the cache.
void addRowRanges(const float* out, const RowRanges& ranges) {
    // With count 150 the chunks cover 64, 64 and 22 outputs; with count 0 the chunks pointer is
    // not touched, so it may be null.
    for (std::size_t first = 0; first < ranges.count; first += rangeChunk) {
        ValueRange& chunk = ranges.chunks[first / rangeChunk];
        // Merging keeps the lower smallest, so an entry must start at +inf there: the 0 of a
        // default ValueRange would stay for good.
        chunk =
            merged(chunk, scanRows(out + first, 1, 0, std::min(rangeChunk, ranges.count - first)));
    }
}

namespace portable {

void accumulateTerms(float* sums, std::size_t first, std::size_t lanes, const Terms& terms,
                     bool checkRange) {
    // Terms stay in the outer loop and in order because every step rounds to float, so another
    // order could give other sums. Only the rows are offset by `first`; sums already points at the
    // first lane.
    for (std::size_t t = 0; t < terms.count; ++t) {
        const float* row = terms.row(t) + first;
        for (std::size_t n = 0; n < lanes; ++n)
            sums[n] = accumulatedStep(sums[n], row[n], terms, t, checkRange);
    }
}

void quotientRow(float* out, const float* a, float scale, const double* e, float divisor,
                 std::size_t n, bool /*streaming*/, const RowRanges& ranges) {
    const double sc = scale, dv = divisor;
    for (std::size_t i = 0; i < n; ++i) {
        // The product of two floats fits a double's 53 bits, so only the multiplication by e[i]
        // and the division can round.
        const double q = sc * static_cast<double>(a[i]) * e[i] / dv;
        // A flagged element is computed again from its four inputs, not corrected from q, so no
        // error of the estimate survives.
        out[i] =
            needsExtended(q) ? quotientExactly(a[i], scale, e[i], divisor) : static_cast<float>(q);
    }
    // Scanned after the loop, so that the ranges describe the final floats, redone ones included.
    addRowRanges(out, ranges);
}

ValueRange scanRows(const float* first, std::size_t rows, std::size_t stride, std::size_t count) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float top = std::numeric_limits<float>::max();
    // These starting values (true, +inf, 0) are what an empty or all-zero block returns, and
    // merging them into another range changes nothing.
    bool clean = true;
    float smallest = inf, largest = 0.0f;
    for (std::size_t r = 0; r < rows; ++r) {
        const float* row = first + r * stride;
        for (std::size_t j = 0; j < count; ++j) {
            const float v = row[j];
            // NaN fails both comparisons and so clears the flag; -0 passes as zero.
            clean = clean && v >= 0.0f && v <= top;
            // Zeros and negative values count as +inf here, so they never become the smallest.
            smallest = std::min(smallest, v > 0.0f ? v : inf);
            largest = std::max(largest, v);
        }
    }
    return ValueRange{clean, smallest, largest};
}

namespace {

std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
float floatOf(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// For normal positive x whose neighbours are finite and positive: the next
// float down or up is one step of the bit pattern.
float floatAtMost(double x) {
    const float f = static_cast<float>(x);
    // For x = 1 - 2^-30 the nearest float is 1, which is above x, so one step down gives 1 -
    // 2^-24.
    return static_cast<double>(f) > x ? floatOf(bitsOf(f) - 1) : f;
}
float floatAtLeast(double x) {
    const float f = static_cast<float>(x);
    return static_cast<double>(f) < x ? floatOf(bitsOf(f) + 1) : f;
}

} // namespace

// The definition the vector units follow: every coefficient tested, then
// the brackets set.
bool bracketCoefficients(const double* fast, std::size_t count, float* below, float* above) {
    // Written as a negated test so that NaN is refused too. Testing everything first leaves below
    // and above untouched when the answer is false, and keeps the values in the range where
    // stepping a bit pattern is valid.
    for (std::size_t t = 0; t < count; ++t)
        if (!(fast[t] >= bracketedLow && fast[t] <= bracketedHigh))
            return false;
    for (std::size_t t = 0; t < count; ++t) {
        // A coefficient of 1 gets the brackets 1 - 2^-24 and 1 + 2^-23: both shifted doubles round
        // back to 1, and each is then stepped outwards.
        below[t] = floatAtMost(fast[t] - fast[t] * bracketAway);
        above[t] = floatAtLeast(fast[t] + fast[t] * bracketAway);
    }
    return true;
}

} // namespace portable

namespace {

// -1 until first use: the choice needs the CPU's features, which must not be
// asked for during static initialisation.
std::atomic<int> chosen{-1};

} // namespace

bool isaSupported(Isa isa) {
#if defined(__x86_64__) && defined(OMBRIVE_X86_KERNELS)
    // Fills in the feature data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    switch (isa) {
    case Isa::portable:
        return true;
    case Isa::avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case Isa::avx512:
        // With AVX2 and FMA, which its long sums use (every such CPU has them).
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") &&
               isaSupported(Isa::avx2);
    }
    return false;
#else
    return isa == Isa::portable;
#endif
}

// Tried from the widest down, since a CPU that passes the avx512 test passes the avx2 one as well.
Isa bestIsa() {
    if (isaSupported(Isa::avx512))
        return Isa::avx512;
    if (isaSupported(Isa::avx2))
        return Isa::avx2;
    return Isa::portable;
}

const char* isaName(Isa isa) {
    switch (isa) {
    case Isa::portable:
        return "portable";
    case Isa::avx2:
        return "avx2";
    case Isa::avx512:
        return "avx512";
    }
    return "unknown";
}

Isa currentIsa() {
    int isa = chosen.load(std::memory_order_relaxed);
    // Threads that get here together each work out the same unit, and no other data is published
    // through the atomic, so relaxed order is enough.
    if (isa < 0) {
        isa = static_cast<int>(bestIsa());
        chosen.store(isa, std::memory_order_relaxed);
    }
    return static_cast<Isa>(isa);
}

// Pins the unit for all threads. A unit the CPU lacks is replaced by the best one, so the kernels
// are never sent to instructions it cannot run; a caller that must know what it got has to ask
// currentIsa.
void useIsa(Isa isa) {
    chosen.store(static_cast<int>(isaSupported(isa) ? isa : bestIsa()));
}

void accumulateTerms(float* sums, std::size_t first, std::size_t lanes, const Terms& terms,
                     bool checkRange) {
    switch (currentIsa()) {
#if defined(OMBRIVE_X86_KERNELS)
    // Calling the avx2 kernel from here is allowed because isaSupported grants avx512 only
    // together with AVX2 and FMA. An unchecked sum of 1024 terms goes there, one of 1023 stays in
    // avx512.
    case Isa::avx512:
        // Bracketed float lanes take a step of 32 sums in eight multiply-adds;
        // the double lanes here need about seven operations for eight sums.
        if (!checkRange && terms.count >= floatLaneTerms)
            return avx2::accumulateTerms(sums, first, lanes, terms, checkRange);
        return avx512::accumulateTerms(sums, first, lanes, terms, checkRange);
    case Isa::avx2:
        return avx2::accumulateTerms(sums, first, lanes, terms, checkRange);
#endif
    // Where the vector kernels are not built in, this is the only case left.
    default:
        return portable::accumulateTerms(sums, first, lanes, terms, checkRange);
    }
}

void copyPastCaches(float* to, const float* from, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Streaming stores need a 16-byte aligned target, so up to three floats go singly first;
    // `from` may have any alignment, as it is read with unaligned loads.
    for (; i < n && reinterpret_cast<std::uintptr_t>(to + i) % 16 != 0; ++i)
        to[i] = from[i];
    for (; i + 4 <= n; i += 4)
        _mm_stream_ps(to + i, _mm_loadu_ps(from + i));
    // Streaming stores are weakly ordered: without the fence another thread could see a later
    // store, such as a ready flag, before this data.
    _mm_sfence();
#endif
    // Copies the last three floats at most, or everything where there is no SSE2.
    std::copy(from + i, from + n, to + i);
}

void transposeInto(float* to, std::size_t toStride, const float* from, std::size_t fromStride,
                   std::size_t rows, std::size_t columns, bool add) {
    // Shared by both loops: the scalar one carries on at the row where the blocks stopped. For 6
    // rows and 7 columns, one 4 x 4 block is followed by columns 4 to 6 of those rows, then by
    // rows 4 and 5 value by value.
    std::size_t j = 0;
#if defined(__SSE2__)
    const std::size_t columns4 = columns / 4 * 4;
    for (; j + 4 <= rows; j += 4) {
        for (std::size_t k = 0; k < columns4; k += 4) {
            // Four source rows k to k + 3 at positions j to j + 3; once transposed, r0 holds
            // position j of all four, which is the piece of target row j from column k.
            const float* in = from + k * fromStride + j;
            __m128 r0 = _mm_loadu_ps(in), r1 = _mm_loadu_ps(in + fromStride),
                   r2 = _mm_loadu_ps(in + 2 * fromStride), r3 = _mm_loadu_ps(in + 3 * fromStride);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            float* out = to + j * toStride + k;
            // The target is read only when adding, so without it `to` may be uninitialised.
            if (add) {
                r0 = _mm_add_ps(_mm_loadu_ps(out), r0);
                r1 = _mm_add_ps(_mm_loadu_ps(out + toStride), r1);
                r2 = _mm_add_ps(_mm_loadu_ps(out + 2 * toStride), r2);
                r3 = _mm_add_ps(_mm_loadu_ps(out + 3 * toStride), r3);
            }
            _mm_storeu_ps(out, r0);
            _mm_storeu_ps(out + toStride, r1);
            _mm_storeu_ps(out + 2 * toStride, r2);
            _mm_storeu_ps(out + 3 * toStride, r3);
        }
        for (std::size_t r = j; r < j + 4; ++r)
            for (std::size_t k = columns4; k < columns; ++k) {
                const float v = from[k * fromStride + r];
                to[r * toStride + k] = add ? to[r * toStride + k] + v : v;
            }
    }
#endif
    for (; j < rows; ++j)
        for (std::size_t k = 0; k < columns; ++k) {
            const float v = from[k * fromStride + j];
            to[j * toStride + k] = add ? to[j * toStride + k] + v : v;
        }
}

bool bracketCoefficients(const double* fast, std::size_t count, float* below, float* above) {
    switch (currentIsa()) {
#if defined(OMBRIVE_X86_KERNELS)
    case Isa::avx512:
        return avx512::bracketCoefficients(fast, count, below, above);
    case Isa::avx2:
        return avx2::bracketCoefficients(fast, count, below, above);
#endif
    default:
        return portable::bracketCoefficients(fast, count, below, above);
    }
}

void accumulateOneRow(float* sums, const float* row, std::size_t lanes, const Terms& terms) {
#if defined(OMBRIVE_X86_KERNELS)
    switch (currentIsa()) {
    case Isa::avx512:
        return avx512::accumulateOneRow(sums, row, lanes, terms);
    case Isa::avx2:
        return avx2::accumulateOneRow(sums, row, lanes, terms);
    default:
        break;
    }
#endif
    // There is no portable one-row kernel, so the general one gets a table of `count` pointers to
    // the same row. The tag keeps this buffer apart from other scratch vectors of the same type.
    struct RowsTag;
    std::vector<const float*>& rows = modelthreads::scratch<std::vector<const float*>, RowsTag>();
    rows.assign(terms.count, row);
    // `first` is 0 because row already points at the first lane.
    accumulateTerms(sums, 0, lanes, Terms{rows.data(), terms.fast, terms.exact, terms.count},
                    false);
}

void oneRowSums(float* out, const float* rows, std::size_t lanes, std::size_t count,
                const std::size_t* begin, const double* fast, const Extended* exact) {
#if defined(OMBRIVE_X86_KERNELS)
    if (currentIsa() == Isa::avx512)
        return avx512::oneRowSums(out, rows, lanes, count, begin, fast, exact);
#endif
    // accumulateOneRow adds to what it finds, so the sums must start at 0; a sum without terms
    // keeps that 0.
    std::fill(out, out + lanes * count, 0.0f);
    // begin holds count + 1 entries. With {0, 3, 3, 5}, sum 0 takes terms 0 to 2, sum 1 none and
    // sum 2 terms 3 and 4. A null exact is passed on as null, not offset, because null means that
    // the doubles are the exact coefficients.
    for (std::size_t k = 0; k < count; ++k)
        accumulateOneRow(out + k * lanes, rows + k * lanes, lanes,
                         Terms{nullptr, fast + begin[k], exact ? exact + begin[k] : nullptr,
                               begin[k + 1] - begin[k]});
}

ValueRange scanRows(const float* first, std::size_t rows, std::size_t stride, std::size_t count) {
    switch (currentIsa()) {
#if defined(OMBRIVE_X86_KERNELS)
    case Isa::avx512:
        return avx512::scanRows(first, rows, stride, count);
    case Isa::avx2:
        return avx2::scanRows(first, rows, stride, count);
#endif
    default:
        return portable::scanRows(first, rows, stride, count);
    }
}

void quotientRow(float* out, const float* a, float scale, const double* e, float divisor,
                 std::size_t n, bool streaming, const RowRanges& ranges) {
    switch (currentIsa()) {
#if defined(OMBRIVE_X86_KERNELS)
    case Isa::avx512:
        return avx512::quotientRow(out, a, scale, e, divisor, n, streaming, ranges);
    case Isa::avx2:
        return avx2::quotientRow(out, a, scale, e, divisor, n, streaming, ranges);
#endif
    default:
        return portable::quotientRow(out, a, scale, e, divisor, n, streaming, ranges);
    }
}

void quotientRows(float* out, const float* a, const double* e, const float* divisors,
                  std::size_t divisorStride, std::size_t rows, std::size_t n) {
#if defined(OMBRIVE_X86_KERNELS)
    if (currentIsa() == Isa::avx512)
        return avx512::quotientRows(out, a, e, divisors, divisorStride, rows, n);
#endif
    // Every row reuses the same a, while e and out advance by n. The empty RowRanges has count 0,
    // so no ranges are recorded.
    for (std::size_t q = 0; q < rows; ++q)
        quotientRow(out + q * n, a, 1.0f, e + q * n, divisors[q * divisorStride], n, false,
                    RowRanges{});
}

void quotientRow(float* out, const float* a, float scale, const double* e, float divisor,
                 std::size_t n, bool streaming) {
    quotientRow(out, a, scale, e, divisor, n, streaming, RowRanges{});
}

} // namespace exact

} // namespace ombrive
