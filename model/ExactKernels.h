#pragma once

#include "model/ExactArithmetic.h"

#include <cstddef>
#include <cstdint>

namespace ombrive {

// Loops over many independent elements at once, each giving exactly the
// value of the extended-precision form element by element. They run in
// double on the widest vector unit the machine has; an element whose double
// value could round to a different float is redone in the extended form
// from its previous value, so the results never depend on the unit used.
namespace exact {

enum class Isa { portable, avx2, avx512 };

bool isaSupported(Isa isa);
Isa bestIsa();
// The unit the kernels use; by default the best one. Tests pin each in turn.
Isa currentIsa();
void useIsa(Isa isa);
// Its name, as tests and benchmarks print it.
const char* isaName(Isa isa);

// The terms of a set of running sums, in their order: term t of sum n is
// fast[t] * rows[t][first + n], its coefficient given in double and in the
// extended format (exact null: every coefficient is exactly its double).
struct Terms {
    const float* const* rows = nullptr;
    const double* fast = nullptr;
    const Extended* exact = nullptr;
    std::size_t count = 0;
    // Optionally, from bracketCoefficients (true) for these coefficients.
    const float* below = nullptr;
    const float* above = nullptr;
    // Instead of rows: row t starts at base + origins[t] * stride.
    const std::int32_t* origins = nullptr;
    const float* base = nullptr;
    std::size_t stride = 0;

