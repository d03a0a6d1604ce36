#include "model/FitDiagnostics.h"
#include "model/BetaCosts.h"
#include "model/ExactKernels.h"
#include "model/ModelOperations.h"
#include "model/ModelThreads.h"
#include "tests/support/SyntheticArea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace ombrive {

namespace {

std::unique_ptr<ModelState> area(const AreaCounts& counts) {
    return std::make_unique<ModelState>(syntheticStudyArea(counts));
}

// Returns a reference into layer 0, so it serves for setting elements as well as reading them.
float& at(matrix& m, std::int32_t i, std::int32_t j) {
    return m.element(i, j, 0);
}

// Needs two matrices of the same shape, since the sizes are taken from a. Unlike ==, it tells 0
// from -0 and accepts equal NaNs.
bool sameBits(const matrix& a, const matrix& b) {
    for (std::int32_t k = 0; k < a.layers(); ++k)
        if (std::memcmp(a.layerData(k), b.layerData(k), a.layerSize() * sizeof(float)) != 0)
            return false;
    return true;
}

// Two locations one cost apart, 40 staying and 10 crossing from each, at
// beta = 1: Oi = Dj = 50 and FijCal = 50 / (1 + e^-1) = 36.5529 staying,
// 50 e^-1 / (1 + e^-1) = 13.4471 crossing.
std::unique_ptr<ModelState> twoLocationFlows() {
    // Without units the two zones are the only locations, so the flow and cost matrices are 2 by
    // 2.
    auto s = area({2, 1, 0, 0, 0, 0, 0, 0, 0});
    at(s->Cij, 0, 1) = at(s->Cij, 1, 0) = 1.0f;
    at(s->Fij, 0, 0) = at(s->Fij, 1, 1) = 40.0f;
    at(s->Fij, 0, 1) = at(s->Fij, 1, 0) = 10.0f;
    s->beta = 1.0f;
    return s;
}

TEST(FitDiagnostics, FlowFiguresOfTwoLocations) {
    auto s = twoLocationFlows();
    const FitDiagnostics d = computeFitDiagnostics(*s);
    const double stay = 50.0 / (1.0 + std::exp(-1.0)), cross = 50.0 - stay;
    const FlowFit& f = d.flows;
    EXPECT_EQ(f.pairs, 4);
    EXPECT_EQ(d.cTot, 20.0f);
    EXPECT_NEAR(d.cTotCal, 2.0 * cross, 1e-4);
    EXPECT_DOUBLE_EQ(f.observedTotal, 100.0);
    EXPECT_NEAR(f.modelledTotal, 100.0, 1e-4);
    EXPECT_DOUBLE_EQ(f.observedMeanCost, 0.2);
    EXPECT_NEAR(f.modelledMeanCost, 2.0 * cross / 100.0, 1e-6);
    // Every pair misses by 40 - stay in one direction or the other.
    EXPECT_NEAR(f.srmse, (40.0 - stay) / 25.0, 1e-6);
    // The modelled flows are linear in the observed ones but not equal: the
    // squared correlation is 1, R^2 = 1 - SSres / SStot is not (SStot = 900
    // about the mean 25).
    EXPECT_NEAR(f.correlation2, 1.0, 1e-9);
    EXPECT_NEAR(f.r2, 1.0 - 4.0 * (40.0 - stay) * (40.0 - stay) / 900.0, 1e-9);
    EXPECT_LT(f.r2, 0.97);
    EXPECT_NEAR(f.commonPart, (stay + 10.0) / 50.0, 1e-6);
    EXPECT_EQ(f.observedPairs, 4);
    ASSERT_EQ(f.largestResiduals.size(), 4u);
    EXPECT_NEAR(std::fabs(f.largestResiduals[0].modelled - f.largestResiduals[0].observed),
                40.0 - stay, 1e-4);
    EXPECT_NEAR(f.sorensen, (2.0 * stay / (40.0 + stay) + 2.0 * 10.0 / (10.0 + cross)) / 2.0, 1e-6);
    ASSERT_EQ(f.costBands.size(), 20u);
    EXPECT_DOUBLE_EQ(f.costBands[0].from, 0.0);
    EXPECT_DOUBLE_EQ(f.costBands[0].to, 0.05);
    EXPECT_DOUBLE_EQ(f.costBands[19].to, 1.0);
    EXPECT_DOUBLE_EQ(f.costBands[0].observedShare, 0.8);
    EXPECT_DOUBLE_EQ(f.costBands[19].observedShare, 0.2);
    EXPECT_NEAR(f.costBands[0].modelledShare, stay / 50.0, 1e-6);
    EXPECT_NEAR(f.costBands[19].modelledShare, cross / 50.0, 1e-6);
    for (std::size_t b = 1; b < 19; ++b)
        EXPECT_EQ(f.costBands[b].observedShare + f.costBands[b].modelledShare, 0.0) << b;
    ASSERT_EQ(f.largestPairs.size(), 4u);
    EXPECT_EQ(f.largestPairs[0].origin, f.largestPairs[0].destination); // a staying pair first
    EXPECT_DOUBLE_EQ(f.largestPairs[0].observed, 40.0);
    EXPECT_NEAR(f.largestPairs[3].modelled, cross, 1e-4);
}

TEST(FitDiagnostics, NoFlowsGiveNoFigures) {
    auto s = area({2, 1, 0, 0, 0, 0, 0, 0, 0});
    const FitDiagnostics d = computeFitDiagnostics(*s);
    EXPECT_EQ(d.flows.observedTotal, 0.0);
    // Without flows the observed mean and total are 0, so these ratios have no value and are
    // reported as NaN, not 0.
    EXPECT_TRUE(std::isnan(d.flows.srmse));
    EXPECT_TRUE(std::isnan(d.flows.r2));
    EXPECT_TRUE(std::isnan(d.flows.sorensen));
    EXPECT_TRUE(std::isnan(d.flows.observedMeanCost));
    EXPECT_TRUE(d.flows.costBands.empty());
    EXPECT_TRUE(d.flows.largestPairs.empty());
}

// Three zones, one ind sector, one occupation. Without Gamma the model's
// activities are D; with Delta 0.5 on the ind sector, W = 1 and no costs,
// each zone houses a third of half the ind jobs: 10.
std::unique_ptr<ModelState> threeZones() {
    // Gives two activity columns, the ind sector and PA, and two resident columns, the occupation
    // and the non-occupied.
    auto s = area({3, 1, 0, 0, 0, 0, 0, 0, 1});
    const float E[3] = {10, 20, 30}, D[3] = {12, 18, 33}, P[3] = {5, 10, 20};
    for (std::int32_t i = 0; i < 3; ++i) {
        at(s->E, i, 0) = E[i], at(s->D, i, 0) = D[i];
        at(s->E, i, 1) = at(s->D, i, 1) = 5.0f; // PA: reproduced exactly
        at(s->P, i, 0) = P[i];
        at(s->T, i, 0) = 7.0f;
    }
    at(s->Delta, 0, 0) = 0.5f;
    at(s->Tfr, 0, 0) = 1.0f;
    return s;
}

TEST(FitDiagnostics, ActivitiesAndResidentsOfThreeZones) {
    auto s = threeZones();
    const FitDiagnostics d = computeFitDiagnostics(*s);
    ASSERT_EQ(d.activities.size(), 2u);
    const ColumnFit& ind = d.activities[0];
    EXPECT_EQ(ind.name, s->ECols[0]);
    EXPECT_EQ(ind.column, 0);
    EXPECT_EQ(ind.cells, 3);
    EXPECT_DOUBLE_EQ(ind.observedTotal, 60.0);
    EXPECT_DOUBLE_EQ(ind.modelledTotal, 63.0);
    EXPECT_NEAR(ind.srmse, std::sqrt(17.0 / 3.0) / 20.0, 1e-12);
    // R^2 = 1 - SSres / SStot; the squared correlation under its own name.
    EXPECT_NEAR(ind.r2, 1.0 - 17.0 / 200.0, 1e-12);
    EXPECT_NEAR(ind.correlation2, 210.0 * 210.0 / (200.0 * 234.0), 1e-12);
    EXPECT_DOUBLE_EQ(ind.maxGap, 0.2);
    EXPECT_EQ(ind.maxGapRow, 0);
    EXPECT_EQ(ind.maxGapLocation, s->ERows[0]);
    ASSERT_EQ(ind.points.size(), 3u);
    EXPECT_EQ(ind.points[2].observed, 30.0);
    EXPECT_EQ(ind.points[2].modelled, 33.0);

    const ColumnFit& pa = d.activities[1];
    EXPECT_EQ(pa.srmse, 0.0);
    EXPECT_TRUE(std::isnan(pa.r2)); // constant values have no correlation
    EXPECT_EQ(pa.maxGap, 0.0);

    ASSERT_EQ(d.residents.size(), 1u);
    const ColumnFit& r = d.residents[0];
    EXPECT_EQ(r.name, s->PCols[0]);
    EXPECT_EQ(r.cells, 3);
    EXPECT_DOUBLE_EQ(r.observedTotal, 35.0);
    EXPECT_NEAR(r.modelledTotal, 30.0, 1e-4);
    EXPECT_NEAR(r.srmse, std::sqrt(125.0 / 3.0) / (35.0 / 3.0), 1e-5);
    EXPECT_NEAR(r.maxGap, 1.0, 1e-5);
    EXPECT_EQ(r.maxGapLocation, s->PRows[0]);
}

TEST(FitDiagnostics, UnitSectorsAreMeasuredAtTheirOwnLocation) {
    auto s = syntheticState({10, 3, 2, 1, 1, 2, 1, 2, 2}, 4);
    const FitDiagnostics d = computeFitDiagnostics(*s);
    const SectorLayout& L = s->layout;
    ASSERT_EQ(d.activities.size(), static_cast<std::size_t>(L.nSect));
    for (const ColumnFit& c : d.activities) {
        // The area has one enel and one porto unit, so the first column of each group is its only
        // one. Such a column has a single cell, at the unit's location, while the others have one
        // for each zone.
        const bool unit = c.column == L.sectStart[SectorLayout::enel] ||
                          c.column == L.sectStart[SectorLayout::porto];
        EXPECT_EQ(c.cells, unit ? 1 : L.nZones) << c.column;
    }
    EXPECT_EQ(d.activities[L.sectStart[SectorLayout::porto]].points.at(0).row, L.locStart[2]);
    EXPECT_EQ(d.residents.size(), static_cast<std::size_t>(L.nOccup));
}

// Everything a state file holds, and Esim and Psim, bit for bit as before.
TEST(FitDiagnostics, LeavesTheStateAsItWas) {
    auto s = syntheticState({10, 3, 2, 1, 1, 2, 1, 2, 2}, 9);
    simulate(*s);
    at(s->P, 0, s->layout.nOccup) = 123.0f; // not T: a run would overwrite it
    // Built and altered exactly like s, to serve as the copy from before the call.
    auto before = syntheticState({10, 3, 2, 1, 1, 2, 1, 2, 2}, 9);
    simulate(*before);
    at(before->P, 0, before->layout.nOccup) = 123.0f;
    computeFitDiagnostics(*s);
    // Pij and PijR are not in this list, so the test makes no statement about them.
    for (auto m :
         {&ModelState::E, &ModelState::Gamma, &ModelState::C, &ModelState::P, &ModelState::D,
          &ModelState::T, &ModelState::W, &ModelState::Cij, &ModelState::Delta, &ModelState::Tfr,
          &ModelState::Fij, &ModelState::Oi, &ModelState::Dj, &ModelState::Esim, &ModelState::Psim})
        EXPECT_TRUE(sameBits(s.get()->*m, before.get()->*m));
    EXPECT_EQ(s->beta, before->beta);
}

TEST(FitDiagnostics, SaysWhenSimulaHasReplacedTheObservedActivities) {
    auto s = syntheticState({10, 3, 2, 1, 1, 2, 1, 2, 2}, 9);
    EXPECT_FALSE(computeFitDiagnostics(*s).observedReplaced);
    simulate(*s);
    EXPECT_TRUE(computeFitDiagnostics(*s).observedReplaced);
    // An observed base from elsewhere is what is compared, so no warning.
    auto base = syntheticState({10, 3, 2, 1, 1, 2, 1, 2, 2}, 9);
    // The base is handed over as pointers to matrices this test owns, so it has to stay alive
    // during the call.
    const FitDiagnostics d = computeFitDiagnostics(*s, {&base->E, &base->P, &base->Fij});
    EXPECT_FALSE(d.observedReplaced);
    EXPECT_TRUE(d.observedFromBase);
    // At start-up E and Esim are both 0: nothing has been replaced.
    EXPECT_FALSE(computeFitDiagnostics(*area({3, 1, 0, 0, 0, 0, 0, 0, 1})).observedReplaced);
}

TEST(FitDiagnostics, TheObservedBaseIsWhatIsCompared) {
    auto s = threeZones();
    auto base = threeZones();
    at(base->E, 2, 0) = 33.0f; // the base matches the model at zone 3
    at(base->Fij, 0, 1) = 5.0f;
    const FitDiagnostics d = computeFitDiagnostics(*s, {&base->E, &base->P, &base->Fij});
    // 10 + 20 + 33 from the base; the state's own E would give 60. Likewise the state has no flows
    // at all, so the total of 5 can only come from the base.
    EXPECT_DOUBLE_EQ(d.activities[0].observedTotal, 63.0);
    EXPECT_DOUBLE_EQ(d.flows.observedTotal, 5.0);
    EXPECT_EQ(d.flows.largestPairs.at(0).destination, 1);
}

TEST(FitDiagnostics, FijCalIsCalibBetasModelledFlows) {
    auto s = twoLocationFlows();
    matrix FijCal(2, 2, 1);
    computeFijCal(*s, FijCal);
    EXPECT_NEAR(FijCal.element(0, 0, 0), 50.0 / (1.0 + std::exp(-1.0)), 1e-4);
    EXPECT_NEAR(FijCal.element(1, 0, 0), 50.0 - 50.0 / (1.0 + std::exp(-1.0)), 1e-4);
    EXPECT_EQ(s->Oi.element(0, 0, 0), 0.0f); // nothing stored
}

TEST(FitDiagnostics, KeepsTheHistoryItIsGiven) {
    auto s = twoLocationFlows();
    PressRecord r;
    r.kind = PressKind::calibrateBeta;
    r.press = 3;
    r.change = 0.25;
    // The empty second argument means no separate base, so the state's own values count as
    // observed.
    const FitDiagnostics d = computeFitDiagnostics(*s, {}, {r});
    ASSERT_EQ(d.history.size(), 1u);
    EXPECT_EQ(d.history[0].press, 3);
}

// The flow figures the plain way, one pair after another in order: what
// the figures made of blocks on many threads must agree with.
struct PlainFlowFigures {
    double observed = 0.0, modelled = 0.0, srmse = 0.0, r2 = 0.0, correlation2 = 0.0;
    double sorensen = 0.0;
    double largestCost = 0.0;
    std::vector<std::size_t> largest; // positions, largest first, ties by position
};

PlainFlowFigures plainFlowFigures(const ModelState& s) {
    matrix FijCal(s.Fij.rows(), s.Fij.cols(), 1);
    computeFijCal(s, FijCal);
    const float *F = s.Fij.layerData(0), *M = FijCal.layerData(0), *C = s.Cij.layerData(0);
    const std::size_t pairs = s.Fij.layerSize();
    PlainFlowFigures p;
    double gap = 0.0, overlap = 0.0, flowing = 0.0;
    bool any = false;
    for (std::size_t e = 0; e < pairs; ++e) {
        p.observed += F[e], p.modelled += M[e];
        gap += (double(F[e]) - M[e]) * (double(F[e]) - M[e]);
        if (double(F[e]) + M[e] > 0.0)
            overlap += 2.0 * std::min<double>(F[e], M[e]) / (double(F[e]) + M[e]), flowing += 1;
        if (F[e] > 0.0f || M[e] > 0.0f) {
            p.largestCost = any ? std::max(p.largestCost, double(C[e])) : C[e];
            any = true;
        }
    }
    const double n = double(pairs), mo = p.observed / n, mm = p.modelled / n;
    double so = 0.0, sm = 0.0, sc = 0.0;
    std::vector<std::size_t> order;
    for (std::size_t e = 0; e < pairs; ++e) {
        so += (F[e] - mo) * (F[e] - mo), sm += (M[e] - mm) * (M[e] - mm);
        sc += (F[e] - mo) * (M[e] - mm);
        if (double(F[e]) + M[e] > 0.0)
            order.push_back(e);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return double(F[a]) + M[a] > double(F[b]) + M[b];
    });
    order.resize(std::min(order.size(), maxFlowPairs));
    p.largest = order;
    p.srmse = std::sqrt(gap / n) / mo;
    p.r2 = so > 0.0 ? 1.0 - gap / so : std::nan("");
    p.correlation2 = sc * sc / (so * sm);
    p.sorensen = overlap / flowing;
    return p;
}

