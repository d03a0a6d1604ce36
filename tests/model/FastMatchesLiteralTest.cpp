#include "model/BetaCosts.h"
#include "model/BetaKernels.h"
#include "model/ExactKernels.h"
#include "model/ModelOperations.h"
#include "model/ModelThreads.h"
#include "tests/support/CostTerms.h"
#include "tests/support/LiteralModel.h"
#include "tests/support/PinnedKernels.h"
#include "tests/support/SyntheticArea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace ombrive {

namespace {

using Group = SectorLayout::Group;

// Where two states differ, or "" when every matrix and beta are bit-identical.
std::string firstDifference(const ModelState& a, const ModelState& b) {
    // A matrix left out of this table is not compared by any test that relies on firstDifference,
    // so a new matrix of ModelState needs a row here.
    const std::pair<const char*, const matrix ModelState::*> all[] = {
        {"E", &ModelState::E},       {"Esim", &ModelState::Esim}, {"Gamma", &ModelState::Gamma},
        {"C", &ModelState::C},       {"P", &ModelState::P},       {"PijR", &ModelState::PijR},
        {"Psim", &ModelState::Psim}, {"D", &ModelState::D},       {"T", &ModelState::T},
        {"W", &ModelState::W},       {"Cij", &ModelState::Cij},   {"Oi", &ModelState::Oi},
        {"Dj", &ModelState::Dj},     {"Fij", &ModelState::Fij},   {"Delta", &ModelState::Delta},
        {"Tfr", &ModelState::Tfr},   {"Pij", &ModelState::Pij}};
    for (const auto& [name, member] : all) {
        const matrix& x = a.*member;
        const matrix& y = b.*member;
        for (std::int32_t k = 0; k < x.layers(); ++k) {
            // Bytes are compared rather than values, so equal NaNs match and 0 differs from -0.
            // The sizes come from x alone, so both states must have been built from the same
            // counts.
            if (std::memcmp(x.layerData(k), y.layerData(k), x.layerSize() * sizeof(float)) == 0)
                continue;
            for (std::int32_t i = 0; i < x.rows(); ++i)
                for (std::int32_t j = 0; j < x.cols(); ++j)
                    if (std::memcmp(&x.element(i, j, k), &y.element(i, j, k), sizeof(float))) {
                        // Nine significant digits are enough to tell any two different finite
                        // floats apart in the message.
                        std::ostringstream where;
                        where.precision(9);
                        where << name << "(" << i << ", " << j << ", " << k
                              << "): " << x.element(i, j, k) << " vs " << y.element(i, j, k);
                        return where.str();
                    }
        }
    }
    if (std::memcmp(&a.beta, &b.beta, sizeof(float)) != 0)
        return "beta";
    return "";
}

// A study area for the comparison: counts, values and a final touch.
struct Scenario {
    const char* name;
    AreaCounts counts;
    SyntheticValues values;
    // May be empty, in which case build leaves the synthetic state as generated.
    std::function<void(ModelState&)> touch;
};

std::unique_ptr<ModelState> build(const Scenario& sc, std::uint64_t seed) {
    // The comparisons rest on this giving the same state each time it is called with the same
    // scenario and seed.
    auto s = syntheticState(sc.counts, seed, sc.values);
    if (sc.touch)
        sc.touch(*s);
    return s;
}

SyntheticValues with(float zeroShare, float beta, float maxCost) {
    SyntheticValues v;
    v.zeroShare = zeroShare;
    v.beta = beta;
    v.maxCost = maxCost;
    return v;
}

// Writes value at up to count places of layer 0. Places may be drawn twice, so fewer elements can
// change. The C++ standard fixes the output of mt19937, and row and column are drawn in separate
// statements, so a seed picks the same places in each state. The size check keeps an empty matrix
// from causing a remainder by zero.
void scatter(matrix& m, std::uint64_t seed, int count, float value) {
    std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
    for (int n = 0; n < count && m.layerSize() > 0; ++n) {
        const auto i = static_cast<std::int32_t>(rng() % static_cast<unsigned>(m.rows()));
        const auto j = static_cast<std::int32_t>(rng() % static_cast<unsigned>(m.cols()));
        m.element(i, j, 0) = value;
    }
}

// Observed flows and costs at four places of the observed total cost's
// running sum where its extended form parts from a single rounding or from
// a sum in double, the last ones at the end, where later terms cannot make
// them meet again.
void observedCostAtHalfWay(ModelState& s) {
    const std::size_t all = s.Fij.layerSize();
    const auto m = static_cast<std::size_t>(s.Fij.cols());
    float* F = s.Fij.layerData(0);
    float* C = s.Cij.layerData(0);
    float sum = 0.0f;
    std::size_t done = 0;
    // The places must ascend, because the sum is only carried forward. For a square matrix with m
    // = 30 they are 45, 869, 898 and 899. Each new term is written before the sum moves on, so the
    // next stretch starts by adding it. The last two places are neighbours, so they get different
    // parities and thus both settings of doubleRoundingTerm's flag.
    for (std::size_t at : {m + m / 2, all - m - 1, all - 2, all - 1}) {
        for (; done < at; ++done)
            sum = betakernels::costStep(sum, F[done], C[done]);
        const CostTerm t = doubleRoundingTerm(sum, at % 2 == 1);
        F[at] = t.flow;
        C[at] = t.cost;
    }
}

// The decay is exp(-beta * cost). At a cost of 60, beta 20 gives exp(-1200), which is 0 in double;
// beta -15 gives exp(900), which is infinite; and beta 1.5 gives exp(-90), about 8e-40, below the
// smallest normal float. An entry's position also sets its seed in expectSame, so inserting one in
// the middle changes the data of those after it.
const Scenario scenarios[] = {
    {"regional", regionalCounts(30, 16), SyntheticValues{}, nullptr},
    {"manyBlocks", regionalCounts(150, 12), SyntheticValues{}, nullptr},
    {"noUnits", {12, 2, 1, 0, 0, 2, 1, 2, 3}, SyntheticValues{}, nullptr},
    {"noOccup", {10, 2, 1, 1, 1, 1, 1, 1, 0}, SyntheticValues{}, nullptr},
    {"noEnelOnePorto", {9, 1, 1, 0, 1, 1, 0, 1, 2}, SyntheticValues{}, nullptr},
    {"oneZoneOneSector", {1, 1, 0, 0, 0, 0, 0, 0, 1}, SyntheticValues{}, nullptr},
    {"mostlyZeros", regionalCounts(25, 14), with(0.7f, 0.08f, 60.0f), nullptr},
    {"decayUnderflows", regionalCounts(25, 14), with(0.15f, 20.0f, 60.0f), nullptr},
    {"tinyProbabilities", regionalCounts(25, 14), with(0.15f, 1.5f, 60.0f), nullptr},
    {"decayOverflows", regionalCounts(20, 12), with(0.15f, -15.0f, 60.0f), nullptr},
    {"decayBeyondItsRange", regionalCounts(40, 12), with(0.15f, -12.0f, 95.0f), nullptr},
    {"decayBelowItsRange", regionalCounts(40, 12), with(0.15f, 12.0f, 95.0f), nullptr},
    {"observedCostAtHalfWay", regionalCounts(30, 12), SyntheticValues{}, observedCostAtHalfWay},
    {"negativeInputs", regionalCounts(20, 12), SyntheticValues{},
     [](ModelState& s) {
         scatter(s.E, 1, 5, -40.0f);
         scatter(s.W, 2, 3, -0.5f);
         scatter(s.Gamma, 3, 4, -0.01f);
         scatter(s.Delta, 4, 2, -0.2f);
         scatter(s.Fij, 5, 6, -3.0f);
     }},
    {"nonFiniteInputs", regionalCounts(20, 12), SyntheticValues{},
     [](ModelState& s) {
         // Infinities and a NaN spread into the results, where == would fail even for identical
         // NaNs; only the bitwise comparison can accept them.
         s.W.element(3, 2, 0) = std::numeric_limits<float>::infinity();
         s.Cij.element(4, 5, 0) = std::numeric_limits<float>::quiet_NaN();
         s.E.element(1, 0, 0) = std::numeric_limits<float>::infinity();
     }},
    {"hugeActivities", regionalCounts(20, 12), SyntheticValues{},
     [](ModelState& s) {
         // Two such activities add up to 6e38, beyond the largest float of about 3.4e38 but well
         // within double, so the result depends on where a sum is narrowed.
         scatter(s.E, 6, 8, 3.0e38f);
         scatter(s.P, 7, 4, 2.0e38f);
     }},
};

// One test instance: an index into scenarios, which also serves for the name and the seed, and the
// instruction set to run it with.
struct Run {
    std::size_t scenario;
    exact::Isa isa;
};

// Each comparison runs the program's operations at each of these counts.
constexpr int threadCounts[] = {1, 2, 3, 8};

// GoogleTest accepts only letters, digits and underscores in these names, so a scenario's name
// must keep to them.
std::string runName(const ::testing::TestParamInfo<Run>& info) {
    return std::string(scenarios[info.param.scenario].name) + "_" + exact::isaName(info.param.isa);
}

class FastMatchesLiteral : public ::testing::TestWithParam<Run> {
  protected:
    void SetUp() override {
        if (!pinKernels(GetParam().isa))
            GTEST_SKIP() << "this CPU lacks the instruction set";
    }
    void TearDown() override { unpinKernels(); }
    const Scenario& scenario() const { return scenarios[GetParam().scenario]; }

