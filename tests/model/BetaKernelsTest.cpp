/*
 * Runs kernels that work from slightly wrong double decays and checks that their float results
 * equal, bit for bit, those of reference steps taken one term at a time. A fixture selects the
 * instruction set for each run. Helpers then build inputs, move the exact decays by a few units to
 * imitate estimates, call the kernel and fold the reference over the same terms in the same order.
 * Random and special values cover the ordinary paths and the ends of the range. Searched products,
 * lying almost half-way between two floats, cover the places where an estimate's error would
 * change the rounding.
 */
#include "model/BetaKernels.h"
#include "model/ExactKernels.h"
#include "tests/support/CostTerms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ombrive {

namespace {

using exact::Isa;
namespace bk = betakernels;

// Comparing patterns tells -0 from 0 and lets a NaN match itself, neither of which float equality
// does.
std::uint32_t bitsOf(float x) {
    return std::bit_cast<std::uint32_t>(x);
}

// Neighbouring doubles of one sign have neighbouring integer patterns, so the difference counts
// the steps between them. Both arguments need the same sign, as patterns of opposite sign do not
// count steps.
std::uint64_t unitsApart(double a, double b) {
    const auto x = std::bit_cast<std::int64_t>(a), y = std::bit_cast<std::int64_t>(b);
    // The smaller is taken from the larger, so the cast never sees a negative number.
    return x > y ? static_cast<std::uint64_t>(x - y) : static_cast<std::uint64_t>(y - x);
}

// e moved by `units` doubles (negative: down).
double moved(double e, int units) {
    // At most one of the two loops runs: for -2 the first is skipped and the second steps down
    // twice, and for 0 the value comes back as it was.
    for (; units > 0; --units)
        e = std::nextafter(e, INFINITY);
    for (; units < 0; ++units)
        e = std::nextafter(e, -INFINITY);
    return e;
}

class BetaKernel : public ::testing::TestWithParam<Isa> {
  protected:
    void SetUp() override {
        // A skip here returns before useIsa, and GoogleTest then leaves out the test body but
        // still runs TearDown.
        if (!exact::isaSupported(GetParam()))
            GTEST_SKIP() << "this CPU lacks the instruction set";
        exact::useIsa(GetParam());
    }
    // Restores the best set, so that tests that run later do not inherit this parameter.
    void TearDown() override { exact::useIsa(exact::bestIsa()); }
};

TEST_P(BetaKernel, DecayEstimatesLieWithinTwoUnitsOfTheLibrary) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> beta(-10.0f, 10.0f), cost(0.0f, 100.0f);
    const float inf = std::numeric_limits<float>::infinity();
    // Every seventh cost from the fourth on is taken from here, at index k % 12: k = 3 gives -inf,
    // k = 10 gives 3e38. As 7 and 12 share no factor, twelve such costs in a row use each entry
    // once, which only the length 1000 reaches.
    const float specials[] = {0.0f,   -0.0f, inf,       -inf,      std::nanf(""), 1e-45f,
                              1e-30f, 70.0f, 70.00001f, 69.99999f, 3e38f,         -5.0f};
    for (std::size_t n : {0u, 1u, 3u, 4u, 5u, 33u, 1000u}) {
        const float b = beta(rng);
        std::vector<float> costs(n);
        for (std::size_t k = 0; k < n; ++k)
            costs[k] = k % 7 == 3 ? specials[k % std::size(specials)] : cost(rng);
        // One element more than the kernel may write. No decay is negative, so a changed -1 shows
        // a write past the end.
        std::vector<double> out(n + 1, -1.0);
        bk::estimateDecays(out.data(), costs.data(), b, n);
        for (std::size_t k = 0; k < n; ++k) {
            const double want = exact::decay(b, costs[k]);
            const double argument = -static_cast<double>(b) * static_cast<double>(costs[k]);
            // The negated comparison also catches a NaN argument, for which `<=` is false. Beyond
            // 700, as with beta 10 and cost 75, and for a zero result, no tolerance applies and
            // the kernel must give the library's exact pattern.
            if (!(std::fabs(argument) <= 700.0) || want == 0.0)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(out[k]), std::bit_cast<std::uint64_t>(want))
                    << "beta " << b << ", cost " << costs[k];
            else
                ASSERT_LE(unitsApart(out[k], want), 2u) << "beta " << b << ", cost " << costs[k];
        }
        EXPECT_EQ(out[n], -1.0);
    }
    // Every argument from -700 to 700 in fine steps.
    std::vector<float> costs;
    for (int k = -70000; k <= 70000; ++k)
        costs.push_back(static_cast<float>(k) * 0.01f);
    std::vector<double> out(costs.size());
    // With beta -1 the argument is the cost itself, so the costs sweep the whole range in which
    // estimates may differ from the library, ends included.
    bk::estimateDecays(out.data(), costs.data(), -1.0f, costs.size());
    for (std::size_t k = 0; k < costs.size(); ++k)
        ASSERT_LE(unitsApart(out[k], exact::decay(-1.0f, costs[k])), 2u) << costs[k];
}

