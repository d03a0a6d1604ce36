#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ombrive {

// The arithmetic rule of the model, element by element: terms formed in the
// x87 80-bit format from 32-bit operands, sums rounded to 32 bits after every
// addition. The fast paths work in double and fall back to these forms for
// the few values whose rounding double could change.
namespace exact {

using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "the model's terms are formed in the x87 80-bit format");

inline Extended ext(float x) {
    return static_cast<Extended>(x);
}

// exp(-beta * cost): the argument is a product of two floats, exact in
// double, so forming it in extended precision and rounding to double gives
// the same value as forming it in double.
inline double decay(float beta, float cost) {
    return std::exp(-static_cast<double>(beta) * static_cast<double>(cost));
}

inline float addRounded(float sum, Extended term) {
    return static_cast<float>(ext(sum) + term);
}

// A term's coefficient in both precisions, from the same exact operands.
struct Coefficient {
    double fast;
    Extended exact;
};

// (x * g) * c: x * g is exact in both formats (48 significant bits).
inline Coefficient coefficient(float x, float g, float c) {
    return Coefficient{static_cast<double>(x) * static_cast<double>(g) * static_cast<double>(c),
                       ext(x) * ext(g) * ext(c)};
}

// Rounding a double to float gives the same result as rounding the exact
// value, or the extended-precision value, when neither lies closer than a
// few units of the double's last place to a point half-way between two
// floats. The double's 29 low bits are what float rounding drops; half-way
// is 2^28. The window of 2 * margin units around it covers the at most
// three double roundings of a term and a sum of non-negative operands, with
// room to spare.
inline constexpr std::uint64_t droppedMask = (std::uint64_t{1} << 29) - 1;
inline constexpr std::uint64_t halfWay = std::uint64_t{1} << 28;
inline constexpr std::uint64_t margin = 16;
// Shifted by halfWay - margin, the window is the values whose dropped bits
// above the lowest log2(2 * margin) are all zero.
inline constexpr std::uint64_t windowMask = droppedMask & ~(2 * margin - 1);

inline bool nearHalfWay(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return ((bits - (halfWay - margin)) & windowMask) == 0;
}

// The same test with a window of `units` on either side of half-way, for
// estimates whose distance from the exact value is known to be below it.
template <std::uint64_t units> inline bool nearHalfWayWithin(double value) {
    static_assert(units > 0 && (units & (units - 1)) == 0 && units < halfWay);
    constexpr std::uint64_t mask = droppedMask & ~(2 * units - 1);
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return ((bits - (halfWay - units)) & mask) == 0;
}

// Float rounding of a double outside the normal float range (below the
// smallest normal, except 0, or at or beyond the largest float, or NaN)
// is left to the extended form.
inline bool outsideNormalRange(double value) {
    const double magnitude = std::fabs(value);
    return !(magnitude < static_cast<double>(std::numeric_limits<float>::max())) ||
           (magnitude < static_cast<double>(std::numeric_limits<float>::min()) && value != 0.0);
}

inline bool needsExtended(double value) {
    return nearHalfWay(value) || outsideNormalRange(value);
}

} // namespace exact

} // namespace ombrive
