#include "model/ExactKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace ombrive {

namespace {

using exact::Coefficient;
using exact::Isa;

std::uint32_t bitsOf(float x) {
    return std::bit_cast<std::uint32_t>(x);
}

class KernelIsa : public ::testing::TestWithParam<Isa> {
  protected:
    void SetUp() override {
        if (!exact::isaSupported(GetParam()))
            GTEST_SKIP() << "this CPU lacks the instruction set";
        exact::useIsa(GetParam());
    }
    void TearDown() override { exact::useIsa(exact::bestIsa()); }
};

// The half of a float's last place above it: adding a little more than this
// rounds up, adding exactly this rounds to even.
float halfUlp(float f) {
    return (std::nextafter(f, INFINITY) - f) / 2.0f;
}

// Running sums side by side: sum n starts at start[n] and takes term t as
// b[t] * values[t][n].
struct AccumulateCase {
    std::vector<float> start;
    std::vector<std::vector<float>> values;
    std::vector<Coefficient> b;
};

std::vector<float> accumulateFast(const AccumulateCase& c, bool checkRange,
                                  bool exactIsDouble = false) {
    std::vector<const float*> rows;
    std::vector<double> fast;
    std::vector<exact::Extended> ext;
    for (std::size_t t = 0; t < c.b.size(); ++t) {
        rows.push_back(c.values[t].data());
        fast.push_back(c.b[t].fast);
        ext.push_back(c.b[t].exact);
    }
    std::vector<float> sums = c.start;
    const exact::Terms terms{rows.data(), fast.data(), exactIsDouble ? nullptr : ext.data(),
                             rows.size()};
    exact::accumulateTerms(sums.data(), 0, sums.size(), terms, checkRange);
    return sums;
}

float accumulatedOneByOne(const AccumulateCase& c, std::size_t n) {
    float sum = c.start[n];
    for (std::size_t t = 0; t < c.b.size(); ++t)
        sum = exact::accumulatedExactly(sum, c.values[t][n], c.b[t]);
    return sum;
}

float plainDouble(const AccumulateCase& c, std::size_t n) {
    float sum = c.start[n];
    for (std::size_t t = 0; t < c.b.size(); ++t)
        sum = static_cast<float>(static_cast<double>(sum) +
                                 c.b[t].fast * static_cast<double>(c.values[t][n]));
    return sum;
}

void expectAccumulatesExactly(const AccumulateCase& c, bool checkRange, const char* what) {
    const std::vector<float> sums = accumulateFast(c, checkRange);
    for (std::size_t n = 0; n < sums.size(); ++n)
        ASSERT_EQ(bitsOf(sums[n]), bitsOf(accumulatedOneByOne(c, n)))
            << what << ": sum " << n << " of " << sums.size() << ", " << c.b.size() << " terms";
}

// (1 + 2^-12)(1 - 2^-12 + 2^-24) = 1 + 2^-36 exactly: a coefficient whose
// term, added to a float, lands exactly half-way in double while the
// extended sum lies just above.
Coefficient justAboveOne() {
    return exact::coefficient(1.0f + std::ldexp(1.0f, -12),
                              1.0f - std::ldexp(1.0f, -12) + std::ldexp(1.0f, -24), 1.0f);
}

// Sums that reach random floats of even mantissa (after zero or more terms
// that add nothing), then take a term that plain double rounding gets wrong,
// then an ordinary last term.
AccumulateCase halfWayAccumulations(std::mt19937& rng, std::size_t n, std::size_t terms) {
    std::uniform_int_distribution<std::uint32_t> mantissa(0, (1u << 22) - 1);
    std::uniform_int_distribution<int> exponent(-30, 30);
    AccumulateCase c{std::vector<float>(n, 0.0f), {}, {}};
    std::vector<float> target(n), half(n), last(n);
    for (std::size_t i = 0; i < n; ++i) {
        target[i] =
            std::ldexp(1.0f + static_cast<float>(mantissa(rng) * 2) * 0x1p-23f, exponent(rng));
        half[i] = halfUlp(target[i]);
        last[i] = std::ldexp(target[i], -30);
    }
    for (std::size_t t = 0; t + 2 < terms; ++t) {
        const bool reach = t + 3 == terms;
        c.values.push_back(target);
        c.b.push_back(Coefficient{reach ? 1.0 : 0.0, reach ? 1.0L : 0.0L});
    }
    if (terms < 3)
        c.start = target;
    c.values.push_back(half);
    c.b.push_back(justAboveOne());
    c.values.push_back(last);
    c.b.push_back(Coefficient{1.0, 1.0L});
    return c;
}

AccumulateCase randomAccumulations(std::mt19937& rng, std::size_t n, std::size_t terms,
                                   float startScale, float valueScale, double b) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    AccumulateCase c{{}, {}, {}};
    for (std::size_t i = 0; i < n; ++i)
        c.start.push_back(u(rng) < 0.2f ? 0.0f : u(rng) * startScale);
    for (std::size_t t = 0; t < terms; ++t) {
        std::vector<float> v;
        for (std::size_t i = 0; i < n; ++i)
            v.push_back(u(rng) < 0.2f ? 0.0f : u(rng) * valueScale);
        c.values.push_back(v);
        const double bt = b * (0.5 + static_cast<double>(u(rng)));
        c.b.push_back(Coefficient{bt, static_cast<exact::Extended>(bt)});
    }
    return c;
}