    // Runs `reference` on a state and `fast` on identical ones, once for each
    // thread count, twice in a row, and compares everything after each round.
    void expectSame(const std::function<void(ModelState&)>& fast,
                    const std::function<void(ModelState&)>& reference) {
        // The seed depends on the scenario but not on the instruction set, so scenario 0 uses 42
        // with each of them and failures can be compared across sets.
        const std::uint64_t seed = 42 + GetParam().scenario;
        auto expected = build(scenario(), seed);
        std::vector<std::unique_ptr<ModelState>> states;
        // Each thread count keeps a state of its own, so that its second round starts from its own
        // first result.
        for (std::size_t n = 0; n < std::size(threadCounts); ++n)
            states.push_back(build(scenario(), seed));
        for (int round = 1; round <= 2; ++round) {
            // The reference must run before the fast operation: CalibrateBeta's reference stores
            // the result that its fast lambda then compares with.
            reference(*expected);
            for (std::size_t n = 0; n < states.size(); ++n) {
                setModelThreadCount(threadCounts[n]);
                fast(*states[n]);
                // A failure here leaves only expectSame, not the test that called it, so the
                // caller's remaining lines still run.
                ASSERT_EQ(firstDifference(*states[n], *expected), "")
                    << "round " << round << ", " << threadCounts[n] << " threads";
            }
        }
    }
};

TEST_P(FastMatchesLiteral, Simulate) {
    expectSame(simulate, literal::simulate);
}

TEST_P(FastMatchesLiteral, CalibrateW) {
    expectSame(calibrateW, literal::calibrateW);
}

// Two sums of the same terms, one in double, one in long double: equal to
// well within a double's rounding over the terms of a small area.
void expectSameSum(double got, double want) {
    if (!std::isfinite(want)) {
        EXPECT_EQ(std::isnan(got), std::isnan(want)) << got << " " << want;
        if (!std::isnan(want)) {
            EXPECT_EQ(got, want);
        }
        return;
    }
    EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want)));
}