// An estimate as estimateDecays may give it: the exact decay moved by up to
// `units`, except where the estimate is the exact value.
double estimateLike(float beta, float cost, int units) {
    const double e = exact::decay(beta, cost);
    const double argument = -static_cast<double>(beta) * static_cast<double>(cost);
    // The split is the one the decay test checks: beta 10 with cost 69 gives -690 and is moved,
    // cost 75 gives -750 and is not. NaN fails the comparison and also passes through unmoved.
    return std::fabs(argument) <= 700.0 && e != 0.0 ? moved(e, units) : e;
}

// A product of a float and a decay, divided by a float, that lands within
// three units of the double's last place of a point half-way between two
// floats: the estimate's error decides on which side it falls, so only the
// extended form can say.
struct HalfWayProduct {
    float factor;
    // Only the cost is kept, not the decay, so a product is near half-way only with the beta and
    // divisor it was searched for.
    float cost;
};

// A double has 52 fraction bits and a float 23, so rounding to a normal float drops 29 bits. The
// result is the signed distance of those bits from the midpoint: negative rounds down, positive
// rounds up, 0 is a tie. It says nothing useful where the float would be subnormal, since more
// bits are dropped there.
std::int64_t fromHalfWay(double p) {
    const auto dropped =
        static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(p) & exact::droppedMask);
    return dropped - static_cast<std::int64_t>(exact::halfWay);
}

// Whether some estimate within decayUlps puts the product on the other side
// of half-way and more than `window` units from it.
bool crossesBeyond(const HalfWayProduct& h, float beta, float divisor, std::int64_t window) {
    const double e = exact::decay(beta, h.cost);
    const double exactSide = static_cast<double>(
        fromHalfWay(static_cast<double>(h.factor) * e / static_cast<double>(divisor)));
    for (int units = -bk::decayUlps; units <= bk::decayUlps; ++units) {
        const std::int64_t d = fromHalfWay(static_cast<double>(h.factor) * moved(e, units) /
                                           static_cast<double>(divisor));
        // The product of the two distances is negative only if they lie on opposite sides. With a
        // window of 2, an exact distance of -1 and a moved one of 3 count, while a moved one of 2
        // does not. If the exact product is itself at distance 0, nothing counts as crossing.
        if (static_cast<double>(d) * exactSide < 0.0 && (d > window || d < -window))
            return true;
    }
    return false;
}

