#include "model/ModelRuns.h"
#include "base/NumberText.h"
#include "model/BetaBox.h"
#include "tests/support/FlowFixtures.h"
#include "tests/support/SyntheticArea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace ombrive {

namespace {

std::unique_ptr<ModelState> area(const AreaCounts& counts) {
    return std::make_unique<ModelState>(syntheticStudyArea(counts));
}

const AreaCounts twoLocations{2, 1, 0, 0, 0, 0, 0, 0, 0};
const AreaCounts exampleCounts{10, 3, 2, 1, 1, 2, 1, 2, 2};

float& at(matrix& m, std::int32_t i, std::int32_t j) {
    return m.element(i, j, 0);
}

// Two locations one cost apart with flows f on the diagonal and g across.
void twoLocationFlows(ModelState& s, float f, float g) {
    at(s.Cij, 0, 1) = at(s.Cij, 1, 0) = 1.0f;
    at(s.Fij, 0, 0) = at(s.Fij, 1, 1) = f;
    at(s.Fij, 0, 1) = at(s.Fij, 1, 0) = g;
}

bool sameBits(const matrix& a, const matrix& b) {
    for (std::int32_t k = 0; k < a.layers(); ++k)
        if (std::memcmp(a.layerData(k), b.layerData(k), a.layerSize() * sizeof(float)) != 0)
            return false;
    return true;
}

void expectSameState(const ModelState& a, const ModelState& b) {
    for (auto m :
         {&ModelState::E, &ModelState::Esim, &ModelState::P, &ModelState::Psim, &ModelState::PijR,
          &ModelState::W, &ModelState::Oi, &ModelState::Dj, &ModelState::Pij})
        EXPECT_TRUE(sameBits(a.*m, b.*m));
    EXPECT_EQ(std::memcmp(&a.beta, &b.beta, sizeof(float)), 0);
}

std::vector<PressRecord> recorded;
PressObserver recorder() {
    recorded.clear();
    return [](const PressRecord& r) {
        recorded.push_back(r);
        return PressAnswer::goOn;
    };
}

// ---------------------------------------------------------------- runs

// A run "until" leaves exactly the state of pressing the button as many
// times as it pressed, for each of the three buttons.
TEST(ModelRuns, UntilIsPressingTheButtonThatManyTimes) {
    for (PressKind kind : {PressKind::simulate, PressKind::calibrateW, PressKind::calibrateBeta}) {
        auto run = syntheticState(exampleCounts, 11);
        auto pressed = syntheticState(exampleCounts, 11);
        const RunLimits limits{1e-4, 40};
        RunOutcome outcome;
        if (kind == PressKind::simulate)
            outcome = runSimulate(*run, limits);
        else if (kind == PressKind::calibrateW)
            outcome = runCalibrateW(*run, limits);
        else
            outcome = runCalibrateBeta(*run, limits);
        ASSERT_GT(outcome.presses, 1) << pressStepName(kind);
        // A press stopped before a non-finite W is pressed too: it leaves
        // the working matrices of its model run.
        const int presses = outcome.presses + (outcome.stop == RunStop::halted ? 1 : 0);
        for (int n = 0; n < presses; ++n) {
            if (kind == PressKind::simulate)
                pressSimulate(*pressed);
            else if (kind == PressKind::calibrateW)
                pressCalibrateW(*pressed);
            else
                showBetaCalibration(*pressed, calibrateBeta(*pressed));
        }
        SCOPED_TRACE(pressStepName(kind));
        expectSameState(*run, *pressed);
    }
}

// Without Gamma, E becomes D at the first press and stays there; without
// Delta the employed residents are 0 and the nonocc column takes T at the
// first press: the second press changes nothing.
TEST(ModelRuns, SimulateSettlesWhenThePressChangesNothing) {
    auto s = area(exampleCounts);
    for (std::int32_t i = 0; i < s->layout.nLoc; ++i)
        for (std::int32_t k = 0; k < s->layout.nSect; ++k)
            at(s->D, i, k) = 10.0f + static_cast<float>(i + k);
    for (std::int32_t i = 0; i < s->layout.nZones; ++i)
        at(s->T, i, 0) = 50.0f;
    const RunOutcome outcome = runSimulate(*s, {1e-12, 10}, recorder());
    EXPECT_EQ(outcome.stop, RunStop::settled);
    EXPECT_EQ(outcome.presses, 2);
    ASSERT_EQ(recorded.size(), 2u);
    // E from 0 to D (at least 10, divided by max(|0|, 1)) and P's nonocc
    // column from 0 to 50: the largest change is 50.
    EXPECT_EQ(recorded[0].change, 50.0);
    EXPECT_EQ(recorded[1].change, 0.0);
    EXPECT_EQ(recorded[0].press, 1);
    EXPECT_EQ(recorded[1].press, 2);
}

TEST(ModelRuns, SimulateChangeIsRelativeAboveOne) {
    auto s = area(twoLocations);
    at(s->E, 0, 0) = 200.0f; // Gamma is 0: the press makes E equal to D
    at(s->D, 0, 0) = 150.0f;
    at(s->E, 1, 0) = 0.5f;
    at(s->D, 1, 0) = 0.75f;
    const PressRecord r = pressSimulate(*s);
    EXPECT_DOUBLE_EQ(r.change, 0.25); // |150 - 200| / 200 beats |0.75 - 0.5| / 1
}

TEST(ModelRuns, CalibrateWChangeSkipsWeightsThatWereZero) {
    // Start-up: every weight 1.0, E, P and so Esim, Psim 0: every weight
    // becomes 0 (a change of 1); the next press has no non-zero weight left.
    auto s = area(exampleCounts);
    const RunOutcome outcome = runCalibrateW(*s, {1e-9, 10}, recorder());
    EXPECT_EQ(outcome.stop, RunStop::settled);
    EXPECT_EQ(outcome.presses, 2);
    EXPECT_EQ(recorded.at(0).change, 1.0);
    EXPECT_EQ(recorded.at(1).change, 0.0);
}

TEST(ModelRuns, CalibrateWChangeLeavesOutTheScaleOfAColumn) {
    // E = 2 * Esim at both locations doubles the whole column: no
    // probability changes, and neither does the measured change. E = 2 *
    // Esim at one location only: the column's sum grows by 3/2, the weights
    // by 2 and 1, each 1/3 away from that.
    for (const float second : {10.0f, 5.0f}) {
        auto s = area(twoLocations);
        for (std::int32_t i = 0; i < 2; ++i) {
            at(s->D, i, 0) = 5.0f; // Esim = D = 5
            at(s->D, i, 1) = 4.0f, at(s->E, i, 1) = 4.0f;
            at(s->T, i, 0) = 1.0f;
        }
        at(s->E, 0, 0) = 10.0f, at(s->E, 1, 0) = second;
        const PressRecord r = pressCalibrateW(*s);
        EXPECT_EQ(at(s->W, 0, 0), 2.0f);
        EXPECT_EQ(at(s->W, 0, 1), 1.0f);
        if (second == 10.0f)
            EXPECT_EQ(r.change, 0.0);
        else
            EXPECT_DOUBLE_EQ(r.change, 1.0 / 3.0);
    }
}

// Two locations whose first sector's observed total is twice what the model
// gives (Esim = D, no Gamma), at both locations or at one.
void outOfReach(ModelState& s, float second) {
    for (std::int32_t i = 0; i < 2; ++i) {
        at(s.D, i, 0) = 5.0f;
        at(s.D, i, 1) = 4.0f, at(s.E, i, 1) = 4.0f;
        at(s.T, i, 0) = 1.0f;
    }
    at(s.E, 0, 0) = 10.0f, at(s.E, 1, 0) = second;
}

// Each press doubles the column (E = 2 Esim everywhere), which changes no
// probability: the shape has settled at once, yet the observed total is
// never reached. Named after three presses at the same factor; a column
// that the model reaches settles at once.
TEST(ModelRuns, CalibrateWNamesAColumnOutOfReach) {
    for (const float second : {10.0f, 5.0f}) {
        SCOPED_TRACE(second);
        auto s = area(twoLocations);
        outOfReach(*s, second);
        if (second == 5.0f)
            at(s->E, 1, 0) = at(s->E, 0, 0) = 5.0f; // observed = modelled
        const RunOutcome outcome = runCalibrateW(*s, {1e-4, 50}, recorder());
        if (second == 5.0f) {
            EXPECT_EQ(outcome.stop, RunStop::settled);
            EXPECT_TRUE(outcome.unreachable.empty());
            continue;
        }
        EXPECT_EQ(outcome.stop, RunStop::unreachable);
        EXPECT_TRUE(outcome.unsettled());
        EXPECT_EQ(outcome.presses, 3);
        ASSERT_EQ(outcome.unreachable.size(), 1u);
        const UnreachableColumn& c = outcome.unreachable[0];
        EXPECT_EQ(c.column, 0);
        EXPECT_EQ(c.name, s->WCols.labelOrEmpty(0));
        EXPECT_FALSE(c.resident);
        EXPECT_DOUBLE_EQ(c.factor, 2.0);
        EXPECT_DOUBLE_EQ(c.reached, 0.5);
        EXPECT_EQ(at(s->W, 0, 0), 8.0f);
    }
}

// A column the model keeps rescaling grows until its weights would leave
// no room in the denominators of Pij: that press is stopped, W is what the
// previous press left, and nothing is non-finite.
TEST(ModelRuns, CalibrateWStopsBeforeWOverflows) {
    auto s = area(twoLocations);
    outOfReach(*s, 10.0f);
    const RunOutcome outcome = runCalibrateW(*s, {std::nullopt, 500});
    EXPECT_EQ(outcome.stop, RunStop::halted);
    ASSERT_TRUE(outcome.halt);
    EXPECT_EQ(outcome.halt->matrix, "W");
    EXPECT_TRUE(outcome.halt->tooLarge);
    EXPECT_EQ(outcome.halt->column, 0);
    // 2 weights of 2^n: the sum passes 2^120 at the press that makes n 120.
    EXPECT_EQ(outcome.presses, 119);
    EXPECT_EQ(at(s->W, 0, 0), std::ldexp(1.0f, 119));
    const PressRecord again = pressCalibrateW(*s);
    EXPECT_TRUE(again.halted);
    EXPECT_EQ(at(s->W, 0, 0), std::ldexp(1.0f, 119));
    simulate(*s);
    for (std::size_t n = 0; n < s->Pij.layerSize(); ++n)
        EXPECT_TRUE(std::isfinite(s->Pij.layerData(0)[n])) << n;
}

// The two-location example of the beta calibration: every modelled flow
// costs less than the observed ones, so beta falls at each press until the
// box shows 0.000 twice.
TEST(ModelRuns, CalibrateBetaStopsAtTheBoxsFixedPoint) {
    auto s = area(twoLocations);
    twoLocationFlows(*s, 0.0f, 10.0f);
    const RunOutcome outcome = runCalibrateBeta(*s, {1e-3, 100}, recorder());
    EXPECT_EQ(outcome.stop, RunStop::fixedPoint);
    EXPECT_EQ(outcome.presses, 10);
    // r is 0.5 at the fixed point: the box stopped, the ratio did not.
    EXPECT_TRUE(outcome.unsettled());
    const std::vector<std::string> expected = {"0.269", "0.117", "0.055", "0.027", "0.013",
                                               "0.006", "0.003", "0.001", "0.000", "0.000"};
    ASSERT_EQ(recorded.size(), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n)
        EXPECT_EQ(recorded[n].betaText, expected[n]) << n;
    EXPECT_EQ(recorded[0].cTotText, "20.000");
    EXPECT_EQ(recorded[0].cTotCalText, "5.379");
    EXPECT_NEAR(recorded[0].change, 1.0 - 5.379 / 20.0, 1e-4);
    // At beta 0 the modelled flows are 5 everywhere: half the observed cost.
    EXPECT_DOUBLE_EQ(recorded.back().change, 0.5);
    EXPECT_EQ(s->beta, 0.0f);
}

// Flows of 100 on the diagonal and 1 across make the update overshoot: the
// box goes 27.163, 0.046, 2.270, 21.468 and, with the clamp at 10, 0.046
// again: a cycle of three presses, which has not settled.
TEST(ModelRuns, CalibrateBetaReportsACycle) {
    auto s = area(twoLocations);
    twoLocationFlows(*s, 100.0f, 1.0f);
    const RunOutcome outcome = runCalibrateBeta(*s, {1e-6, 100}, recorder());
    EXPECT_EQ(outcome.stop, RunStop::cycle);
    EXPECT_EQ(outcome.presses, 5);
    EXPECT_EQ(outcome.cycleLength, 3);
    EXPECT_TRUE(outcome.unsettled());
    ASSERT_EQ(recorded.size(), 5u);
    EXPECT_EQ(recorded[0].betaText, "27.163");
    EXPECT_EQ(recorded[3].betaText, "21.468");
    EXPECT_EQ(recorded[4].betaText, "0.046");
}

TEST(ModelRuns, CalibrateBetaSettlesOnTheRatio) {
    // Observed flows that the model reproduces at beta = ln(4): r falls
    // below 1e-3 after a few presses.
    auto s = area(twoLocations);
    twoLocationFlows(*s, 40.0f, 10.0f);
    const RunOutcome outcome = runCalibrateBeta(*s, {1e-3, 100}, recorder());
    EXPECT_EQ(outcome.stop, RunStop::settled);
    EXPECT_LE(outcome.lastChange, 1e-3);
    for (std::size_t n = 0; n + 1 < recorded.size(); ++n)
        EXPECT_GT(recorded[n].change, 1e-3);
    EXPECT_NEAR(s->beta, std::log(4.0), 0.01);
}

TEST(ModelRuns, WithoutToleranceExactlyTheAskedPresses) {
    auto s = area(twoLocations);
    twoLocationFlows(*s, 0.0f, 10.0f);
    // Twelve presses although the box repeats its text from the tenth.
    RunOutcome outcome = runCalibrateBeta(*s, {std::nullopt, 12}, recorder());
    EXPECT_EQ(outcome.stop, RunStop::done);
    EXPECT_EQ(outcome.presses, 12);
    EXPECT_EQ(recorded.size(), 12u);
    outcome = runSimulate(*s, {std::nullopt, 0});
    EXPECT_EQ(outcome.presses, 0);
}

TEST(ModelRuns, MaxReachedHasNotSettled) {
    auto s = syntheticState(exampleCounts, 3);
    const RunOutcome outcome = runSimulate(*s, {1e-30, 3});
    EXPECT_EQ(outcome.stop, RunStop::maxReached);
    EXPECT_EQ(outcome.presses, 3);
    EXPECT_TRUE(outcome.unsettled());
}

TEST(ModelRuns, TheObserverCancelsBetweenPresses) {
    auto s = syntheticState(exampleCounts, 5);
    auto pressed = syntheticState(exampleCounts, 5);
    int seen = 0;
    const RunOutcome outcome = runSimulate(*s, {1e-30, 50}, [&seen](const PressRecord&) {
        return ++seen == 2 ? PressAnswer::cancel : PressAnswer::goOn;
    });
    EXPECT_EQ(outcome.stop, RunStop::cancelled);
    EXPECT_EQ(outcome.presses, 2);
    EXPECT_FALSE(outcome.unsettled());
    simulate(*pressed);
    simulate(*pressed);
    expectSameState(*s, *pressed);
}

TEST(ModelRuns, NotANumberNeverSettles) {
    // A nan in D would reach E at the first press: that press is stopped
    // and E and P stay as they were.
    auto s = area(twoLocations);
    at(s->D, 0, 0) = std::nanf("");
    at(s->E, 1, 0) = 3.0f;
    const auto before = copyModelState(*s);
    const RunOutcome outcome = runSimulate(*s, {1.0, 4});
    EXPECT_EQ(outcome.stop, RunStop::halted);
    EXPECT_TRUE(outcome.unsettled());
    EXPECT_EQ(outcome.presses, 0);
    ASSERT_TRUE(outcome.halt);
    EXPECT_EQ(outcome.halt->matrix, "E");
    EXPECT_EQ(outcome.halt->row, 0);
    EXPECT_EQ(outcome.halt->column, 0);
    EXPECT_TRUE(sameBits(s->E, before->E));
    EXPECT_TRUE(sameBits(s->P, before->P));
}

// ---------------------------------------------------------------- fit-beta

// The modelled cost of "Calib. Beta" at any beta, through the button itself
// on a copy of the flows and costs.
class PressedCost {
  public:
    PressedCost(const ModelState& source, const AreaCounts& counts)
        : scratch(std::make_unique<ModelState>(syntheticStudyArea(counts))) {
        scratch->Fij = source.Fij;
        scratch->Cij = source.Cij;
    }
    float operator()(float beta) {
        scratch->beta = beta;
        return calibrateBeta(*scratch).cTotCal;
    }
    const ModelState& state() const { return *scratch; }