TEST_P(KernelIsa, AccumulateMatchesExtendedOnHalfWayCases) {
    std::mt19937 rng(1);
    for (std::size_t n : {1u, 7u, 8u, 9u, 16u, 31u, 32u, 33u, 200u})
        for (std::size_t terms : {2u, 3u, 5u}) {
            const AccumulateCase c = halfWayAccumulations(rng, n, terms);
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_NE(plainDouble(c, i), accumulatedOneByOne(c, i))
                    << "the cases must defeat plain double";
            expectAccumulatesExactly(c, true, "half-way");
            expectAccumulatesExactly(c, false, "half-way, range unchecked");
        }
}

struct Scales {
    float start, value;
    double b;
    bool normalRange;
};

TEST_P(KernelIsa, AccumulateMatchesExtendedAcrossRanges) {
    const Scales cases[] = {
        {1000.0f, 1.0f, 0.37, true},
        {0.0f, 1e-3f, 12.5, true},
        {1e30f, 1e8f, 3.0e10, false},  // sums overflow to infinity
        {1e-38f, 1e-39f, 0.75, false}, // sums below the smallest normal
        {0.0f, 1e-44f, 1e-3, false},   // terms round to 0 or the least subnormal
        {3e38f, 1.0f, 1e38, false},    // past the largest float
        {1.0f, 1.0f, std::numeric_limits<double>::infinity(), false},
    };
    std::mt19937 rng(2);
    for (const Scales& s : cases)
        for (std::size_t n : {0u, 3u, 8u, 13u, 32u, 64u, 70u})
            for (std::size_t terms : {1u, 4u}) {
                const AccumulateCase c = randomAccumulations(rng, n, terms, s.start, s.value, s.b);
                expectAccumulatesExactly(c, true, "range checked");
                if (s.normalRange)
                    expectAccumulatesExactly(c, false, "range unchecked");
            }
}

// Results between subnormal floats, where the double lands exactly half-way
// (2.5 units of the least subnormal) and the extended value lies above.
TEST_P(KernelIsa, AccumulateMatchesExtendedHalfWayBetweenSubnormals) {
    const float least = std::numeric_limits<float>::denorm_min();
    const exact::Extended b = 0.5L * (1.0L + 0x1p-60L);
    const Coefficient coefficient{static_cast<double>(b), b};
    for (std::size_t n : {5u, 11u, 40u}) {
        const AccumulateCase c{
            std::vector<float>(n, 0.0f), {std::vector<float>(n, 5.0f * least)}, {coefficient}};
        ASSERT_NE(bitsOf(plainDouble(c, 0)), bitsOf(accumulatedOneByOne(c, 0)));
        expectAccumulatesExactly(c, true, "subnormal half-way");
    }
}

TEST_P(KernelIsa, AccumulateWithUnitCoefficientsTakesAnySign) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-100.0f, 100.0f);
    AccumulateCase c{std::vector<float>(37, 0.0f), {}, {}};
    for (int t = 0; t < 9; ++t) {
        std::vector<float> v;
        for (int i = 0; i < 37; ++i)
            v.push_back(u(rng));
        c.values.push_back(v);
        c.b.push_back(Coefficient{1.0, 1.0L});
    }
    expectAccumulatesExactly(c, true, "unit coefficients");
}