// With `far`, only products that an estimate can move across half-way by
// more than the cost chains' window: the factor times the decay's mantissa
// just below 2, so that a unit of the decay moves the product by almost two
// of its own.
std::vector<HalfWayProduct> halfWayProducts(float beta, float divisor, std::size_t wanted,
                                            bool far) {
    // Draws costs until enough products are found, taking the first suitable factor for each cost.
    // The loop has no other way out, so the arguments must describe products that exist.
    std::vector<HalfWayProduct> found;
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> cost(0.5f, 40.0f);
    while (found.size() < wanted) {
        const float c = cost(rng);
        const double e = exact::decay(beta, c);
        int exponent = 0;
        // frexp gives a mantissa from 0.5 up to 1; doubling it gives the usual form from 1 up to
        // 2.
        const double mantissa = 2.0 * std::frexp(e, &exponent);
        if (far && mantissa > 1.15)
            continue;
        // While the product's mantissa stays below 2, a unit of the decay moves the product by as
        // many units as the factor's size. For a decay mantissa of 1.1 the factors run from about
        // 1.55 to 1.82, so three units of error move the product by about five. Larger decay
        // mantissas would force smaller factors, hence the limit of 1.15.
        const float first = far ? static_cast<float>(1.7 / mantissa) : 1.0f;
        const float last = far ? static_cast<float>(2.0 / mantissa) : 2.0f;
        const auto end = std::bit_cast<std::uint32_t>(last);
        // Adding 1 to the pattern of a positive float gives the next float, so the scan misses no
        // factor. From 1 to 2 there are 2^23 of them, against 2^29 patterns of dropped bits of
        // which seven are accepted, so many costs yield nothing and another is drawn.
        for (auto bits = std::bit_cast<std::uint32_t>(first); bits < end; ++bits) {
            const float f = std::bit_cast<float>(bits);
            const std::int64_t d =
                fromHalfWay(static_cast<double>(f) * e / static_cast<double>(divisor));
            if (d >= -3 && d <= 3 &&
                (!far || crossesBeyond({f, c}, beta, divisor,
                                       static_cast<std::int64_t>(bk::chainWindow)))) {
                found.push_back({f, c});
                break;
            }
        }
    }
    return found;
}

// The products near half-way that estimates can move furthest, at beta 0.11.
constexpr float farBeta = 0.11f;
const std::vector<HalfWayProduct>& farProducts() {
    // The search is long, so its result is kept in a static and serves the runs for both
    // instruction sets.
    static const std::vector<HalfWayProduct> found = halfWayProducts(farBeta, 1.0f, 3, true);
    return found;
}

// Unguarded double with a perturbed decay gets some of them wrong.
bool defeatsPlainDouble(const std::vector<HalfWayProduct>& cases, float beta) {
    for (const HalfWayProduct& h : cases)
        for (int units = -bk::decayUlps; units <= bk::decayUlps; ++units) {
            const double e = moved(exact::decay(beta, h.cost), units);
            // Starting the step from 0 leaves the product alone to be rounded. One case with one
            // offset that differs is enough for true; it does not mean that each case does.
            if (static_cast<float>(static_cast<double>(h.factor) * e) !=
                bk::denominatorStep(0.0f, h.factor, beta, h.cost))
                return true;
        }
    return false;
}

// Each row of costs must be as long as Dj, and there may be no more than maxOrigins rows, because
// the check below fills fixed arrays of that size.
struct DenominatorCase {
    std::vector<float> Dj;
    std::vector<std::vector<float>> costs; // per origin
};

// The kernel receives decays with an error of up to `perturbation` units, the reference the exact
// ones. They can agree only if the kernel allows for the error wherever it could change a
// rounding.
void expectDenominatorsExactly(const DenominatorCase& c, float beta, int perturbation,
                               std::mt19937& rng, const char* what) {
    const std::size_t m = c.Dj.size(), origins = c.costs.size();
    std::vector<std::vector<double>> estimates(origins, std::vector<double>(m));
    std::uniform_int_distribution<int> units(-perturbation, perturbation);
    bk::Origins o;
    o.count = origins;
    for (std::size_t r = 0; r < origins; ++r) {
        for (std::size_t k = 0; k < m; ++k)
            estimates[r][k] = estimateLike(beta, c.costs[r][k], units(rng));
        // Origins holds plain pointers into `estimates` and the case. Both are at full size before
        // the addresses are taken and outlive the call.
        o.estimates[r] = estimates[r].data();
        o.costs[r] = c.costs[r].data();
    }
    float den[bk::maxOrigins];
    std::fill(den, den + bk::maxOrigins, -1.0f);
    bk::denominators(den, o, c.Dj.data(), m, beta);
    for (std::size_t r = 0; r < origins; ++r) {
        // Float addition depends on order, so the reference adds from k = 0 upwards and the kernel
        // must match that order's result. With no terms it stays 0, and the kernel must still
        // replace the -1 with it.
        float want = 0.0f;
        for (std::size_t k = 0; k < m; ++k)
            want = bk::denominatorStep(want, c.Dj[k], beta, c.costs[r][k]);
        // A failed ASSERT leaves only this helper; the caller's loops go on to the next case.
        ASSERT_EQ(bitsOf(den[r]), bitsOf(want)) << what << ": origin " << r << " of " << origins;
    }
    for (std::size_t r = origins; r < bk::maxOrigins; ++r)
        EXPECT_EQ(den[r], -1.0f) << "origin past the end written";
}