    Coefficient coefficient(std::size_t t) const {
        return Coefficient{fast[t], exact ? exact[t] : static_cast<Extended>(fast[t])};
    }
    const float* row(std::size_t t) const {
        return origins ? base + static_cast<std::size_t>(origins[t]) * stride : rows[t];
    }
    // Whether term t (> 0) reads the row of term t - 1.
    bool sameRow(std::size_t t) const {
        return origins ? origins[t] == origins[t - 1] : rows[t] == rows[t - 1];
    }
    // Terms [from, from + n).
    Terms part(std::size_t from, std::size_t n) const {
        Terms p = *this;
        p.count = n;
        auto shift = [from](auto* at) { return at ? at + from : at; };
        p.rows = shift(rows);
        p.fast = shift(fast);
        p.exact = shift(exact);
        p.below = shift(below);
        p.above = shift(above);
        p.origins = shift(origins);
        return p;
    }
};

// For n < lanes and every term t in order: sums[n] = float(sums[n] + term),
// the term and the sum in extended precision. Needs every sum, coefficient
// and row value non-negative, unless every coefficient is exactly 1; NaN and
// infinite values are fine with checkRange, which sends them the extended
// way. With checkRange false the caller has proved that every value is
// finite, that every non-zero term is at least smallestUncheckedTerm and
// that no sum can reach largestUncheckedSum.
inline constexpr double smallestUncheckedTerm = 0x1p-100;
inline constexpr double largestUncheckedSum = 0x1p126;
// From this many terms on, unchecked sums run in bracketed float lanes
// (AVX2 and FMA) where the coefficients allow.
inline constexpr std::size_t floatLaneTerms = 1024;
void accumulateTerms(float* sums, std::size_t first, std::size_t lanes, const Terms& terms,
                     bool checkRange);

// For long unchecked sums: a float below and one above each coefficient,
// each at least 2^-33 of its extended value away (which must lie within
// 2^-50 of its double, as for every coefficient of `coefficient`).
// A running sum whose terms take the floats below never passes the extended
// form's, one with the floats above never falls behind it, so where the two
// meet they give the extended form's float. false where a coefficient lies
// outside [bracketedLow, bracketedHigh] (or is NaN); the floats are then
// not to be used. Every instruction set gives the same floats and answer.
inline constexpr double bracketMargin = 0x1p-33;
inline constexpr double bracketedLow = 0x1p-100, bracketedHigh = 0x1p100;
// Each bracket is the float at most fast * (1 - bracketAway), or at least
// fast * (1 + bracketAway), that product and sum rounded in double: 2^-30
// away in double is at least 2^-31 away from the extended value (within
// 2^-50 of the double), which leaves the margin twice over. fast *
// bracketAway is exact within the range, so a fused multiply-add gives the
// same doubles.
inline constexpr double bracketAway = 0x1p-30;
static_assert(bracketAway >= 4 * bracketMargin);
bool bracketCoefficients(const double* fast, std::size_t count, float* below, float* above);

// accumulateTerms with checkRange false for terms that all read the same
// row (terms.rows is not read), under the same conditions.
void accumulateOneRow(float* sums, const float* row, std::size_t lanes, const Terms& terms);

// Sums from 0 of terms that all read one row, for `count` rows side by
// side, `lanes` apart in rows and in out: sum k takes the terms
// [begin[k], begin[k + 1]) of fast (and exact), each times rows[k * lanes +
// n], into out[k * lanes + n]; under accumulateOneRow's conditions.
void oneRowSums(float* out, const float* rows, std::size_t lanes, std::size_t count,
                const std::size_t* begin, const double* fast, const Extended* exact);

// to[0 .. n - 1] = from[0 .. n - 1], stored past the caches where the machine
// can: for outputs far larger than the caches that nothing reads soon.
void copyPastCaches(float* to, const float* from, std::size_t n);

// The transposition of a block of rows x columns values: to[j * toStride + k]
// = from[k * fromStride + j] for j < rows and k < columns, or (add) +=, the
// float sum of the two. Four by four where the machine can.
void transposeInto(float* to, std::size_t toStride, const float* from, std::size_t fromStride,
                   std::size_t rows, std::size_t columns, bool add);

// What a scan of a block of values finds: whether every value is finite and
// >= 0, and the smallest non-zero (+inf when all are 0) and the largest.
struct ValueRange {
    bool clean = true;
    float smallest = 0.0f;
    float largest = 0.0f;
};

// The range of rows x count values, rows `stride` floats apart.
ValueRange scanRows(const float* first, std::size_t rows, std::size_t stride, std::size_t count);

// The range of two blocks together.
inline ValueRange merged(const ValueRange& a, const ValueRange& b) {
    return ValueRange{a.clean && b.clean, a.smallest < b.smallest ? a.smallest : b.smallest,
                      a.largest > b.largest ? a.largest : b.largest};
}

// out[n] = float(((scale * a[n]) * e[n]) / divisor), each product and the
// quotient in extended precision. Any signs and values. `streaming` asks
// for stores past the caches, for outputs far larger than them.
void quotientRow(float* out, const float* a, float scale, const double* e, float divisor,
                 std::size_t n, bool streaming = false);

// quotientRow with scale 1 for rows of a block, each with its own divisor:
// out[q * n + i] = float((a[i] * e[q * n + i]) / divisors[q * divisorStride])
// for q < rows, i < n.
void quotientRows(float* out, const float* a, const double* e, const float* divisors,
                  std::size_t divisorStride, std::size_t rows, std::size_t n);

// The ranges of a row's first `count` outputs in chunks of rangeChunk, from
// its first element: chunk c (c * rangeChunk up to count) is merged into
// chunks[c], as scanRows over those outputs would find it.
inline constexpr std::size_t rangeChunk = 64;
struct RowRanges {
    ValueRange* chunks = nullptr;
    std::size_t count = 0;
};

// Merges the ranges of outputs already written (scanRows over each chunk).
void addRowRanges(const float* out, const RowRanges& ranges);

// quotientRow, with the ranges of the outputs.
void quotientRow(float* out, const float* a, float scale, const double* e, float divisor,
                 std::size_t n, bool streaming, const RowRanges& ranges);

// Per-architecture implementations behind the entry points above.
#define OMBRIVE_EXACT_KERNELS                                                                      \
    void accumulateTerms(float* sums, std::size_t first, std::size_t lanes, const Terms& terms,    \
                         bool checkRange);                                                         \
    void quotientRow(float* out, const float* a, float scale, const double* e, float divisor,      \
                     std::size_t n, bool streaming, const RowRanges& ranges);                      \
    ValueRange scanRows(const float* first, std::size_t rows, std::size_t stride,                  \
                        std::size_t count);                                                        \
    bool bracketCoefficients(const double* fast, std::size_t count, float* below, float* above);
namespace portable {
OMBRIVE_EXACT_KERNELS
}
namespace avx2 {
OMBRIVE_EXACT_KERNELS
void accumulateOneRow(float* sums, const float* row, std::size_t lanes, const Terms& terms);
} // namespace avx2
namespace avx512 {
OMBRIVE_EXACT_KERNELS
void accumulateOneRow(float* sums, const float* row, std::size_t lanes, const Terms& terms);
void oneRowSums(float* out, const float* rows, std::size_t lanes, std::size_t count,
                const std::size_t* begin, const double* fast, const Extended* exact);
void quotientRows(float* out, const float* a, const double* e, const float* divisors,
                  std::size_t divisorStride, std::size_t rows, std::size_t n);
} // namespace avx512
#undef OMBRIVE_EXACT_KERNELS

// The extended forms, element by element: what every kernel must give.
inline float accumulatedExactly(float sum, float p, const Coefficient& b) {
    return addRounded(sum, b.exact * ext(p));
}
// Term t of a running sum added to sum in double, and in the extended form
// only where the double could round to another float: the extended form's
// float either way.
inline float accumulatedStep(float sum, float p, const Terms& terms, std::size_t t,
                             bool checkRange) {
    const double s = static_cast<double>(sum) + terms.fast[t] * static_cast<double>(p);
    if (nearHalfWay(s) || (checkRange && outsideNormalRange(s)))
        return accumulatedExactly(sum, p, terms.coefficient(t));
    return static_cast<float>(s);
}
inline float quotientExactly(float a, float scale, double e, float divisor) {
    return static_cast<float>(ext(scale) * ext(a) * static_cast<Extended>(e) / ext(divisor));
}

} // namespace exact

} // namespace ombrive