TEST_P(FastMatchesLiteral, CalibrateBeta) {
    // All flows in flight at once, and a ring of as few blocks as the
    // threads allow, whose slots are taken again and again.
    for (std::size_t budget : {std::size_t{0}, std::size_t{1}}) {
        setFlowRingBudget(budget);
        BetaCalibration literalResult{};
        expectSame(
            [&](ModelState& s) {
                const BetaCalibration r = calibrateBeta(s);
                // The button's three floats to the bit; the double sums to
                // the double's precision.
                EXPECT_EQ(std::memcmp(&r, &literalResult, 3 * sizeof(float)), 0);
                expectSameSum(r.cTotAccurate, literalResult.cTotAccurate);
                expectSameSum(r.cTotCalAccurate, literalResult.cTotCalAccurate);
            },
            [&](ModelState& s) { literalResult = literal::calibrateBeta(s); });
    }
    setFlowRingBudget(0);
}

// Keeps what a pass hands it: the first rows in places of its own, which
// the pass must make them in, the others through the pass's slots; and how
// often each row came.
class RecordingSink final : public ModelledFlowSink {
  public:
    RecordingSink(std::size_t n, std::size_t m_, std::size_t placedRows)
        : m(m_), placed(placedRows), own(placedRows * m_), flows(n * m_), handed(n, 0) {}
    float* placeOf(std::size_t first, std::size_t count) override {
        return first + count <= placed ? own.data() + first * m : nullptr;
    }
    void made(std::size_t first, std::size_t count, const float* rows, bool) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (first + count <= placed && rows != own.data() + first * m)
            misplaced = true;
        std::copy(rows, rows + count * m, flows.data() + first * m);
        for (std::size_t r = first; r < first + count; ++r)
            ++handed[r];
    }
    double workPerPair() const override { return 16.0; }

    const std::size_t m, placed;
    std::vector<float> own, flows;
    std::vector<int> handed;
    bool misplaced = false;

  private:
    std::mutex mutex;
};

