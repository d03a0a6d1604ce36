#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

namespace ombrive {

// Terms of a running float sum of products at which the model's extended
// sum and a single rounding part: the product of two floats lies just off
// half a unit of the sum, by less than the extended format keeps.

// Two 24-bit factors whose product is 2^47 + d (above) or 2^47 - d, with d
// in [lowest, highest).
inline std::pair<std::uint64_t, std::uint64_t> factorsNear(bool above, std::uint64_t lowest,
                                                           std::uint64_t highest) {
    const std::uint64_t target = std::uint64_t{1} << 47;
    for (std::uint64_t f1 = (std::uint64_t{1} << 23) + 1;; ++f1) {
        const std::uint64_t f2 = above ? (target + f1 - 1) / f1 : target / f1;
        const std::uint64_t d = above ? f1 * f2 - target : target - f1 * f2;
        if (f2 >= (std::uint64_t{1} << 23) && f2 < (std::uint64_t{1} << 24) && d >= lowest &&
            d < highest)
            return {f1, f2};
    }
}

struct CostTerm {
    float flow, cost;
};

// flow * cost = half a unit of s times (1 +- d 2^-47). With 0 < d < 32 the
// extended sum drops d, lands exactly half-way and rounds to even, while
// the float nearest the exact sum (a single rounding) lies on the other
// side. With 2^11 <= d < 2^13 (`againstDouble`) the extended sum keeps d and
// rounds to the nearer side, while a sum in double drops it and rounds to
// even. Either way even s needs the sum just above half-way and odd s just
// below. s must be a positive normal float.
inline CostTerm doubleRoundingTerm(float s, bool againstDouble = false) {
    static const auto above = factorsNear(true, 1, 32), below = factorsNear(false, 1, 32);
    static const auto aboveWide = factorsNear(true, 1 << 11, 1 << 13),
                      belowWide = factorsNear(false, 1 << 11, 1 << 13);
    int exponent = 0;
    std::frexp(s, &exponent); // s = m 2^exponent, 0.5 <= m < 1: a unit is 2^(exponent - 24)
    const bool odd = (std::bit_cast<std::uint32_t>(s) & 1u) != 0;
    const auto [f1, f2] = againstDouble ? (odd ? belowWide : aboveWide) : (odd ? below : above);
    return CostTerm{std::ldexp(static_cast<float>(f1), -23),
                    std::ldexp(static_cast<float>(f2), exponent - 25 - 47 + 23)};
}

} // namespace ombrive
