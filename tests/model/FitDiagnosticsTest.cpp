#include "model/FitDiagnostics.h"
#include "tests/support/SyntheticArea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace ombrive {

namespace {

std::unique_ptr<ModelState> area(const AreaCounts& counts) {
    return std::make_unique<ModelState>(syntheticStudyArea(counts));
}

float& at(matrix& m, std::int32_t i, std::int32_t j) {
    return m.element(i, j, 0);
}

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
    auto before = syntheticState({10, 3, 2, 1, 1, 2, 1, 2, 2}, 9);
    simulate(*before);
    at(before->P, 0, before->layout.nOccup) = 123.0f;
    computeFitDiagnostics(*s);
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
    const FitDiagnostics d = computeFitDiagnostics(*s, {}, {r});
    ASSERT_EQ(d.history.size(), 1u);
    EXPECT_EQ(d.history[0].press, 3);
}

} // namespace

} // namespace ombrive