TEST_P(BetaKernel, DenominatorsAllowForTheEstimates) {
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // Beta 0 makes each decay 1, -0.3 makes decays grow up to e^18 at cost 60, and 1.5 shrinks
    // them down to e^-90.
    for (float beta : {0.08f, 0.0f, 1.5f, -0.3f})
        for (std::size_t origins : {1u, 5u, 16u})
            for (std::size_t m : {0u, 1u, 7u, 300u}) {
                DenominatorCase c;
                for (std::size_t k = 0; k < m; ++k)
                    c.Dj.push_back(u(rng) < 0.2f ? 0.0f : std::round(u(rng) * 5000.0f));
                c.costs.assign(origins, std::vector<float>(m));
                for (auto& row : c.costs)
                    for (float& x : row)
                        x = u(rng) * 60.0f;
                expectDenominatorsExactly(c, beta, bk::decayUlps, rng, "random");
            }
}

TEST_P(BetaKernel, DenominatorsOutsideTheNormalRange) {
    std::mt19937 rng(13);
    const float inf = std::numeric_limits<float>::infinity();
    const float least = std::numeric_limits<float>::denorm_min();
    struct Case {
        float beta, cost, dj;
    };
    // Beta times cost decides whether the estimates are moved: 690 in the first row is inside the
    // limit of 700, so they are, while 750 in the next two is outside, so they stay exact.
    const Case cases[] = {
        {10.0f, 69.0f, 1e-20f}, // terms far below the smallest normal float
        {10.0f, 75.0f, 3e38f},  // decays below the estimates' range
        {-10.0f, 75.0f, 1.0f},  // decays that overflow
        {-10.0f, 8.0f, 3e38f},  // sums past the largest float
        {0.5f, 1.0f, least},    // subnormal totals
        {0.5f, inf, 1.0f},      // an infinite cost
    };
    for (const Case& cs : cases)
        for (std::size_t m : {1u, 6u}) {
            DenominatorCase c{std::vector<float>(m, cs.dj),
                              std::vector<std::vector<float>>(3, std::vector<float>(m, cs.cost))};
            // The second origin now starts with a decay of 1 while its neighbours keep the extreme
            // one, so origins handled together need different treatment at the same step.
            c.costs[1][0] = 0.0f;
            expectDenominatorsExactly(c, cs.beta, bk::decayUlps, rng, "range");
        }
}

TEST_P(BetaKernel, DenominatorsFallBackAtHalfWay) {
    const float beta = farBeta;
    const std::vector<HalfWayProduct>& cases = farProducts();
    // Without this check the test could pass on products that never need the fallback.
    ASSERT_TRUE(defeatsPlainDouble(cases, beta));
    // Sixteen origins with the same terms: zeros (Dj 0), the half-way
    // product, then small ordinary terms; each origin's estimate of the
    // half-way decay is moved by another number of units.
    const std::size_t m = 40;
    for (const HalfWayProduct& h : cases)
        for (std::size_t step : {0u, 5u, 33u}) {
            // Zero Dj before the chosen step keeps the sum at 0 until the half-way product
            // arrives, so its rounding depends on that product alone.
            std::vector<float> Dj(m, 0.0f), costs(m, 10.0f);
            Dj[step] = h.factor;
            costs[step] = h.cost;
            // Terms after the half-way one must still be added to the corrected sum. For step 33
            // they sit at 34 and 37.
            for (std::size_t k = step + 1; k < m; k += 3)
                Dj[k] = 1e-9f * static_cast<float>(k);
            float want = 0.0f;
            for (std::size_t k = 0; k < m; ++k)
                want = bk::denominatorStep(want, Dj[k], beta, costs[k]);
            std::vector<std::vector<double>> estimates(bk::maxOrigins);
            bk::Origins o;
            o.count = bk::maxOrigins;
            for (std::size_t r = 0; r < bk::maxOrigins; ++r) {
                for (std::size_t k = 0; k < m; ++k)
                    estimates[r].push_back(exact::decay(beta, costs[k]));
                // If decayUlps were 2, origins 0 to 4 would get -2 to 2 and origin 5 would begin
                // again at -2. The remainder is made an int first, because an unsigned subtraction
                // would wrap below zero.
                const int units = static_cast<int>(r % (2 * bk::decayUlps + 1)) - bk::decayUlps;
                estimates[r][step] = moved(estimates[r][step], units);
                // Taken only after the row is filled, since push_back may move its storage.
                o.estimates[r] = estimates[r].data();
                o.costs[r] = costs.data();
            }
            float den[bk::maxOrigins];
            bk::denominators(den, o, Dj.data(), m, beta);
            for (std::size_t r = 0; r < bk::maxOrigins; ++r)
                ASSERT_EQ(bitsOf(den[r]), bitsOf(want)) << "step " << step << ", origin " << r;
        }
}