// The calibration's two halves as a fit calls them: the observed side once,
// then the modelled flows and their cost at other values of beta.
TEST_P(FastMatchesLiteral, BetaCostsAtOtherBetas) {
    for (float beta : {0.02f, 0.3f, -0.5f}) {
        auto expected = build(scenario(), 5);
        expected->beta = beta;
        const BetaCalibration want = literal::calibrateBeta(*expected);
        expected->beta = beta;
        matrix wantFlows(expected->Fij.rows(), expected->Fij.cols(), 1);
        literal::modelledFlows(*expected, wantFlows);
        double wantTotal = 0.0;
        for (std::size_t e = 0; e < wantFlows.layerSize(); ++e)
            wantTotal += wantFlows.layerData(0)[e];
        std::optional<double> firstTotal;
        for (int threads : threadCounts) {
            setModelThreadCount(threads);
            auto s = build(scenario(), 5);
            const float cTot =
                observedFlowTotals(s->Fij, s->Cij, s->Oi.layerData(0), s->Dj.layerData(0));
            s->beta = beta;
            ASSERT_EQ(firstDifference(*s, *expected), "") << threads << " threads";
            matrix flows(s->Fij.rows(), s->Fij.cols(), 1);
            const float cTotCal = modelledFlowCost(s->Cij, beta, s->Oi.layerData(0),
                                                   s->Dj.layerData(0), flows.layerData(0));
            EXPECT_EQ(std::memcmp(&cTot, &want.cTot, sizeof(float)), 0) << threads << " threads";
            EXPECT_EQ(std::memcmp(&cTotCal, &want.cTotCal, sizeof(float)), 0)
                << threads << " threads";
            EXPECT_EQ(std::memcmp(flows.layerData(0), wantFlows.layerData(0),
                                  flows.layerSize() * sizeof(float)),
                      0)
                << threads << " threads";
            // Summed as they are made, without keeping them: the same cost,
            // and a total of the flows that no thread count changes.
            double total = 0.0;
            const float unkept = modelledFlowCost(s->Cij, beta, s->Oi.layerData(0),
                                                  s->Dj.layerData(0), nullptr, nullptr, &total);
            EXPECT_EQ(std::memcmp(&unkept, &want.cTotCal, sizeof(float)), 0) << threads;
            if (std::isfinite(wantTotal))
                EXPECT_NEAR(total, wantTotal, 1e-12 * std::fabs(wantTotal)) << threads;
            else if (std::isnan(wantTotal))
                EXPECT_TRUE(std::isnan(total)) << threads;
            else
                EXPECT_EQ(total, wantTotal) << threads;
            if (!firstTotal)
                firstTotal = total;
            EXPECT_TRUE((std::isnan(total) && std::isnan(*firstTotal)) ||
                        std::memcmp(&total, &*firstTotal, sizeof total) == 0)
                << threads;
            // Both sides at once, as the report takes them.
            auto t = build(scenario(), 5);
            matrix both(t->Fij.rows(), t->Fij.cols(), 1);
            const FlowCosts costs = observedAndModelledFlowCosts(
                t->Fij, t->Cij, beta, t->Oi.layerData(0), t->Dj.layerData(0), both.layerData(0));
            EXPECT_EQ(std::memcmp(&costs.cTot, &want.cTot, sizeof(float)), 0) << threads;
            EXPECT_EQ(std::memcmp(&costs.cTotCal, &want.cTotCal, sizeof(float)), 0) << threads;
            EXPECT_EQ(std::memcmp(both.layerData(0), wantFlows.layerData(0),
                                  both.layerSize() * sizeof(float)),
                      0)
                << threads << " threads";
            // Handed to a sink as they are made, some rows in its own places
            // (up to a row within a block of the pass), each row once.
            const auto n = static_cast<std::size_t>(t->Fij.rows());
            const auto m = static_cast<std::size_t>(t->Fij.cols());
            RecordingSink sink(n, m, n / 2 + 1);
            const FlowCosts sunk = observedAndModelledFlowCosts(
                t->Fij, t->Cij, beta, t->Oi.layerData(0), t->Dj.layerData(0), sink);
            EXPECT_EQ(std::memcmp(&sunk.cTot, &want.cTot, sizeof(float)), 0) << threads;
            EXPECT_EQ(std::memcmp(&sunk.cTotCal, &want.cTotCal, sizeof(float)), 0) << threads;
            EXPECT_EQ(std::memcmp(&sunk.cTotCalAccurate, &costs.cTotCalAccurate, sizeof(double)), 0)
                << threads;
            EXPECT_EQ(std::count(sink.handed.begin(), sink.handed.end(), 1), std::ptrdiff_t(n))
                << threads << " threads";
            EXPECT_FALSE(sink.misplaced) << threads << " threads";
            EXPECT_EQ(std::memcmp(sink.flows.data(), wantFlows.layerData(0),
                                  sink.flows.size() * sizeof(float)),
                      0)
                << threads << " threads";
        }
    }
}