TEST_P(KernelIsa, AccumulateTakesTheDoubleAsExtendedWhenNoneIsGiven) {
    // An extended coefficient just above its double: at this half-way point
    // the result shows which of the two the redo used.
    const float least = std::numeric_limits<float>::denorm_min();
    const exact::Extended b = 0.5L * (1.0L + 0x1p-60L);
    const AccumulateCase c{std::vector<float>(20, 0.0f),
                           {std::vector<float>(20, 5.0f * least)},
                           {Coefficient{static_cast<double>(b), b}}};
    const std::vector<float> withExtended = accumulateFast(c, true);
    const std::vector<float> withDouble = accumulateFast(c, true, true);
    for (std::size_t n = 0; n < 20; ++n) {
        EXPECT_EQ(withExtended[n], 3.0f * least);
        EXPECT_EQ(withDouble[n], 2.0f * least);
    }
}

// Long sums, where the sums outgrow their terms, go a cheaper way than
// short ones; these reach it.
constexpr std::size_t longSum = 1500;

TEST_P(KernelIsa, LongAccumulationsMatchExtended) {
    std::mt19937 rng(11);
    for (std::size_t n : {1u, 7u, 16u, 31u, 32u, 33u, 70u})
        for (double b : {0.37, 3.0e-5, 7.5e4}) {
            AccumulateCase c = randomAccumulations(rng, n, longSum, 0.0f, 1.0f, b);
            // Extended coefficients a little off their doubles, as products
            // of three floats are.
            std::uniform_int_distribution<int> off(-3, 3);
            for (Coefficient& k : c.b)
                k.exact = k.exact * (1.0L + off(rng) * 0x1p-60L);
            expectAccumulatesExactly(c, false, "long sums");
            // Terms that dwarf the sum before them, late in the sum.
            for (std::size_t t : {300u, 700u, 1100u})
                for (float& v : c.values[t])
                    v *= static_cast<float>(t) * 1e4f;
            expectAccumulatesExactly(c, false, "long sums with jumps");
        }
    // Terms too small to go unchecked.
    const AccumulateCase tiny = randomAccumulations(rng, 40, longSum, 0.0f, 1.0f, 1e-32);
    expectAccumulatesExactly(tiny, true, "long sums of tiny terms");
}

// A sum brought to `target` by its first term, then terms that add exactly
// nothing, the deciding term at `at`, and more nothing after it.
AccumulateCase decidedAt(const std::vector<float>& target, const std::vector<float>& deciding,
                         const Coefficient& b, std::size_t at) {
    const std::size_t n = target.size();
    AccumulateCase c{std::vector<float>(n, 0.0f), {}, {}};
    for (std::size_t t = 0; t < longSum; ++t) {
        c.values.push_back(t == 0 ? target : t == at ? deciding : std::vector<float>(n, 0.0f));
        c.b.push_back(t == at ? b : Coefficient{1.0, 1.0L});
    }
    return c;
}

TEST_P(KernelIsa, LongAccumulationsMatchExtendedAtHalfWay) {
    std::mt19937 rng(12);
    const std::size_t n = 37;
    std::uniform_int_distribution<std::uint32_t> mantissa(0, (1u << 22) - 1);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::vector<float> target(n), half(n);
    for (std::size_t i = 0; i < n; ++i) {
        target[i] =
            std::ldexp(1.0f + static_cast<float>(mantissa(rng) * 2) * 0x1p-23f, exponent(rng));
        half[i] = halfUlp(target[i]);
    }
    for (std::size_t at :
         {std::size_t{300}, std::size_t{511}, std::size_t{512}, std::size_t{1001}, longSum - 1}) {
        const AccumulateCase c = decidedAt(target, half, justAboveOne(), at);
        ASSERT_NE(plainDouble(c, 0), accumulatedOneByOne(c, 0));
        expectAccumulatesExactly(c, false, "long sums at half-way");
    }
}

// Just below a power of two the point half-way down is half as far as the
// one up: 1 - 2^-24 plus a term a hair below 2^-25 stays below half-way,
// although its float coefficient (1) puts it exactly there, which rounds up
// to the power of two.
TEST_P(KernelIsa, LongAccumulationsMatchExtendedBelowAPowerOfTwo) {
    // Every lane of the vectors takes part: a lane of zeros could make a
    // kernel redo its neighbours.
    std::vector<float> below, deciding;
    for (int m = -31; m <= 32; ++m) {
        below.push_back(std::ldexp(1.0f - 0x1p-24f, m));
        deciding.push_back(std::ldexp(1.0f, m - 25));
    }
    const exact::Extended b = 1.0L - 0x1p-36L;
    for (std::size_t at : {400u, 1200u}) {
        const AccumulateCase c =
            decidedAt(below, deciding, Coefficient{static_cast<double>(b), b}, at);
        for (std::size_t i = 0; i < below.size(); ++i)
            ASSERT_EQ(accumulatedOneByOne(c, i), below[i]);
        expectAccumulatesExactly(c, false, "long sums below a power of two");
    }
}