// One origin's row: Dj and costs are of equal length, while Oi and den are shared by all elements.
struct FlowCase {
    std::vector<float> Dj, costs;
    float Oi, den;
};

void expectFlowsExactly(const FlowCase& c, float beta, int perturbation, std::mt19937& rng,
                        const char* what) {
    const std::size_t m = c.Dj.size();
    std::uniform_int_distribution<int> units(-perturbation, perturbation);
    std::vector<double> estimates(m);
    for (std::size_t j = 0; j < m; ++j)
        estimates[j] = estimateLike(beta, c.costs[j], units(rng));
    // Three spare elements are just what a store of four floats would overrun when one element is
    // left.
    std::vector<float> flows(m + 3, -7.0f);
    bk::flowRow(flows.data(), c.Dj.data(), c.Oi, estimates.data(), c.costs.data(), beta, c.den, m);
    for (std::size_t j = 0; j < m; ++j)
        ASSERT_EQ(bitsOf(flows[j]), bitsOf(bk::flowExactly(c.Dj[j], c.Oi, beta, c.costs[j], c.den)))
            << what << ": element " << j << " of " << m;
    for (std::size_t j = m; j < m + 3; ++j)
        EXPECT_EQ(flows[j], -7.0f) << "element past the end written";
}

TEST_P(BetaKernel, FlowsAllowForTheEstimates) {
    std::mt19937 rng(15);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (std::size_t m : {0u, 1u, 3u, 4u, 9u, 500u}) {
        FlowCase c{{}, {}, 4321.0f, 987.5f};
        for (std::size_t j = 0; j < m; ++j) {
            c.Dj.push_back(j % 5 == 0 ? 0.0f : std::round(std::fabs(u(rng)) * 3000.0f));
            c.costs.push_back(std::fabs(u(rng)) * 60.0f);
        }
        expectFlowsExactly(c, 0.07f, bk::decayUlps, rng, "random");
        // Any signs.
        for (float& d : c.Dj)
            d *= u(rng);
        // Multiplying by a negative number has also turned some of the zero Dj into -0, so the
        // comparison by bits now checks the sign of zero flows too.
        c.Oi = -c.Oi;
        expectFlowsExactly(c, -0.4f, bk::decayUlps, rng, "signs");
    }
}

TEST_P(BetaKernel, FlowsOnSpecialValues) {
    std::mt19937 rng(16);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Nine elements make two groups of four and a tail of one. Dj 0 meets an infinite cost: its
    // decay is 0 at beta 10, infinite at -10, which gives 0 times infinity, and at beta 0 the
    // argument itself is NaN. NaN flows must match in their bits as well.
    const std::vector<float> Dj = {1.0f, 0.0f, 2.5f, 3e38f, 1e-30f, nan, inf, 7.0f, 1e-45f};
    const std::vector<float> costs = {0.5f, inf, 80.0f, 1.0f, 75.0f, 2.0f, 0.0f, nan, 3.0f};
    for (float beta : {10.0f, -10.0f, 0.0f})
        for (float den : {1e-9f, 0.0f, inf, nan, 3e38f, 1e-45f, -2.0f})
            for (float Oi : {1.0f, 0.0f, 3e38f, -1e-30f})
                expectFlowsExactly(FlowCase{Dj, costs, Oi, den}, beta, bk::decayUlps, rng,
                                   "special");
}