struct FlowFiguresCase {
    const char* name;
    void (*prepare)(ModelState&);
};

const FlowFiguresCase flowFiguresCases[] = {
    {"SyntheticFlows", [](ModelState&) {}},
    // Every pair the same: the largest pairs are the first ones, in order.
    {"AllPairsTied",
     [](ModelState& s) {
         std::fill_n(s.Fij.layerData(0), s.Fij.layerSize(), 3.0f);
         s.beta = 0.0f;
     }},
};

// More origins than blocks, so that blocks hold several rows.
TEST(FitDiagnostics, FlowFiguresOfBlocksAgreeWithThePlainSumsOnEveryThreadCount) {
    modelthreads::setWorkPerThread(1.0);
    for (const FlowFiguresCase& c : flowFiguresCases) {
        auto s = syntheticState(regionalCounts(300, 10), 77);
        c.prepare(*s);
        const PlainFlowFigures want = plainFlowFigures(*s);
        std::vector<FlowFit> fits;
        for (int threads : {1, 2, 7}) {
            setModelThreadCount(threads);
            fits.push_back(computeFitDiagnostics(*s).flows);
        }
        setModelThreadCount(0);
        const FlowFit& f = fits[0];
        EXPECT_NEAR(f.observedTotal, want.observed, 1e-12 * want.observed) << c.name;
        EXPECT_NEAR(f.modelledTotal, want.modelled, 1e-12 * want.modelled) << c.name;
        EXPECT_NEAR(f.srmse, want.srmse, 1e-9 * want.srmse) << c.name;
        if (std::isnan(want.r2)) {
            EXPECT_TRUE(std::isnan(f.r2)) << c.name;
        } else {
            EXPECT_NEAR(f.r2, want.r2, 1e-9) << c.name;
            EXPECT_NEAR(f.correlation2, want.correlation2, 1e-9) << c.name;
        }
        EXPECT_NEAR(f.sorensen, want.sorensen, 1e-12) << c.name;
        ASSERT_EQ(f.costBands.size(), costBandCount) << c.name;
        EXPECT_EQ(f.costBands.back().to, want.largestCost) << c.name;
        ASSERT_EQ(f.largestPairs.size(), want.largest.size()) << c.name;
        const auto n = static_cast<std::size_t>(s->Fij.cols());
        for (std::size_t r = 0; r < want.largest.size(); ++r)
            ASSERT_EQ(std::size_t(f.largestPairs[r].origin) * n + f.largestPairs[r].destination,
                      want.largest[r])
                << c.name << ", rank " << r;
        // The same bits on every thread count.
        for (const FlowFit& other : fits) {
            EXPECT_EQ(std::memcmp(&other.srmse, &f.srmse, sizeof(double)), 0) << c.name;
            EXPECT_EQ(std::memcmp(&other.r2, &f.r2, sizeof(double)), 0) << c.name;
            EXPECT_EQ(std::memcmp(&other.sorensen, &f.sorensen, sizeof(double)), 0) << c.name;
            EXPECT_EQ(std::memcmp(&other.modelledTotal, &f.modelledTotal, sizeof(double)), 0);
            EXPECT_EQ(other.costBands.back().modelledShare, f.costBands.back().modelledShare);
        }
    }
    modelthreads::setWorkPerThread(0.0);
}

