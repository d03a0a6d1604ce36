#include "ExactKernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using exact::Coefficient;
using exact::Isa;

std::uint32_t bitsOf(float x) { return std::bit_cast<std::uint32_t>(x); }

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
float halfUlp(float f) { return (std::nextafter(f, INFINITY) - f) / 2.0f; }

struct AccumulateCase {
    std::vector<float> sum, p;
    Coefficient b;
};

// Sums whose double value lands exactly half-way between two floats while the
// extended value lies just above it: plain double rounding gets them wrong.
AccumulateCase halfWayAccumulations(std::mt19937& rng, std::size_t n) {
    // (1 + 2^-12)(1 - 2^-12 + 2^-24) = 1 + 2^-36 exactly.
    const float x = 1.0f + std::ldexp(1.0f, -12), g = 1.0f - std::ldexp(1.0f, -12) + std::ldexp(1.0f, -24);
    AccumulateCase c{{}, {}, exact::coefficient(x, g, 1.0f)};
    std::uniform_int_distribution<std::uint32_t> mantissa(0, (1u << 22) - 1);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (std::size_t i = 0; i < n; ++i) {
        // An even mantissa, so that a tie rounds down.
        const float f = std::ldexp(1.0f + static_cast<float>(mantissa(rng) * 2) * 0x1p-23f,
                                   exponent(rng));
        c.sum.push_back(f);
        c.p.push_back(halfUlp(f));
    }
    return c;
}

AccumulateCase randomAccumulations(std::mt19937& rng, std::size_t n, float sumScale,
                                   float pScale, double b) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    AccumulateCase c{{}, {}, {}};
    for (std::size_t i = 0; i < n; ++i) {
        c.sum.push_back(u(rng) < 0.2f ? 0.0f : u(rng) * sumScale);
        c.p.push_back(u(rng) < 0.2f ? 0.0f : u(rng) * pScale);
    }
    c.b = Coefficient{b, static_cast<exact::Extended>(b)};
    return c;
}

void expectAccumulatesExactly(const AccumulateCase& c, bool checkRange, const char* what) {
    std::vector<float> sum = c.sum;
    exact::accumulate(sum.data(), c.p.data(), c.b, sum.size(), checkRange);
    for (std::size_t i = 0; i < sum.size(); ++i)
        ASSERT_EQ(bitsOf(sum[i]), bitsOf(exact::accumulatedExactly(c.sum[i], c.p[i], c.b)))
            << what << " element " << i << " of " << sum.size() << ": " << c.sum[i] << " + "
            << static_cast<double>(c.b.exact) << " * " << c.p[i];
}

TEST_P(KernelIsa, AccumulateMatchesExtendedOnHalfWayCases) {
    std::mt19937 rng(1);
    for (std::size_t n : {1u, 7u, 8u, 9u, 31u, 200u}) {
        const AccumulateCase c = halfWayAccumulations(rng, n);
        std::size_t plainDoubleWrong = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double plain = static_cast<double>(c.sum[i]) +
                                 c.b.fast * static_cast<double>(c.p[i]);
            plainDoubleWrong += static_cast<float>(plain) !=
                                exact::accumulatedExactly(c.sum[i], c.p[i], c.b);
        }
        EXPECT_EQ(plainDoubleWrong, n) << "the cases must defeat plain double";
        expectAccumulatesExactly(c, true, "half-way");
        expectAccumulatesExactly(c, false, "half-way, range unchecked");
    }
}

struct Scales {
    float sum, p;
    double b;
    bool normalRange;
};

TEST_P(KernelIsa, AccumulateMatchesExtendedAcrossRanges) {
    const Scales cases[] = {
        {1000.0f, 1.0f, 0.37, true},
        {0.0f, 1e-3f, 12.5, true},
        {1e30f, 1e8f, 3.0e10, false},       // sums overflow to infinity
        {1e-38f, 1e-39f, 0.75, false},      // sums below the smallest normal
        {0.0f, 1e-44f, 1e-3, false},        // terms round to 0 or the least subnormal
        {3e38f, 1.0f, 1e38, false},         // past the largest float
        {1.0f, 1.0f, std::numeric_limits<double>::infinity(), false},
    };
    std::mt19937 rng(2);
    for (const Scales& s : cases)
        for (std::size_t n : {0u, 3u, 8u, 13u, 64u}) {
            const AccumulateCase c = randomAccumulations(rng, n, s.sum, s.p, s.b);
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
    AccumulateCase c{std::vector<float>(11, 0.0f), std::vector<float>(11, 5.0f * least),
                     coefficient};
    const float plain = static_cast<float>(coefficient.fast * static_cast<double>(5.0f * least));
    ASSERT_NE(bitsOf(plain), bitsOf(exact::accumulatedExactly(0.0f, 5.0f * least, coefficient)));
    expectAccumulatesExactly(c, true, "subnormal half-way");
}

TEST_P(KernelIsa, AccumulateLeavesElementsPastTheEndAlone) {
    std::vector<float> sum(16, 2.0f), p(16, 1.0f);
    exact::accumulate(sum.data(), p.data(), Coefficient{1.0, 1.0L}, 5, true);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(sum[i], i < 5 ? 3.0f : 2.0f) << i;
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
        plainDoubleWrong +=
            static_cast<float>(plain) != exact::quotientExactly(a, 1.0f, e, 3.0f);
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

std::string isaName(const ::testing::TestParamInfo<Isa>& info) {
    switch (info.param) {
    case Isa::portable:
        return "portable";
    case Isa::avx2:
        return "avx2";
    case Isa::avx512:
        return "avx512";
    }
    return "unknown";
}

INSTANTIATE_TEST_SUITE_P(Units, KernelIsa,
                         ::testing::Values(Isa::portable, Isa::avx2, Isa::avx512), isaName);

} // namespace