// Float products X * P = 2^47 + k for a small k: the term X 2^-23 * P 2^-48
// lies 2^-71 k above 2^-24, and added to 1 the extended form rounds it to
// 1 + 2^-24, exactly half-way, which goes down to even. A single rounding of
// the exact sum (a fused multiply-add in float) goes up, even though the
// coefficient is exactly a float and the term exactly a product of floats.
TEST_P(KernelIsa, LongAccumulationsMatchExtendedWhereItsOwnRoundingDecides) {
    struct Factors {
        float x, p;
    };
    const Factors factors[] = {
        {8392705.0f, 16769026.0f}, {9010893.0f, 15618595.0f}, {9831833.0f, 14314471.0f}};
    // Each lane reaches its target in 1024 exact steps, takes the deciding
    // term at `at`, then a few more steps.
    std::vector<float> target;
    std::vector<int> exponent;
    for (int m = -20; m <= 20; m += 5)
        for (const float base : {1.0f, 1.5f}) {
            target.push_back(std::ldexp(base, m));
            exponent.push_back(m);
        }
    const std::size_t n = target.size();
    for (const Factors& f : factors)
        for (std::size_t at : {1024u, 1400u}) {
            const float x = std::ldexp(f.x, -23);
            AccumulateCase c{std::vector<float>(n, 0.0f), {}, {}};
            for (std::size_t t = 0; t < longSum; ++t) {
                const bool step = t < 1024 || (t > at && t < at + 8);
                std::vector<float> v(n, 0.0f);
                for (std::size_t i = 0; i < n; ++i)
                    v[i] = t == at ? std::ldexp(f.p, exponent[i] - 48)
                           : step  ? std::ldexp(target[i], -10)
                                   : 0.0f;
                c.values.push_back(v);
                c.b.push_back(t == at ? Coefficient{x, x} : Coefficient{1.0, 1.0L});
            }
            for (std::size_t i = 0; i < n; ++i) {
                const float deciding = c.values[at][i];
                ASSERT_EQ(exact::accumulatedExactly(target[i], deciding, c.b[at]), target[i]);
                ASSERT_NE(std::fma(x, deciding, target[i]), target[i]);
            }
            expectAccumulatesExactly(c, false, "long sums decided by the extended rounding");
        }
}

// Every term of a case reads its first row.
std::vector<float> accumulateOneRow(const AccumulateCase& c) {
    std::vector<double> fast;
    std::vector<exact::Extended> ext;
    for (const Coefficient& b : c.b) {
        fast.push_back(b.fast);
        ext.push_back(b.exact);
    }
    std::vector<float> sums = c.start;
    exact::accumulateOneRow(sums.data(), c.values.front().data(), sums.size(),
                            exact::Terms{nullptr, fast.data(), ext.data(), fast.size()});
    return sums;
}

void expectOneRowExactly(const AccumulateCase& c, const char* what) {
    const std::vector<float> sums = accumulateOneRow(c);
    for (std::size_t n = 0; n < sums.size(); ++n)
        ASSERT_EQ(bitsOf(sums[n]), bitsOf(accumulatedOneByOne(c, n)))
            << what << ": sum " << n << " of " << sums.size() << ", " << c.b.size() << " terms";
}

TEST_P(KernelIsa, OneRowSumsMatchExtended) {
    std::mt19937 rng(13);
    for (std::size_t n : {1u, 5u, 31u, 32u, 33u, 70u})
        for (std::size_t terms : {1u, 19u}) {
            AccumulateCase c = randomAccumulations(rng, n, terms, 10.0f, 1.0f, 0.37);
            for (auto& v : c.values)
                v = c.values.front();
            expectOneRowExactly(c, "one row");
        }
}