// Takes the threads a pass lends it once they have no rows left to make:
// holds each until the sums have ended, or throws as an allocation that
// fails would.
class IdleSink final : public ModelledFlowSink {
  public:
    explicit IdleSink(bool throwing_) : throwing(throwing_) {}
    float* placeOf(std::size_t, std::size_t) override { return nullptr; }
    void made(std::size_t, std::size_t count, const float*, bool) override { rows += count; }
    double workPerPair() const override { return 16.0; }
    void idle(const std::atomic<bool>& summed) override {
        ++lent;
        if (throwing)
            throw std::bad_alloc();
        while (!summed.load())
            std::this_thread::yield();
        ++heldToTheEnd;
    }

    const bool throwing;
    std::atomic<std::size_t> rows{0};
    std::atomic<int> lent{0}, heldToTheEnd{0};
};

// Every thread that makes rows beside the sums is lent to the sink once it
// has none left; the sums end whatever the sink does with them and come out
// the same, and an exception of the sink's reaches the caller.
TEST_P(FastMatchesLiteral, ThreadsLentToASinkComeBackWhenTheSumsEnd) {
    modelthreads::setWorkPerThread(1.0);
    for (int threads : threadCounts) {
        setModelThreadCount(threads);
        auto s = build(scenario(), 5);
        const auto n = static_cast<std::size_t>(s->Fij.rows());
        // What the same pass gives without a sink.
        const FlowCosts want = observedAndModelledFlowCosts(
            s->Fij, s->Cij, s->beta, s->Oi.layerData(0), s->Dj.layerData(0), nullptr);
        IdleSink holding(false);
        const FlowCosts costs = observedAndModelledFlowCosts(
            s->Fij, s->Cij, s->beta, s->Oi.layerData(0), s->Dj.layerData(0), holding);
        EXPECT_EQ(std::memcmp(&costs.cTot, &want.cTot, sizeof(float)), 0) << threads;
        EXPECT_EQ(std::memcmp(&costs.cTotCal, &want.cTotCal, sizeof(float)), 0) << threads;
        EXPECT_EQ(holding.rows.load(), n) << threads;
        EXPECT_EQ(holding.lent.load() > 0, threads > 1) << threads;
        EXPECT_EQ(holding.heldToTheEnd.load(), holding.lent.load()) << threads;
        IdleSink throwing(true);
        bool threw = false;
        try {
            observedAndModelledFlowCosts(s->Fij, s->Cij, s->beta, s->Oi.layerData(0),
                                         s->Dj.layerData(0), throwing);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        EXPECT_EQ(threw, threads > 1) << threads;
        EXPECT_EQ(throwing.lent.load() > 0, threw) << threads;
    }
    setModelThreadCount(0);
    modelthreads::setWorkPerThread(0.0);
}

TEST_P(FastMatchesLiteral, EachStepOnItsOwn) {
    using Step = void (*)(ModelState&);
    const std::pair<Step, Step> steps[] = {{locateIndMot, literal::locateIndMot},
                                           {locateEnel, literal::locateEnel},
                                           {locatePorto, literal::locatePorto},
                                           {locateSimp, literal::locateSimp},
                                           {locateSimppop, literal::locateSimppop},
                                           {locateSpop, literal::locateSpop},
                                           {locatePA, literal::locatePA},
                                           {locateResidents, literal::locateResidents},
                                           {fillPij, literal::fillPij},
                                           {setNonOccupied, literal::setNonOccupied}};
    for (int threads : threadCounts) {
        setModelThreadCount(threads);
        auto a = build(scenario(), 7);
        auto b = build(scenario(), 7);
        // Both states get their Pij from the reference, so a difference in a location step cannot
        // stem from the fast fillPij, which is tested later in the list.
        literal::fillPij(*a);
        literal::fillPij(*b);
        // The steps build on each other's results in the two states; the first difference ends the
        // test before it can spread into later steps.
        for (const auto& [fast, reference] : steps) {
            fast(*a);
            reference(*b);
            ASSERT_EQ(firstDifference(*a, *b), "") << threads << " threads";
        }
    }
}

std::vector<Run> allRuns() {
    std::vector<Run> runs;
    // Sets the CPU lacks are listed too and show up as skipped: 16 scenarios with 3 sets give 48
    // runs.
    for (std::size_t n = 0; n < std::size(scenarios); ++n)
        for (exact::Isa isa : {exact::Isa::portable, exact::Isa::avx2, exact::Isa::avx512})
            runs.push_back({n, isa});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Areas, FastMatchesLiteral, ::testing::ValuesIn(allRuns()), runName);

// One target element whose double sum lands exactly half-way between two
// floats while the extended sum lies above: the fast steps must take the
// extended path there.
class FastMatchesLiteralAtHalfWay : public ::testing::TestWithParam<exact::Isa> {
  protected:
    void SetUp() override {
        if (!pinKernels(GetParam()))
            GTEST_SKIP() << "this CPU lacks the instruction set";
    }
    void TearDown() override { unpinKernels(); }
};

TEST_P(FastMatchesLiteralAtHalfWay, EmploymentSumNeedsTheExtendedForm) {
    auto make = [] {
        auto s = std::make_unique<ModelState>(syntheticStudyArea({40, 2, 0, 0, 0, 0, 0, 0, 0}));
        // Every zone's target t = 0 gets 1 from zone 0's sector 0, then
        // (1 + 2^-36) * 2^-24 from zone 1's sector 1.
        s->E.element(0, 0, 0) = 1.0f;
        s->E.element(1, 1, 0) = 1.0f + std::ldexp(1.0f, -12);
        s->Gamma.element(0, 0, 0) = 1.0f;
        // With x = 2^-12 the activity is 1 + x and this coefficient 1 - x + x^2, both exact in
        // float. Their product is 1 + x^3 = 1 + 2^-36, which neither factor could supply alone.
        s->Gamma.element(1, 0, 0) = 1.0f - std::ldexp(1.0f, -12) + std::ldexp(1.0f, -24);
        s->C.element(0, 0, 0) = 1.0f;
        s->C.element(1, 0, 0) = 1.0f;
        for (std::int32_t d = 0; d < 40; ++d) {
            s->Pij.element(0, d, 0) = 1.0f;
            // The full sum is 1 + 2^-24 + 2^-60. Double drops the 2^-60 and is left half-way
            // between 1 and 1 + 2^-23, which rounds to the even 1; a 64-bit significand keeps it,
            // so the sum rounds up.
            s->Pij.element(1, d, 0) = std::ldexp(1.0f, -24);
        }
        return s;
    };
    for (int threads : {1, 4}) {
        setModelThreadCount(threads);
        auto a = make(), b = make();
        locateIndMot(*a);
        literal::locateIndMot(*b);
        EXPECT_EQ(firstDifference(*a, *b), "");
        // Checks the value itself, so the test also fails if both versions round down to 1. Zone
        // 17 stands for all 40, since they receive the same sum.
        EXPECT_EQ(a->Esim.element(17, 0, 0), 1.0f + std::ldexp(1.0f, -23));
    }
}

INSTANTIATE_TEST_SUITE_P(Units, FastMatchesLiteralAtHalfWay,
                         ::testing::Values(exact::Isa::portable, exact::Isa::avx2,
                                           exact::Isa::avx512));

// From exact::floatLaneTerms locations on, an origin's denominators run in
// float lanes bracketed from its decays, where they all lie in the
// brackets' range. Weights of at least 4 keep every sum unchecked; with the
// steeper decay the farthest decays of the outer origins fall below the
// range, so that those origins take the double lanes beside the others.
class FastMatchesLiteralInLongSums : public ::testing::TestWithParam<exact::Isa> {
  protected:
    void SetUp() override {
        if (!pinKernels(GetParam()))
            GTEST_SKIP() << "this CPU lacks the instruction set";
    }
    void TearDown() override { unpinKernels(); }
};

TEST_P(FastMatchesLiteralInLongSums, PijOfManyLocations) {
    const std::int32_t locations = static_cast<std::int32_t>(exact::floatLaneTerms) + 80;
    auto heavyWeights = [](ModelState& s) {
        float* w = s.W.layerData(0);
        for (std::size_t n = 0; n < s.W.size(); ++n)
            w[n] = std::max(w[n], 4.0f);
    };
    const Scenario cases[] = {
        {"every origin bracketed", regionalCounts(locations, 6), SyntheticValues{}, heavyWeights},
        {"outer origins beyond the brackets", regionalCounts(locations, 6),
         with(0.15f, 1.17f, 60.0f), heavyWeights},
    };
    for (const Scenario& c : cases) {
        auto expected = build(c, 5);
        literal::fillPij(*expected);
        for (int threads : {1, 5}) {
            setModelThreadCount(threads);
            auto s = build(c, 5);
            fillPij(*s);
            ASSERT_EQ(firstDifference(*s, *expected), "")
                << c.name << ", " << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Units, FastMatchesLiteralInLongSums,
                         ::testing::Values(exact::Isa::portable, exact::Isa::avx2,
                                           exact::Isa::avx512),
                         [](const auto& unit) { return std::string(exact::isaName(unit.param)); });

} // namespace

} // namespace ombrive