  private:
    std::unique_ptr<ModelState> scratch;
};

TEST(FitBeta, AgreesWithADenseScanOfTheCostCurve) {
    const AreaCounts counts{12, 2, 1, 1, 1, 1, 1, 1, 2};
    auto s = syntheticState(counts, 21);
    PressedCost cost(*s, counts);
    const float cTot = calibrateBeta(*syntheticState(counts, 21)).cTot;
    // The scan: the cost falls with beta; find the step where it crosses cTot.
    float below = -10.0f, above = 10.0f;
    float previous = cost(-10.0f);
    for (int n = -1999; n <= 2000; ++n) {
        const float b = static_cast<float>(n) * 0.005f, c = cost(b);
        if (previous >= cTot && c <= cTot) {
            below = b - 0.005f, above = b;
            break;
        }
        previous = c;
    }
    ASSERT_LT(above - below, 0.01f) << "the scan found no crossing";
    const BetaFit fit = fitBeta(*s, {1e-6, 60}, recorder());
    ASSERT_TRUE(fit.stop == FitStop::found || fit.stop == FitStop::closest)
        << static_cast<int>(fit.stop);
    EXPECT_GE(fit.beta, below);
    EXPECT_LE(fit.beta, above);
    EXPECT_LE(fit.evaluations, 30);
    EXPECT_EQ(static_cast<std::size_t>(fit.evaluations), recorded.size());
    if (fit.stop == FitStop::found) {
        EXPECT_LE(fit.r, 1e-6);
    }
    // The state: beta is the six-decimal text, the totals those of the
    // button at that beta, Oi and Dj what the button stores.
    EXPECT_EQ(s->beta, betaFromText(fit.betaText));
    EXPECT_EQ(fit.betaText, formatFixed(s->beta, 6));
    EXPECT_EQ(fit.cTotCal, cost(s->beta));
    EXPECT_EQ(fit.cTot, cTot);
    EXPECT_TRUE(sameBits(s->Oi, cost.state().Oi));
    EXPECT_TRUE(sameBits(s->Dj, cost.state().Dj));
    // Every evaluation is at a six-decimal value, with the button's cost.
    for (const PressRecord& r : recorded) {
        EXPECT_EQ(r.kind, PressKind::fitBeta);
        EXPECT_EQ(r.beta, betaFromText(r.betaText));
        EXPECT_EQ(*r.cTotCal, cost(r.beta));
    }
}

// Flows whose float cost totals drop most of their terms: the button's
// totals lose more than 1e-4 and its root lies elsewhere; fit-beta finds
// the root of the model computed in double throughout.
TEST(FitBeta, FindsTheRootWhereFloatTotalsLoseDigits) {
    const AreaCounts counts{300, 1, 0, 0, 0, 0, 0, 0, 0};
    auto s = area(counts);
    fillLopsidedFlows(*s);
    s->beta = 0.05f;
    const Float64Costs reference(s->Fij, s->Cij);
    const double root = reference.root(0.0, 1.0, 1e-9);

    PressedCost cost(*s, counts);
    auto pressed = copyModelState(*s);
    const PressRecord press = pressCalibrateBeta(*pressed);
    ASSERT_TRUE(floatTotalsLost(press)) << *press.cTot << " " << *press.cTotAccurate;
    EXPECT_NEAR(*press.cTotAccurate, reference.observed(), 1e-9 * reference.observed());
    // The float totals' own root, by bisection on the button's cost.
    const float cTot = *press.cTot;
    float low = 0.0f, high = 1.0f;
    for (int n = 0; n < 40; ++n) {
        const float mid = 0.5f * (low + high);
        (cost(mid) > cTot ? low : high) = mid;
    }
    EXPECT_GT(std::fabs(low / root - 1.0), 1e-3) << low << " " << root;

    const BetaFit fit = fitBeta(*s, {1e-6, 60}, recorder());
    ASSERT_TRUE(fit.stop == FitStop::found || fit.stop == FitStop::closest)
        << static_cast<int>(fit.stop);
    EXPECT_NEAR(fit.beta, root, 1e-4 * root);
    EXPECT_TRUE(fit.floatTotalsLost());
    EXPECT_LE(fit.r, 1e-5);
    EXPECT_NEAR(fit.cTotCalAccurate, reference.modelled(fit.beta), 1e-7 * reference.observed());
    for (const PressRecord& r : recorded)
        EXPECT_DOUBLE_EQ(r.change, std::fabs(*r.cTotCalAccurate / *r.cTotAccurate - 1.0));
}

TEST(FitBeta, TwoLocationsHitTheLogarithm) {
    auto s = area(twoLocations);
    twoLocationFlows(*s, 40.0f, 10.0f); // the root is ln 4 = 1.386294...
    const BetaFit fit = fitBeta(*s, {1e-6, 60});
    ASSERT_TRUE(fit.stop == FitStop::found || fit.stop == FitStop::closest);
    EXPECT_NEAR(fit.beta, std::log(4.0), 2e-6);
    EXPECT_EQ(fit.cTotText, "20.000");
    EXPECT_EQ(fit.cTotCalText, "20.000");
}

// When beta = -10 takes the sums out of the float range the search keeps to
// the values the model can compute.
TEST(FitBeta, FindsANegativeRootNextToOverflow) {
    auto s = area(twoLocations);
    at(s->Cij, 0, 1) = at(s->Cij, 1, 0) = 60.0f;
    at(s->Fij, 0, 0) = at(s->Fij, 1, 1) = 1.0f;
    at(s->Fij, 0, 1) = at(s->Fij, 1, 0) = 3.0f; // longer trips than at beta 0
    const BetaFit fit = fitBeta(*s, {1e-6, 60});
    ASSERT_TRUE(fit.stop == FitStop::found || fit.stop == FitStop::closest)
        << static_cast<int>(fit.stop);
    EXPECT_NEAR(fit.beta, -std::log(3.0) / 60.0, 2e-6);
}

TEST(FitBeta, NoRootAndNoFlowsChangeNothing) {
    struct Case {
        const char* name;
        float diagonal, across, diagonalCost;
        FitStop stop;
    };
    // Every observed trip on the cheapest pairs: only beta -> infinity
    // reaches that cost. No flows at all. Flows that cost nothing.
    const Case cases[] = {{"cheapest", 10.0f, 0.0f, 1.0f, FitStop::noRoot},
                          {"empty", 0.0f, 0.0f, 1.0f, FitStop::noFlows},
                          {"free", 10.0f, 0.0f, 0.0f, FitStop::noFlows}};
    for (const Case& c : cases) {
        auto s = area(twoLocations);
        at(s->Cij, 0, 1) = at(s->Cij, 1, 0) = 2.0f;
        at(s->Cij, 0, 0) = at(s->Cij, 1, 1) = c.diagonalCost;
        at(s->Fij, 0, 0) = at(s->Fij, 1, 1) = c.diagonal;
        at(s->Fij, 0, 1) = at(s->Fij, 1, 0) = c.across;
        at(s->Oi, 0, 0) = 7.0f, at(s->Dj, 1, 0) = 8.0f;
        s->beta = 0.5f;
        const BetaFit fit = fitBeta(*s, {1e-6, 60});
        EXPECT_EQ(fit.stop, c.stop) << c.name;
        EXPECT_FALSE(fit.changedState());
        EXPECT_EQ(s->beta, 0.5f) << c.name;
        EXPECT_EQ(at(s->Oi, 0, 0), 7.0f) << c.name;
        EXPECT_EQ(at(s->Dj, 1, 0), 8.0f) << c.name;
        if (c.stop == FitStop::noRoot) {
            EXPECT_EQ(fit.highBeta, 10.0f);
            EXPECT_GT(fit.highCost, 20.0f); // still above the observed 20
        }
    }
}

TEST(FitBeta, RunsOutOfEvaluationsWithTheBestSoFar) {
    auto s = area(twoLocations);
    twoLocationFlows(*s, 40.0f, 10.0f);
    const BetaFit fit = fitBeta(*s, {1e-12, 4}, recorder());
    EXPECT_EQ(fit.stop, FitStop::maxReached);
    EXPECT_TRUE(fit.unsettled());
    EXPECT_EQ(fit.evaluations, 4);
    double bestR = 1e300;
    for (const PressRecord& r : recorded)
        bestR = std::min(bestR, r.change);
    EXPECT_EQ(fit.r, bestR);
    EXPECT_EQ(s->beta, fit.beta);
}

TEST(FitBeta, CancelledChangesNothing) {
    auto s = area(twoLocations);
    twoLocationFlows(*s, 40.0f, 10.0f);
    s->beta = 0.25f;
    const BetaFit fit = fitBeta(*s, {1e-6, 60}, [](const PressRecord& r) {
        return r.press == 3 ? PressAnswer::cancel : PressAnswer::goOn;
    });
    EXPECT_EQ(fit.stop, FitStop::cancelled);
    EXPECT_EQ(fit.evaluations, 3);
    EXPECT_EQ(s->beta, 0.25f);
    EXPECT_EQ(at(s->Oi, 0, 0), 0.0f);
}

} // namespace

} // namespace ombrive