// Every figure of a report as bytes, in a fixed order: two reports agree
// to the bit exactly where these are equal.
class FigureBytes {
  public:
    explicit FigureBytes(const FitDiagnostics& d) {
        add(d.beta), add(d.cTot), add(d.cTotCal), add(d.cTotAccurate), add(d.cTotCalAccurate);
        add(d.floatTotalsLost), add(d.observedReplaced);
        addFlows(d.flows);
        addFlows(d.commuting);
        for (const ZoneFit& z : d.zones)
            add(z.zone), text(z.name), add(z.observedE), add(z.modelledE), add(z.observedP),
                add(z.modelledP);
        for (const auto* columns : {&d.activities, &d.residents})
            for (const ColumnFit& c : *columns) {
                text(c.name), add(c.column), add(c.cells), add(c.observedTotal);
                add(c.modelledTotal), add(c.srmse), add(c.r2), add(c.correlation2);
                add(c.maxGap), add(c.maxGapRow), text(c.maxGapLocation);
                for (const CellFit& p : c.points)
                    add(p.row), add(p.observed), add(p.modelled);
            }
    }
    const std::string& bytes() const { return all; }

  private:
    template <typename T> void add(const T& value) {
        all.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void text(const std::string& t) { add(t.size()), all += t; }
    void addPairs(const std::vector<FlowPair>& pairs) {
        add(pairs.size());
        for (const FlowPair& p : pairs)
            add(p.origin), add(p.destination), add(p.observed), add(p.modelled);
    }
    void addFlows(const FlowFit& f) {
        add(f.pairs), add(f.observedPairs), add(f.observedTotal), add(f.modelledTotal);
        add(f.observedCost), add(f.modelledCost), add(f.observedMeanCost);
        add(f.modelledMeanCost), add(f.srmse), add(f.r2), add(f.correlation2);
        add(f.sorensen), add(f.commonPart);
        for (const CostBand& b : f.costBands)
            add(b.from), add(b.to), add(b.observedShare), add(b.modelledShare);
        addPairs(f.largestPairs);
        addPairs(f.largestResiduals);
    }
    std::string all;
};

// Every figure of the report, the calibration's flows and the model's own
// commuters, the zones, sectors and occupations, is the same to the bit on
// one thread and on many, on every vector unit. The area has more origins
// than blocks and more pairs than the largest kept, and every task runs on
// a thread of its own: the flow figures' blocks, the sum of the commuters
// beside the calibration's flows.
TEST(FitDiagnostics, EveryFigureIsTheSameOnEveryThreadCountAndVectorUnit) {
    auto s = syntheticState(regionalCounts(500, 10), 31);
    simulate(*s);
    modelthreads::setWorkPerThread(1.0);
    std::string first;
    for (exact::Isa isa : {exact::Isa::portable, exact::Isa::avx2, exact::Isa::avx512}) {
        if (!exact::isaSupported(isa))
            continue;
        exact::useIsa(isa);
        for (int threads : {1, 2, 7, 16}) {
            setModelThreadCount(threads);
            const FitDiagnostics d = computeFitDiagnostics(*s);
            ASSERT_GT(d.flows.pairs, static_cast<std::int64_t>(4 * maxFlowPairs));
            ASSERT_EQ(d.flows.largestPairs.size(), maxFlowPairs);
            ASSERT_EQ(d.commuting.largestResiduals.size(), residualPairs);
            const std::string bytes = FigureBytes(d).bytes();
            if (first.empty())
                first = bytes;
            EXPECT_TRUE(bytes == first) << exact::isaName(isa) << ", " << threads << " threads";
        }
    }
    exact::useIsa(exact::bestIsa());
    setModelThreadCount(0);
    modelthreads::setWorkPerThread(0.0);
}

// The model's own commuters held whole: every layer of Pij (r) added in
// order, as the report adds them a block of rows at a time; the rows of
// the units, where no one lives, stay 0.
void wholeCommuters(const ModelState& s, matrix& sum) {
    const std::int32_t n = s.PijR.rows();
    std::vector<float> layer(std::size_t(n) * std::size_t(s.PijR.cols()));
    float* to = sum.layerData(0);
    for (std::int32_t o = 0; o < s.PijR.layers(); ++o) {
        s.PijR.readRows(o, 0, n, layer.data());
        for (std::size_t e = 0; e < layer.size(); ++e)
            to[e] += layer[e];
    }
}

std::string flowBytes(const FlowFit& f) {
    FitDiagnostics d;
    d.flows = f;
    return FigureBytes(d).bytes();
}

// The report never holds the calibration's flows or the commuters whole:
// the figures it folds from rows made a block at a time are those of the
// whole matrices, to the bit, whatever the blocks' rows and the threads.
// Areas of fewer rows than blocks, of several rows a block, of blocks that
// do not start where the flows' kernels start theirs, and of pairs that
// all tie. The report keeps all its rows, some of them (the last kept
// block ending within a block of the calibration's flows, the rest made
// again) or none; the calibration's own slots hold all its flows at once or
// are taken again and again.
TEST(FitDiagnostics, FiguresFoldedByBlocksAreThoseOfTheWholeMatrices) {
    struct Case {
        std::int32_t locations;
        std::uint32_t seed;
        bool tied;
    };
    modelthreads::setWorkPerThread(1.0);
    for (const Case& c :
         {Case{40, 5, false}, Case{300, 77, false}, Case{523, 9, false}, Case{300, 3, true}}) {
        auto s = syntheticState(regionalCounts(c.locations, 10), c.seed);
        if (c.tied)
            std::fill_n(s->Fij.layerData(0), s->Fij.layerSize(), 3.0f);
        simulate(*s);
        matrix FijCal(s->Fij.rows(), s->Fij.cols(), 1);
        computeFijCal(*s, FijCal);
        const std::string flows = flowBytes(flowFit(s->Fij, FijCal, s->Cij));
        matrix commuters(s->Fij.rows(), s->Fij.cols(), 1);
        wholeCommuters(*s, commuters);
        const std::string commuting = flowBytes(flowFit(s->Fij, commuters, s->Cij));
        // Rows kept between the passes, all or only the first blocks', give
        // what rows made again give.
        for (std::size_t keep : {std::size_t{1} << 30, commuters.layerSize() * sizeof(float) / 3})
            EXPECT_TRUE(flowBytes(flowFit(s->Fij, commuters, s->Cij, keep)) == commuting)
                << c.locations << ", keeping " << keep;
        const std::size_t matrixBytes = commuters.layerSize() * sizeof(float);
        for (std::size_t reportBudget : {std::size_t{0}, matrixBytes / 3, std::size_t{1}})
            for (std::size_t ringBudget : {std::size_t{0}, std::size_t{1}}) {
                setReportRowBudget(reportBudget);
                setFlowRingBudget(ringBudget);
                for (int threads : {1, 3, 16}) {
                    setModelThreadCount(threads);
                    const FitDiagnostics d = computeFitDiagnostics(*s);
                    const std::string where = std::to_string(c.locations) + ", keeping " +
                                              std::to_string(reportBudget) + ", ring " +
                                              std::to_string(ringBudget) + ", " +
                                              std::to_string(threads) + " threads";
                    EXPECT_TRUE(flowBytes(d.flows) == flows) << where;
                    EXPECT_TRUE(flowBytes(d.commuting) == commuting) << where;
                    ASSERT_FALSE(d.flows.largestPairs.empty());
                }
            }
    }
    setReportRowBudget(0);
    setFlowRingBudget(0);
    setModelThreadCount(0);
    modelthreads::setWorkPerThread(0.0);
}

} // namespace

} // namespace ombrive