// Powers of two as the row of both terms: the first (coefficient 1) brings
// each sum to its row value, the second takes a coefficient whose double
// (2^-24) lands exactly half-way while the extended one lies a hair above
// or below it. Only every third lane is such a case, so that a kernel that
// redoes the wrong lanes shows, whichever way its own rounding takes ties.
TEST_P(KernelIsa, OneRowSumsMatchExtendedAtHalfWay) {
    for (const exact::Extended hair : {0x1p-30L, -0x1p-30L})
        for (std::size_t n : {3u, 32u, 45u}) {
            AccumulateCase c{std::vector<float>(n, 0.0f), {{}}, {}};
            for (std::size_t i = 0; i < n; ++i)
                c.values.front().push_back(
                    std::ldexp(i % 3 == 0 ? 1.0f : 1.5f, static_cast<int>(i % 40) - 20));
            c.values.push_back(c.values.front());
            c.b = {Coefficient{1.0, 1.0L}, Coefficient{0x1p-24, 0x1p-24L * (1.0L + hair)}};
            if (hair > 0) {
                ASSERT_NE(plainDouble(c, 0), accumulatedOneByOne(c, 0));
            }
            expectOneRowExactly(c, "one row at half-way");
        }
}

TEST_P(KernelIsa, AccumulateLeavesLanesPastTheEndAlone) {
    for (std::size_t lanes : {5u, 16u, 35u}) {
        std::vector<float> sum(48, 2.0f), p(48, 1.0f);
        const float* rows[] = {p.data()};
        const double fast[] = {1.0};
        exact::accumulateTerms(sum.data(), 0, lanes, exact::Terms{rows, fast, nullptr, 1}, true);
        for (std::size_t i = 0; i < 48; ++i)
            EXPECT_EQ(sum[i], i < lanes ? 3.0f : 2.0f) << i;
    }
}

TEST_P(KernelIsa, AccumulateReadsRowsFromTheFirstLane) {
    std::vector<float> row(100);
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<float>(i);
    std::vector<float> sums(40, 0.0f);
    const float* rows[] = {row.data(), row.data()};
    const double fast[] = {1.0, 2.0};
    exact::accumulateTerms(sums.data(), 50, 40, exact::Terms{rows, fast, nullptr, 2}, false);
    for (std::size_t n = 0; n < 40; ++n)
        EXPECT_EQ(sums[n], 3.0f * static_cast<float>(50 + n));
}

struct QuotientCase {
    std::vector<float> a;
    std::vector<double> e;
    float scale, divisor;
};

void expectQuotientsExactly(const QuotientCase& c, const char* what) {
    std::vector<float> out(c.a.size(), -7.0f);
    exact::quotientRow(out.data(), c.a.data(), c.scale, c.e.data(), c.divisor, out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float want = exact::quotientExactly(c.a[i], c.scale, c.e[i], c.divisor);
        ASSERT_EQ(bitsOf(out[i]), bitsOf(want))
            << what << " element " << i << ": " << c.scale << " * " << c.a[i] << " * " << c.e[i]
            << " / " << c.divisor;
    }
}

// Products aimed at points half-way between floats: e is a few doubles away
// from the factor that would hit the point exactly.
TEST_P(KernelIsa, QuotientMatchesExtendedNearHalfWay) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.5f, 2.0f);
    QuotientCase c{{}, {}, 1.0f, 3.0f};
    std::size_t plainDoubleWrong = 0;
    for (int n = 0; n < 4000; ++n) {
        const float a = u(rng), target = u(rng);
        const double halfWay = static_cast<double>(target) + static_cast<double>(halfUlp(target));
        double e = halfWay * 3.0 / static_cast<double>(a);
        for (int step = n % 5; step > 0; --step)
            e = std::nextafter(e, n % 2 ? 0.0 : 10.0);
        c.a.push_back(a);
        c.e.push_back(e);
        const double plain = static_cast<double>(a) * e / 3.0;
        plainDoubleWrong += static_cast<float>(plain) != exact::quotientExactly(a, 1.0f, e, 3.0f);
    }
    EXPECT_GT(plainDoubleWrong, 0u) << "the cases must defeat plain double";
    expectQuotientsExactly(c, "near half-way");
}

TEST_P(KernelIsa, QuotientMatchesExtendedHalfWayBetweenSubnormals) {
    // (1 + 2^-21)(1 - 2^-21 + 2^-42) = 1 + 2^-63: kept by the extended
    // product, lost by the double one, which then sits exactly half-way.
    const float a = 5.0f * (1.0f + 0x1p-21f);
    const double e = 0x1p-150 * (1.0 - 0x1p-21 + 0x1p-42);
    QuotientCase c{std::vector<float>(9, a), std::vector<double>(9, e), 1.0f, 1.0f};
    ASSERT_NE(bitsOf(static_cast<float>(static_cast<double>(a) * e)),
              bitsOf(exact::quotientExactly(a, 1.0f, e, 1.0f)));
    expectQuotientsExactly(c, "subnormal half-way");
}