// The flows of a row with every estimate moved by `units`.
void expectFlowsWithEstimatesMoved(const FlowCase& c, float beta, int units) {
    // All estimates move the same way by the same amount, so each element meets both extremes
    // instead of depending on a random draw.
    const std::size_t m = c.Dj.size();
    std::vector<double> estimates(m);
    for (std::size_t j = 0; j < m; ++j)
        estimates[j] = estimateLike(beta, c.costs[j], units);
    std::vector<float> flows(m);
    bk::flowRow(flows.data(), c.Dj.data(), c.Oi, estimates.data(), c.costs.data(), beta, c.den, m);
    for (std::size_t j = 0; j < m; ++j)
        ASSERT_EQ(bitsOf(flows[j]), bitsOf(bk::flowExactly(c.Dj[j], c.Oi, beta, c.costs[j], c.den)))
            << "element " << j << ", estimates moved by " << units;
}

TEST_P(BetaKernel, FlowsFallBackAtHalfWay) {
    // (Oi * Dj * e) / den near half-way, with Oi = 1: through the reciprocal
    // of 3, and with den = 1 where an estimate moves the flow the most.
    static const std::vector<HalfWayProduct> thirds = halfWayProducts(0.07f, 3.0f, 4, false);
    static const std::vector<HalfWayProduct> far = halfWayProducts(0.11f, 1.0f, 3, true);
    const std::pair<float, const std::vector<HalfWayProduct>*> sets[] = {{0.07f, &thirds},
                                                                         {0.11f, &far}};
    for (const auto& [beta, cases] : sets) {
        // The set is recognised by its address. The divisor must be the one its products were
        // searched with, or they would no longer lie near half-way.
        const float den = cases == &thirds ? 3.0f : 1.0f;
        FlowCase c{{}, {}, 1.0f, den};
        for (const HalfWayProduct& h : *cases) {
            // At each position of a vector of four, and in the tail.
            for (int n = 0; n < 5; ++n) {
                c.Dj.push_back(h.factor);
                c.costs.push_back(h.cost);
            }
            // This ordinary element makes each group six long, so the next product's copies start
            // two places further on in a vector of four. Three products give 18 elements, the last
            // two past the last whole vector.
            c.Dj.push_back(17.0f);
            c.costs.push_back(3.0f);
        }
        // Counts the flows that plain double gets wrong at the two extreme offsets. At least one
        // is required, so that the comparison below exercises more than easy cases.
        std::size_t plainWrong = 0;
        for (std::size_t j = 0; j < c.Dj.size(); ++j)
            for (int units : {-bk::decayUlps, bk::decayUlps}) {
                const double q = static_cast<double>(c.Dj[j]) *
                                 moved(exact::decay(beta, c.costs[j]), units) /
                                 static_cast<double>(den);
                plainWrong +=
                    static_cast<float>(q) != bk::flowExactly(c.Dj[j], 1.0f, beta, c.costs[j], den);
            }
        ASSERT_GT(plainWrong, 0u) << "the cases must defeat plain double";
        for (int units = -bk::decayUlps; units <= bk::decayUlps; ++units)
            expectFlowsWithEstimatesMoved(c, beta, units);
    }
}

struct CostRow {
    std::vector<float> flows, costs;
};

// The reference for both sums. An empty row returns the start unchanged, and costs must be at
// least as long as flows.
float sumStepByStep(float start, const CostRow& r) {
    for (std::size_t j = 0; j < r.flows.size(); ++j)
        start = bk::costStep(start, r.flows[j], r.costs[j]);
    return start;
}

// Rows of ordinary terms with double-rounding terms at the given steps.
CostRow costRow(std::mt19937& rng, std::size_t m, const std::vector<std::size_t>& at, float start) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    CostRow r;
    // Follows the true running sum, because a double-rounding term is built for the exact sum it
    // is added to. A row therefore keeps its purpose only if it is later summed from the same
    // start.
    float s = start;
    for (std::size_t j = 0; j < m; ++j) {
        CostTerm t{std::round(u(rng) * 300.0f), u(rng) * 60.0f};
        // Entries of `at` alternate between the two kinds of term: for {3, 4}, step 3 gets the
        // kind that defeats a fused multiply-add and step 4 the kind that defeats a sum in double.
        // At a sum of 0 the ordinary term stays.
        if (const auto hit = std::find(at.begin(), at.end(), j); hit != at.end() && s != 0.0f)
            t = doubleRoundingTerm(s, (hit - at.begin()) % 2 == 1);
        r.flows.push_back(t.flow);
        r.costs.push_back(t.cost);
        s = bk::costStep(s, t.flow, t.cost);
    }
    return r;
}