TEST_P(KernelIsa, QuotientMatchesExtendedOnSpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const QuotientCase cases[] = {
        {{1.0f, 0.0f, 2.5f, -3.0f, 1e-30f, 3e38f, 0.0f, 7.0f, 1.0f},
         {0.5, inf, 1e300, 2.0, 1e-300, 1e10, 0.0, -0.0, 4.9e-324},
         1.0f,
         1e-6f},
        {{1.0f, 2.0f, 3.0f, 4.0f, 5.0f}, {1.0, 1.0, 1.0, 1.0, 1.0}, -2.0f, 0.0f},
        {{1e-20f, 1e-25f, 1e-10f, 5.0f}, {1e-20, 1e-30, 1e-28, std::nan("")}, 1.0f, 7.0f},
        {{1e38f, 2e38f, 3e38f}, {1e300, 2.0, 1.0}, 4.0f, 1e-30f},
    };
    for (const QuotientCase& c : cases)
        expectQuotientsExactly(c, "special");
}

TEST_P(KernelIsa, StreamedQuotientsMatchAtAnyAlignment) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 30.0f);
    for (std::size_t n : {3u, 16u, 17u, 100u, 5003u})
        for (std::size_t shift : {0u, 1u, 3u, 7u}) {
            std::vector<float> a(n);
            std::vector<double> e(n);
            for (std::size_t i = 0; i < n; ++i) {
                a[i] = u(rng);
                e[i] = std::exp(-0.2 * static_cast<double>(u(rng)));
            }
            std::vector<float> buffer(n + 16, -1.0f);
            float* out = buffer.data() + shift;
            exact::quotientRow(out, a.data(), 1.0f, e.data(), 2.5f, n, true);
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(bitsOf(out[i]), bitsOf(exact::quotientExactly(a[i], 1.0f, e[i], 2.5f)))
                    << n << " at shift " << shift << ", element " << i;
            for (std::size_t i = 0; i < shift; ++i)
                ASSERT_EQ(buffer[i], -1.0f);
            for (std::size_t i = shift + n; i < buffer.size(); ++i)
                ASSERT_EQ(buffer[i], -1.0f);
        }
}

TEST_P(KernelIsa, QuotientMatchesExtendedOnRandomRows) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(0.0f, 30.0f);
    for (std::size_t n : {0u, 1u, 5u, 8u, 17u, 1000u}) {
        QuotientCase c{{}, {}, 1.0f, u(rng)};
        for (std::size_t i = 0; i < n; ++i) {
            c.a.push_back(i % 7 == 0 ? 0.0f : u(rng));
            c.e.push_back(std::exp(-0.3 * static_cast<double>(u(rng))));
        }
        expectQuotientsExactly(c, "random");
    }
}

// The quotients with their ranges, against the extended form and a scan of
// each chunk of the outputs; the chunks start from other ranges to show
// they are merged, not replaced.
TEST_P(KernelIsa, QuotientRangesMatchAScanOfTheOutputs) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> u(0.0f, 30.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const exact::ValueRange before{true, 0.75f, 2.0f};
    for (std::size_t n : {0u, 3u, 4u, 63u, 64u, 65u, 130u, 1001u})
        for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, n / 2, n})
            for (bool streaming : {false, true})
                for (std::size_t shift : {0u, 1u, 4u}) {
                    if (count > n)
                        continue;
                    std::vector<float> a(n);
                    std::vector<double> e(n);
                    for (std::size_t i = 0; i < n; ++i) {
                        a[i] = i % 11 == 5 ? 0.0f : u(rng);
                        e[i] = std::exp(-0.2 * static_cast<double>(u(rng)));
                    }
                    if (n > 70 && shift == 4) { // outputs that are not clean
                        a[66] = -1.0f;
                        a[n - 2] = nan;
                        e[3] = inf;
                    }
                    const std::size_t chunks = (count + exact::rangeChunk - 1) / exact::rangeChunk;
                    std::vector<exact::ValueRange> ranges(chunks + 1, before);
                    std::vector<float> buffer(n + 8, -1.0f);
                    float* out = buffer.data() + shift;
                    exact::quotientRow(out, a.data(), 1.5f, e.data(), 2.5f, n, streaming,
                                       exact::RowRanges{ranges.data(), count});
                    for (std::size_t i = 0; i < n; ++i)
                        ASSERT_EQ(bitsOf(out[i]),
                                  bitsOf(exact::quotientExactly(a[i], 1.5f, e[i], 2.5f)))
                            << n << " elements, element " << i;
                    for (std::size_t c = 0; c < chunks; ++c) {
                        const std::size_t first = c * exact::rangeChunk;
                        const exact::ValueRange want = exact::merged(
                            before, exact::scanRows(out + first, 1, 0,
                                                    std::min(exact::rangeChunk, count - first)));
                        const exact::ValueRange& got = ranges[c];
                        ASSERT_EQ(got.clean, want.clean) << n << ", " << count << ", chunk " << c;
                        if (want.clean) {
                            EXPECT_EQ(got.smallest, want.smallest) << n << ", chunk " << c;
                            EXPECT_EQ(got.largest, want.largest) << n << ", chunk " << c;
                        }
                    }
                    EXPECT_EQ(ranges[chunks].smallest, before.smallest) << "chunk past the end";
                    EXPECT_EQ(ranges[chunks].largest, before.largest) << "chunk past the end";
                }
}