TEST_P(BetaKernel, CostSumsFallBackAtHalfWay) {
    for (float s : {1000.0f, 1000.0001f, 3.5e7f}) {
        const CostTerm t = doubleRoundingTerm(s);
        // costStep agrees with neither shortcut on these terms, so a kernel using a fused
        // multiply-add or plain double without a fallback would fail below.
        ASSERT_NE(std::fmaf(t.flow, t.cost, s), bk::costStep(s, t.flow, t.cost))
            << "the term must defeat a single rounding at " << s;
        const CostTerm w = doubleRoundingTerm(s, true);
        const double inDouble =
            static_cast<double>(s) + static_cast<double>(w.flow) * static_cast<double>(w.cost);
        ASSERT_NE(static_cast<float>(inDouble), bk::costStep(s, w.flow, w.cost))
            << "the term must defeat a sum in double at " << s;
    }
    std::mt19937 rng(18);
    // Positions at the start, around the blocks' edges and in the tails.
    const std::vector<std::vector<std::size_t>> positions = {
        {1}, {3, 4}, {126, 127, 128, 129}, {255, 256}, {299}, {130, 131, 132, 133, 134}, {2, 7}};
    // Positions past the end of a row are never reached: with 5 terms, {2, 7} places only step 2,
    // and {299} leaves an ordinary row.
    for (std::size_t m : {300u, 257u, 5u})
        for (const auto& at : positions) {
            const CostRow fixture = costRow(rng, m, at, 5.0f);
            const CostRow ordinary = costRow(rng, m, {}, 0.0f);
            // The kernel takes one array of costs for both sums, so the ordinary flows are paired
            // with the fixture's costs.
            const CostRow other{ordinary.flows, fixture.costs};
            const std::string where =
                std::to_string(m) + " terms, first at " + std::to_string(at[0]);
            // The first value is the observed sum, the second the modelled one. The modelled sum
            // starts at 5, as the fixture's terms were built from 5.
            bk::CostSums alone{0.0f, 5.0f};
            bk::addRowCosts(alone, nullptr, fixture.flows.data(), fixture.costs.data(), m);
            ASSERT_EQ(bitsOf(alone.modelled), bitsOf(sumStepByStep(5.0f, fixture))) << where;
            // Only the observed sum meets half-way terms here, and only the modelled one further
            // down, so falling back for one sum must leave the other right.
            bk::CostSums observedAtHalfWay{5.0f, 0.0f};
            bk::addRowCosts(observedAtHalfWay, fixture.flows.data(), other.flows.data(),
                            fixture.costs.data(), m);
            ASSERT_EQ(bitsOf(observedAtHalfWay.observed), bitsOf(sumStepByStep(5.0f, fixture)))
                << where;
            ASSERT_EQ(bitsOf(observedAtHalfWay.modelled), bitsOf(sumStepByStep(0.0f, other)))
                << where;
            bk::CostSums modelledAtHalfWay{0.0f, 5.0f};
            bk::addRowCosts(modelledAtHalfWay, other.flows.data(), fixture.flows.data(),
                            fixture.costs.data(), m);
            ASSERT_EQ(bitsOf(modelledAtHalfWay.modelled), bitsOf(sumStepByStep(5.0f, fixture)))
                << where;
            ASSERT_EQ(bitsOf(modelledAtHalfWay.observed), bitsOf(sumStepByStep(0.0f, other)))
                << where;
        }
}

// Between subnormal floats the half-way points lie far above the double's
// dropped bits: 2^-127 + 2^-150 (1 + d 2^-47) lies just above half-way. With
// d below 32 the extended sum drops d and rounds to even, 2^-127, while a
// single rounding gives 2^-127 + 2^-149; with d near 2^12 the extended sum
// keeps it and rounds up, while double drops it and rounds to even. Only the
// range test sees either.
TEST_P(BetaKernel, CostSumsBetweenSubnormalsFallBack) {
    const float start = std::ldexp(1.0f, -127);
    for (const auto& [lowest, highest] : {std::pair{1, 32}, std::pair{1 << 11, 1 << 13}}) {
        // The factors multiply to 2^47 + d with d in the given range, and 2^47 times 2^-197 is the
        // 2^-150 needed. The first range defeats a single rounding, the second a sum in double, so
        // the assertion below asks for either.
        const auto [f1, f2] = factorsNear(true, static_cast<std::uint64_t>(lowest),
                                          static_cast<std::uint64_t>(highest));
        // f1 2^-98 * f2 2^-99 = 2^-150 + d 2^-197, both normal floats.
        const float flow = std::ldexp(static_cast<float>(f1), -98);
        const float cost = std::ldexp(static_cast<float>(f2), -99);
        const float exactSum = bk::costStep(start, flow, cost);
        const double plain =
            static_cast<double>(start) + static_cast<double>(flow) * static_cast<double>(cost);
        ASSERT_TRUE(std::fmaf(flow, cost, start) != exactSum ||
                    static_cast<float>(plain) != exactSum)
            << "the term must defeat a single or a double rounding";
        for (std::size_t m : {1u, 4u, 130u, 300u}) {
            // Zero flows elsewhere leave the sum at its start until the term at m / 2, which is
            // step 0, 2, 65 or 150.
            CostRow r{std::vector<float>(m, 0.0f), std::vector<float>(m, 1.0f)};
            r.flows[m / 2] = flow;
            r.costs[m / 2] = cost;
            bk::CostSums sums{start, start};
            bk::addRowCosts(sums, r.flows.data(), r.flows.data(), r.costs.data(), m);
            EXPECT_EQ(bitsOf(sums.modelled), bitsOf(sumStepByStep(start, r))) << m;
            EXPECT_EQ(bitsOf(sums.observed), bitsOf(sumStepByStep(start, r))) << m;
        }
    }
}

TEST_P(BetaKernel, CostSumsOnSpecialValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float least = std::numeric_limits<float>::denorm_min();
    std::mt19937 rng(20);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const std::vector<std::pair<const char*, std::vector<float>>> specials = {
        {"cancelling", {5.0f, -5.0f, 1e-3f, -1e-3f, 3.0f, -3.0000002f}},
        {"subnormal", {least, 3.0f * least, -least, 1e-40f}},
        {"huge", {3e38f, 3e38f, -3e38f}},
        {"infinite", {inf, 1.0f, -inf}},
        {"NaN", {1.0f, nan, 2.0f}},
    };
    for (const auto& [name, values] : specials)
        for (std::size_t m : {3u, 140u}) {
            CostRow r;
            for (std::size_t j = 0; j < m; ++j) {
                // Special flows fall at steps 4, 13, 22 and so on, special costs at 2, 15, 28 and
                // so on. Three terms therefore see one special cost only, while among 140 terms
                // step 67 has both factors special.
                r.flows.push_back(j % 9 == 4 ? values[j % values.size()] : u(rng) * 10.0f);
                r.costs.push_back(j % 13 == 2 ? values[(j + 1) % values.size()] : u(rng) * 5.0f);
            }
            bk::CostSums sums;
            // The costs also serve as observed flows, so the observed sum is one of squares and
            // cannot cancel, while the modelled one can.
            bk::addRowCosts(sums, r.costs.data(), r.flows.data(), r.costs.data(), m);
            EXPECT_EQ(bitsOf(sums.modelled), bitsOf(sumStepByStep(0.0f, r))) << name << ", " << m;
            EXPECT_EQ(bitsOf(sums.observed), bitsOf(sumStepByStep(0.0f, CostRow{r.costs, r.costs})))
                << name << ", " << m;
        }
}

// GoogleTest needs a different name for each parameter, so a third instruction set would need its
// own label here.
std::string isaName(const ::testing::TestParamInfo<Isa>& info) {
    return info.param == Isa::portable ? "portable" : "vector";
}

INSTANTIATE_TEST_SUITE_P(Units, BetaKernel, ::testing::Values(Isa::portable, Isa::avx2), isaName);

} // namespace

} // namespace ombrive