// Coefficients whose brackets the unit in use must set as the definition
// does: the floats each side of fast * (1 -/+ bracketAway), rounded in
// double, which no conversion to the nearest float gives by itself.
std::vector<double> bracketedValues(std::mt19937& rng) {
    const double low = exact::bracketedLow, high = exact::bracketedHigh;
    std::vector<double> v = {
        low, std::nextafter(low, 1.0), high, std::nextafter(high, 0.0), 1.0, 0.5, 0.1, 3.0};
    std::uniform_int_distribution<std::uint32_t> mantissa(0, (1u << 23) - 1);
    std::uniform_int_distribution<int> exponent(-99, 98);
    for (int k = 0; k < 40; ++k) {
        const float f =
            std::ldexp(1.0f + static_cast<float>(mantissa(rng)) * 0x1p-23f, exponent(rng));
        const double tie = static_cast<double>(f) + static_cast<double>(halfUlp(f));
        v.push_back(f);                              // exact floats
        v.push_back(std::ldexp(1.0, exponent(rng))); // powers of two: a bracket crosses
        v.push_back(tie);                            // half-way between two floats
        // Brackets within a unit of the double's last place of a tie, each side.
        for (double m : {1.0 + exact::bracketAway, 1.0 - exact::bracketAway}) {
            const double x = tie * m;
            v.insert(v.end(), {x, std::nextafter(x, 0.0), std::nextafter(x, high)});
        }
    }
    // Random doubles over the whole range.
    std::uniform_int_distribution<std::uint64_t> bits(0, (std::uint64_t{1} << 52) - 1);
    for (int k = 0; k < 3000; ++k)
        v.push_back(std::ldexp(1.0 + static_cast<double>(bits(rng)) * 0x1p-52, exponent(rng)));
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

TEST_P(KernelIsa, BracketsAreTheDefinitionsFloatsForEveryValue) {
    std::mt19937 rng(41);
    const std::vector<double> all = bracketedValues(rng);
    // Lengths around the vector widths, from every start: each value once in
    // the vector body and once in a tail.
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4},
                              std::size_t{5}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                              std::size_t{15}, std::size_t{17}, all.size()})
        for (std::size_t from = 0; from + count <= all.size();
             from += std::max<std::size_t>(count, 1)) {
            const double* fast = all.data() + from;
            std::vector<float> below(count + 1, -1.0f), above(count + 1, -1.0f);
            std::vector<float> belowDef(count), aboveDef(count);
            ASSERT_TRUE(exact::bracketCoefficients(fast, count, below.data(), above.data()));
            ASSERT_TRUE(exact::portable::bracketCoefficients(fast, count, belowDef.data(),
                                                             aboveDef.data()));
            ASSERT_EQ(below[count], -1.0f) << "wrote past " << count;
            ASSERT_EQ(above[count], -1.0f) << "wrote past " << count;
            for (std::size_t t = 0; t < count; ++t) {
                const double x = fast[t], step = x * exact::bracketAway;
                const double lo = x - step, hi = x + step;
                ASSERT_EQ(bitsOf(below[t]), bitsOf(belowDef[t])) << x;
                ASSERT_EQ(bitsOf(above[t]), bitsOf(aboveDef[t])) << x;
                // The definition's floats: the nearest each side.
                ASSERT_TRUE(below[t] <= lo && std::nextafter(below[t], INFINITY) > lo) << x;
                ASSERT_TRUE(above[t] >= hi && std::nextafter(above[t], 0.0f) < hi) << x;
            }
            if (count == all.size())
                break;
        }
}

TEST_P(KernelIsa, BracketsRefuseEveryCoefficientOutsideTheirRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const double low = exact::bracketedLow, high = exact::bracketedHigh;
    const double outside[] = {std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::quiet_NaN(),
                              inf,
                              -inf,
                              0.0,
                              -0.0,
                              -1.0,
                              std::nextafter(low, 0.0),
                              std::nextafter(high, inf),
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::max(),
                              0x1p-127};
    for (std::size_t count : {1u, 4u, 5u, 7u, 8u, 9u, 13u, 40u})
        for (std::size_t at : {std::size_t{0}, count / 2, count - 1})
            for (double bad : outside) {
                std::vector<double> fast(count, 0.75);
                fast[at] = bad;
                std::vector<float> below(count), above(count);
                EXPECT_FALSE(
                    exact::bracketCoefficients(fast.data(), count, below.data(), above.data()))
                    << bad << " at " << at << " of " << count;
                EXPECT_FALSE(exact::portable::bracketCoefficients(fast.data(), count, below.data(),
                                                                  above.data()))
                    << bad << " at " << at << " of " << count;
            }
}

struct ScanCase {
    const char* name;
    std::vector<float> values; // rows of `width`, `stride` apart
    std::size_t rows, width, stride;
    bool clean;
    float smallest, largest;
};

TEST(CopyPastCaches, CopiesExactlyTheRangeAtAnyAlignment) {
    std::vector<float> from(64);
    for (std::size_t i = 0; i < from.size(); ++i)
        from[i] = static_cast<float>(i) + 0.5f;
    for (std::size_t offset : {0u, 1u, 2u, 3u})
        for (std::size_t n : {0u, 1u, 5u, 37u}) {
            std::vector<float> to(64, -1.0f);
            exact::copyPastCaches(to.data() + offset, from.data() + 7, n);
            for (std::size_t i = 0; i < to.size(); ++i)
                ASSERT_EQ(to[i], i >= offset && i < offset + n ? from[7 + i - offset] : -1.0f)
                    << "offset " << offset << ", " << n << " values, element " << i;
        }
}

TEST_P(KernelIsa, ScanFindsTheRangeOfABlock) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float least = std::numeric_limits<float>::denorm_min();
    auto block = [](std::size_t rows, std::size_t stride,
                    std::vector<std::pair<std::size_t, float>> set) {
        std::vector<float> v(rows * stride, 0.0f);
        for (auto [at, value] : set)
            v[at] = value;
        return v;
    };
    const ScanCase cases[] = {
        {"all zero", block(3, 40, {}), 3, 37, 40, true, inf, 0.0f},
        {"plain", block(2, 20, {{3, 0.5f}, {25, 7.0f}, {39, 2.0f}}), 2, 20, 20, true, 0.5f, 7.0f},
        {"subnormal smallest", block(1, 33, {{32, least}, {1, 1.0f}}), 1, 33, 33, true, least,
         1.0f},
        {"negative", block(2, 17, {{20, -1.0f}}), 2, 17, 17, false, inf, 0.0f},
        {"infinite", block(4, 9, {{35, inf}}), 4, 9, 9, false, inf, inf},
        {"NaN in the tail", block(2, 21, {{41, nan}, {2, 3.0f}}), 2, 21, 21, false, 3.0f, 3.0f},
        {"outside the width", block(2, 24, {{20, -5.0f}, {44, nan}, {1, 1.0f}}), 2, 19, 24, true,
         1.0f, 1.0f},
    };
    for (const ScanCase& c : cases) {
        const exact::ValueRange r = exact::scanRows(c.values.data(), c.rows, c.stride, c.width);
        EXPECT_EQ(r.clean, c.clean) << c.name;
        if (c.clean) {
            EXPECT_EQ(r.smallest, c.smallest) << c.name;
            EXPECT_EQ(r.largest, c.largest) << c.name;
        }
    }
}

std::string isaName(const ::testing::TestParamInfo<Isa>& info) {
    return exact::isaName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Units, KernelIsa, ::testing::Values(Isa::portable, Isa::avx2, Isa::avx512),
                         isaName);

} // namespace

} // namespace ombrive
