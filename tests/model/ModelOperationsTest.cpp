/*
 * Runs the model's steps on small synthetic areas: location probabilities, employment by sector,
 * residents, the full simulate pass and the calibrations of W and beta, down to the texts of the
 * beta box. Many tests set a few cells by hand so that the result can be worked out, using values
 * exact in binary where they compare with EXPECT_EQ. A locate step called alone reads the Pij
 * already in the state, so a test first calls fillPij or writes the elements itself, while
 * simulate fills Pij on its own. Tests that compare two states build both from the same counts and
 * seed.
 */
#include "model/ModelOperations.h"
#include "model/BetaBox.h"
#include "tests/support/SyntheticArea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace ombrive {

namespace {

using Group = SectorLayout::Group;

std::unique_ptr<ModelState> area(const AreaCounts& counts) {
    return std::make_unique<ModelState>(syntheticStudyArea(counts));
}

// Reaches layer 0 only; elements of Pij and PijR in other layers need element(i, j, k).
float& at(matrix& m, std::int32_t i, std::int32_t j) {
    return m.element(i, j, 0);
}

void setAll(matrix& m, float value) {
    for (std::int32_t k = 0; k < m.layers(); ++k)
        for (std::int32_t i = 0; i < m.rows(); ++i)
            for (std::int32_t j = 0; j < m.cols(); ++j)
                m.element(i, j, k) = value;
}

// Compares exactly, so a single nan makes it false, while a matrix with no elements equals any
// value.
bool allEqual(const matrix& m, float value) {
    for (std::int32_t k = 0; k < m.layers(); ++k)
        for (std::int32_t i = 0; i < m.rows(); ++i)
            for (std::int32_t j = 0; j < m.cols(); ++j)
                if (m.element(i, j, k) != value)
                    return false;
    return true;
}

// The example area: 10 zones, 3 ind, 2 mot, 1 enel, 1 porto, 2 simp,
// 1 simppop, 2 spop, 2 occup.
AreaCounts exampleCounts() {
    return AreaCounts{10, 3, 2, 1, 1, 2, 1, 2, 2};
}

// ---------------------------------------------------------------- Pij

TEST(LocationProbability, TwoLocationsOneCostApart) {
    // The diagonal costs stay 0 and decay to exp(0) = 1, the cross costs decay to exp(-1) =
    // 0.3679. With equal weights staying has probability 1 / 1.3679 = 0.7311 and moving has the
    // remaining 0.2689.
    auto s = area({2, 1, 0, 0, 0, 0, 0, 0, 0});
    at(s->Cij, 0, 1) = 1.0f;
    at(s->Cij, 1, 0) = 1.0f;
    s->beta = 1.0f;
    const double near = 1.0 / (1.0 + std::exp(-1.0));
    for (std::int32_t k = 0; k < s->layout.nSectExt; ++k) {
        EXPECT_NEAR(locationProbability(*s, 0, 0, k), near, 1e-7);
        EXPECT_NEAR(locationProbability(*s, 0, 1, k), 1.0 - near, 1e-7);
        EXPECT_NEAR(locationProbability(*s, 1, 1, k), near, 1e-7);
    }
    EXPECT_NEAR(locationProbability(*s, 0, 0, 0), 0.7311, 1e-4);
    EXPECT_NEAR(locationProbability(*s, 0, 1, 0), 0.2689, 1e-4);
}

TEST(LocationProbability, StartUpGivesOneOverLocationsWhateverBeta) {
    for (float beta : {1.0f, 0.0f, -3.5f, 40.0f}) {
        auto s = area(exampleCounts());
        s->beta = beta;
        fillPij(*s);
        // All start-up costs are 0, so beta is multiplied by 0 and every location weighs the same.
        // The 10 zones and the 2 units make the 12 locations.
        EXPECT_TRUE(allEqual(s->Pij, 1.0f / 12.0f)) << "beta " << beta;
    }
}

// Demands equal floats, not close ones: a change in summation order or precision made in only one
// of the two operations can break this.
TEST(LocationProbability, FillPijMatchesTheSingleElementOperation) {
    auto s = syntheticState(exampleCounts(), 7);
    fillPij(*s);
    for (std::int32_t i = 0; i < s->layout.nLoc; ++i)
        for (std::int32_t j = 0; j < s->layout.nLoc; ++j)
            for (std::int32_t k = 0; k < s->layout.nSectExt; ++k)
                ASSERT_EQ(s->Pij.element(i, j, k), locationProbability(*s, i, j, k))
                    << i << "," << j << "," << k;
}

// At beta 0 every decay is 1, so a probability is the destination's weight divided by the sum of
// its column in W, whatever the origin.
TEST(LocationProbability, BetaZeroIgnoresTheOrigin) {
    auto s = syntheticState(exampleCounts(), 11);
    s->beta = 0.0f;
    fillPij(*s);
    for (std::int32_t k = 0; k < s->layout.nSectExt; ++k) {
        double total = 0.0;
        for (std::int32_t l = 0; l < s->layout.nLoc; ++l)
            total += at(s->W, l, k);
        for (std::int32_t j = 0; j < s->layout.nLoc; ++j) {
            const float first = s->Pij.element(0, j, k);
            // A column of W may be all zero, and then there is no share to compare with.
            if (total > 0.0) {
                EXPECT_NEAR(first, at(s->W, j, k) / total, 1e-6);
            }
            for (std::int32_t i = 1; i < s->layout.nLoc; ++i)
                ASSERT_EQ(s->Pij.element(i, j, k), first) << i << "," << j << "," << k;
        }
    }
}

TEST(LocationProbability, EachOriginAndLayerSumsToOne) {
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        auto s = syntheticState(regionalCounts(40, 14), seed);
        fillPij(*s);
        for (std::int32_t i = 0; i < s->layout.nLoc; ++i)
            for (std::int32_t k = 0; k < s->layout.nSectExt; ++k) {
                double total = 0.0, weights = 0.0;
                for (std::int32_t j = 0; j < s->layout.nLoc; ++j) {
                    total += s->Pij.element(i, j, k);
                    weights += at(s->W, j, k);
                }
                // An all-zero weight column gives probabilities of 0, so its sum is 0 and not 1.
                if (weights > 0.0) {
                    ASSERT_NEAR(total, 1.0, 1e-5) << "seed " << seed << " " << i << "," << k;
                }
            }
    }
}

// The denominator for this layer is 0; the result has to be 0 and not the nan of 0 / 0.
TEST(LocationProbability, ZeroWeightColumnGivesZeroWithoutError) {
    auto s = syntheticState(exampleCounts(), 5);
    const std::int32_t k = s->layout.sectStart[Group::occup];
    for (std::int32_t l = 0; l < s->layout.nLoc; ++l)
        at(s->W, l, k) = 0.0f;
    fillPij(*s);
    for (std::int32_t i = 0; i < s->layout.nLoc; ++i)
        for (std::int32_t j = 0; j < s->layout.nLoc; ++j) {
            ASSERT_EQ(s->Pij.element(i, j, k), 0.0f);
            // Any comparison with nan is false, so this catches a nan that has spread into the
            // first two layers.
            ASSERT_GT(s->Pij.element(i, j, 0) + s->Pij.element(i, j, 1), -1.0f);
        }
}

// Here the weights are fine but every decay vanishes, which leaves the same zero denominator as an
// empty weight column, this time in all layers.
TEST(LocationProbability, DecayThatUnderflowsGivesZero) {
    auto s = syntheticState(exampleCounts(), 5);
    setAll(s->Cij, 100.0f);
    s->beta = 10.0f; // exp(-1000) is 0 in double
    fillPij(*s);
    EXPECT_TRUE(allEqual(s->Pij, 0.0f));
}

// With no enel or porto units the three zones are all the locations, so the denominator is 1 + 2 +
// 5 = 8.
TEST(LocationProbability, SumRunsOverZonesOnlyWithoutUnits) {
    auto s = area({3, 1, 0, 0, 0, 0, 0, 0, 0});
    at(s->W, 0, 0) = 1.0f;
    at(s->W, 1, 0) = 2.0f;
    at(s->W, 2, 0) = 5.0f;
    s->beta = 0.0f;
    EXPECT_FLOAT_EQ(locationProbability(*s, 0, 2, 0), 5.0f / 8.0f);
}

// ---------------------------------------------------------------- Employment

TEST(EmploymentSteps, ResidentsSpreadOverTwoZones) {
    auto s = area({2, 1, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(s->layout.nSect, 2);
    ASSERT_EQ(s->layout.nSectExt, 3);
    // Sectors take rows 0 and 1, so row 2 is that of the nonocc residents, who sit in column 0 of
    // P because the area has no occup.
    at(s->Gamma, 2, 0) = 1.0f;
    at(s->C, 2, 0) = 0.5f;
    at(s->P, 0, 0) = 100.0f;
    s->Pij.element(0, 0, 0) = 0.75f;
    s->Pij.element(0, 1, 0) = 0.25f;
    // The 100 residents times Gamma 1 and C 0.5 induce 50 jobs, which Pij splits into 37.5 and
    // 12.5.
    locateIndMot(*s);
    EXPECT_EQ(at(s->Esim, 0, 0), 37.5f);
    EXPECT_EQ(at(s->Esim, 1, 0), 12.5f);
}

TEST(EmploymentSteps, EnelUnitInducesItsOwnActivity) {
    auto s = area({2, 1, 0, 1, 0, 0, 0, 0, 0});
    // Units follow the zones among the locations, and locStart[1] is the first enel unit. Each
    // unit is paired with a sector of its own.
    const std::int32_t loc = s->layout.locStart[1], sec = s->layout.sectStart[Group::enel];
    at(s->E, loc, sec) = 10.0f;
    at(s->Gamma, sec, sec) = 1.0f;
    at(s->C, sec, sec) = 1.0f;
    s->Pij.element(loc, loc, sec) = 1.0f;
    locateEnel(*s);
    EXPECT_EQ(at(s->Esim, loc, sec), 10.0f);
}

// With Gamma at 0 no activity or resident induces anything, so what is left in a computed element
// is its D. This shows which elements the seven steps compute between them.
TEST(EmploymentSteps, WithoutCoefficientsEveryComputedElementIsD) {
    auto s = syntheticState(exampleCounts(), 3);
    setAll(s->Gamma, 0.0f);
    fillPij(*s);
    setNonOccupied(*s);
    for (auto step :
         {locateIndMot, locateEnel, locatePorto, locateSimp, locateSimppop, locateSpop, locatePA})
        step(*s);
    const SectorLayout& L = s->layout;
    for (std::int32_t d = 0; d < L.nLoc; ++d)
        for (std::int32_t t = 0; t < L.nSect; ++t) {
            const bool zone = d < L.nZones;
            const bool unitSector = t >= L.sectStart[Group::enel] && t < L.sectStart[Group::simp];
            // The n-th unit of a group owns the n-th sector of that group. In the example area
            // location 10 owns the first enel sector and location 11 the first porto sector.
            const bool ownUnit =
                (d >= L.locStart[1] && d < L.locStart[2] &&
                 t - L.sectStart[Group::enel] == d - L.locStart[1]) ||
                (d >= L.locStart[2] && t - L.sectStart[Group::porto] == d - L.locStart[2] &&
                 t >= L.sectStart[Group::porto]);
            // A zone holds every sector but those of the units, and a unit holds only its own
            // sector; all other elements are expected to be 0.
            const bool computed = zone ? !unitSector : ownUnit;
            ASSERT_EQ(at(s->Esim, d, t), computed ? at(s->D, d, t) : 0.0f) << d << "," << t;
        }
}

// Runs one step on two states that differ only in the given changes and
// checks that the step's targets are equal.
template <typename Change>
void expectStepIgnores(void (*step)(ModelState&), Group g, std::int32_t count, Change change) {
    // The shared seed makes the states identical until the change, which comes before fillPij so
    // that its effect on the probabilities would count as well.
    auto a = syntheticState(exampleCounts(), 21);
    auto b = syntheticState(exampleCounts(), 21);
    change(*b);
    for (ModelState* s : {a.get(), b.get()}) {
        fillPij(*s);
        step(*s);
    }
    for (std::int32_t d = 0; d < a->layout.nZones; ++d)
        for (std::int32_t k = 0; k < count; ++k) {
            // The count must be the group's size in exampleCounts; a larger one would run on into
            // the sectors of the next group.
            const std::int32_t t = a->layout.sectStart[g] + k;
            ASSERT_EQ(at(a->Esim, d, t), at(b->Esim, d, t)) << d << "," << t;
        }
}

TEST(EmploymentSteps, SpopIgnoresActivities) {
    expectStepIgnores(locateSpop, Group::spop, 2, [](ModelState& s) { setAll(s.E, 55.0f); });
}

TEST(EmploymentSteps, SimpIgnoresResidentsAndSpopAndPaActivities) {
    expectStepIgnores(locateSimp, Group::simp, 2, [](ModelState& s) {
        setAll(s.P, 123.0f);
        const SectorLayout& L = s.layout;
        // sectLast is itself a sector, so the bound is inclusive, unlike nSect in the other loops.
        for (std::int32_t i = 0; i < L.nZones; ++i)
            for (std::int32_t t = L.sectStart[Group::spop]; t <= L.sectLast; ++t)
                at(s.E, i, t) = 999.0f;
    });
}

TEST(EmploymentSteps, NoUnitsMeansNothingWrittenForThem) {
    auto s = syntheticState({4, 2, 1, 0, 0, 1, 1, 1, 1}, 4);
    // The marker -1 shows any write at all, even one of 0, which a cleared matrix would hide.
    setAll(s->Esim, -1.0f);
    fillPij(*s);
    locateEnel(*s);
    locatePorto(*s);
    EXPECT_TRUE(allEqual(s->Esim, -1.0f));
}

TEST(EmploymentSteps, NonOccupiedResidentsInduceThroughTheirOwnRow) {
    auto s = area({2, 1, 0, 0, 0, 0, 0, 0, 1});
    const SectorLayout& L = s->layout;
    const std::int32_t nonocc = L.sectStart[Group::nonocc];
    at(s->T, 0, 0) = 40.0f;
    at(s->T, 1, 0) = 8.0f;
    at(s->Gamma, nonocc, 0) = 0.5f;
    at(s->C, nonocc, 0) = 0.5f;
    // The occup row gets larger coefficients as a trap: a step that applied them to the nonocc
    // residents would give 48 and not 12.
    at(s->Gamma, L.sectStart[Group::occup], 0) = 1.0f; // occup residents: none
    at(s->C, L.sectStart[Group::occup], 0) = 1.0f;
    for (std::int32_t q = 0; q < 2; ++q) {
        s->Pij.element(q, 0, 0) = 1.0f;
        s->Pij.element(q, 1, 0) = 0.0f;
    }
    // Has to come before the locate step, since it moves T into the nonocc column of P, where the
    // step finds these residents.
    setNonOccupied(*s);
    locateIndMot(*s);
    EXPECT_EQ(at(s->Esim, 0, 0), 12.0f); // (40 + 8) * 0.25
    EXPECT_EQ(at(s->Esim, 1, 0), 0.0f);
}

// ---------------------------------------------------------------- Residents

TEST(ResidentLocation, OneZoneOneCategory) {
    auto s = area({1, 1, 0, 0, 0, 0, 0, 0, 1});
    at(s->E, 0, 0) = 200.0f;
    at(s->Delta, 0, 0) = 0.5f;
    at(s->Tfr, 0, 0) = 1.25f;
    // Residents use the Pij layers that start at the occup group, after those of the sectors.
    s->Pij.element(0, 0, s->layout.sectStart[Group::occup]) = 1.0f;
    locateResidents(*s);
    // 200 workers * Delta 0.5 * Tfr 1.25 * probability 1 = 125.
    EXPECT_EQ(at(s->Psim, 0, 0), 125.0f);
    EXPECT_EQ(s->PijR.element(0, 0, 0), 125.0f);
}

TEST(ResidentLocation, NonOccupiedComesFromT) {
    auto s = syntheticState(exampleCounts(), 8);
    // A value typed into the nonocc column must not survive. That column comes after the occup
    // ones, at index nOccup.
    at(s->P, 3, s->layout.nOccup) = 4444.0f;
    setNonOccupied(*s);
    for (std::int32_t i = 0; i < s->layout.nZones; ++i) {
        EXPECT_EQ(at(s->P, i, s->layout.nOccup), at(s->T, i, 0));
        EXPECT_EQ(at(s->Psim, i, s->layout.nOccup), at(s->T, i, 0));
    }
}

TEST(ResidentLocation, WithoutOccupNothingIsWrittenButTIsCopied) {
    auto s = syntheticState({5, 2, 1, 1, 1, 1, 1, 1, 0}, 9);
    setAll(s->Psim, -2.0f);
    setAll(s->PijR, -2.0f);
    fillPij(*s);
    locateResidents(*s);
    EXPECT_TRUE(allEqual(s->Psim, -2.0f));
    EXPECT_TRUE(allEqual(s->PijR, -2.0f));
    // Called only after the checks above because it writes Psim. With no occup the nonocc column
    // is column 0.
    setNonOccupied(*s);
    for (std::int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(at(s->Psim, i, 0), at(s->T, i, 0));
}

TEST(ResidentLocation, ZeroDeltaGivesNoEmployedResidents) {
    auto s = syntheticState(exampleCounts(), 10);
    setAll(s->Delta, 0.0f);
    simulate(*s);
    // Leaves out the nonocc column, which comes from T and does not depend on Delta.
    for (std::int32_t j = 0; j < s->layout.nZones; ++j)
        for (std::int32_t o = 0; o < s->layout.nOccup; ++o)
            ASSERT_EQ(at(s->Psim, j, o), 0.0f);
    EXPECT_TRUE(allEqual(s->PijR, 0.0f));
}

TEST(ResidentLocation, UnitWorkersAreOneTermInTheirOwnColumn) {
    auto s = area({2, 1, 0, 1, 0, 0, 0, 0, 1});
    const SectorLayout& L = s->layout;
    const std::int32_t loc = L.locStart[1], sec = L.sectStart[Group::enel];
    const std::int32_t layer = L.sectStart[Group::occup];
    at(s->E, loc, sec) = 30.0f;
    at(s->E, 0, 0) = 1000.0f;
    at(s->Delta, sec, 0) = 0.5f;
    at(s->Delta, 0, 0) = 0.25f;
    setAll(s->Tfr, 1.0f);
    // Pij is indexed from workplace to residence, while PijR puts the residence first, so the
    // indices swap in the checks below.
    s->Pij.element(loc, 1, layer) = 0.5f;
    s->Pij.element(0, 1, layer) = 0.125f;
    locateResidents(*s);
    EXPECT_EQ(s->PijR.element(1, loc, 0), 7.5f);
    EXPECT_EQ(s->PijR.element(1, 0, 0), 31.25f);
    // The unit gives 30 * 0.5 * 0.5 = 7.5 and zone 0 gives 1000 * 0.25 * 0.125 = 31.25. Psim is
    // the sum of PijR over the workplaces, here 38.75.
    EXPECT_EQ(at(s->Psim, 1, 0), 38.75f);
}

TEST(ResidentLocation, NonOccupiedLayerOfPijRStaysZero) {
    auto s = syntheticState(exampleCounts(), 12);
    simulate(*s);
    // The second run starts from the E and P that the first one left, so the layer must stay zero
    // with those too.
    simulate(*s);
    for (std::int32_t j = 0; j < s->layout.nZones; ++j)
        for (std::int32_t w = 0; w < s->layout.nLoc; ++w)
            ASSERT_EQ(s->PijR.element(j, w, s->layout.nOccup), 0.0f);
}

// ---------------------------------------------------------------- Simula

TEST(Simulate, StartUpLeavesEverythingZero) {
    auto s = area(exampleCounts());
    simulate(*s);
    EXPECT_TRUE(allEqual(s->Pij, 1.0f / 12.0f));
    // D and T are 0 at start-up, so nothing sets activity off even though the probabilities are
    // already in place.
    for (const matrix* m : {&s->E, &s->P, &s->Esim, &s->Psim, &s->PijR})
        EXPECT_TRUE(allEqual(*m, 0.0f));
}

TEST(Simulate, WithoutCoefficientsEIsD) {
    auto s = syntheticState(exampleCounts(), 14);
    setAll(s->Gamma, 0.0f);
    simulate(*s);
    for (std::int32_t d = 0; d < s->layout.nLoc; ++d)
        for (std::int32_t t = 0; t < s->layout.nSect; ++t)
            ASSERT_EQ(at(s->E, d, t), at(s->Esim, d, t));
    EXPECT_EQ(at(s->E, 0, 0), at(s->D, 0, 0));
    // A zone does not compute the enel sector, so replacing E by Esim leaves 0 there whatever E
    // held before.
    EXPECT_EQ(at(s->E, 0, s->layout.sectStart[Group::enel]), 0.0f);
}

TEST(Simulate, ReplacesEAndPAndTypedNonOccupied) {
    auto s = syntheticState(exampleCounts(), 15);
    at(s->P, 0, s->layout.nOccup) = 77777.0f;
    simulate(*s);
    EXPECT_EQ(at(s->P, 0, s->layout.nOccup), at(s->T, 0, 0));
    for (std::int32_t i = 0; i < s->layout.nZones; ++i)
        for (std::int32_t o = 0; o < s->layout.nOccExt; ++o)
            ASSERT_EQ(at(s->P, i, o), at(s->Psim, i, o));
}

// The fresh state shares only E and P with the first run. Equal results show that a run takes over
// nothing else from the one before, such as old probabilities or Esim.
TEST(Simulate, SecondRunStartsFromTheFirst) {
    auto s = syntheticState(exampleCounts(), 16);
    simulate(*s);
    auto fresh = syntheticState(exampleCounts(), 16);
    fresh->E = s->E;
    fresh->P = s->P;
    // Keeps the first result, because the next simulate replaces E.
    matrix firstE(s->E.rows(), s->E.cols(), 1);
    firstE = s->E;
    simulate(*s);
    simulate(*fresh);
    bool changed = false;
    for (std::int32_t i = 0; i < s->layout.nLoc; ++i)
        for (std::int32_t t = 0; t < s->layout.nSect; ++t) {
            ASSERT_EQ(at(s->E, i, t), at(fresh->E, i, t));
            changed = changed || at(s->E, i, t) != firstE.element(i, t, 0);
        }
    // Without this the test would also pass if the first run had already reached values that
    // repeat themselves.
    EXPECT_TRUE(changed);
}

// ---------------------------------------------------------------- Calib. W

TEST(CalibrateW, StartUpClearsEveryWeight) {
    auto s = area(exampleCounts());
    calibrateW(*s);
    EXPECT_TRUE(allEqual(s->W, 0.0f));
    // Once all weights are 0 every denominator is 0, so the probabilities drop from 1/12 to 0.
    simulate(*s);
    EXPECT_TRUE(allEqual(s->Pij, 0.0f));
}

TEST(CalibrateW, ReproducedValuesKeepTheirWeights) {
    // Without coefficients Esim is D; with E = D and P = the Psim of the same
    // weights every ratio is 1.
    const AreaCounts counts{6, 2, 1, 0, 0, 1, 1, 1, 2};
    // An element with 0 both observed and modelled loses its weight, as at start-up, so the zero
    // share is set to 0. The area has no units either, since theirs are cleared in the resident
    // columns.
    SyntheticValues values;
    values.zeroShare = 0.0f;
    auto probe = syntheticState(counts, 17, values);
    auto s = syntheticState(counts, 17, values);
    for (ModelState* m : {probe.get(), s.get()}) {
        setAll(m->Gamma, 0.0f);
        m->E = m->D;
    }
    // Run only for its Psim, which comes from the weights held before the update. As s still has
    // those weights, it must reproduce this P exactly.
    calibrateW(*probe);
    s->P = probe->Psim;
    const std::int32_t nLoc = s->layout.nLoc, nExt = s->layout.nSectExt;
    matrix before(nLoc, nExt, 1);
    before = s->W;
    calibrateW(*s);
    for (std::int32_t i = 0; i < nLoc; ++i)
        for (std::int32_t k = 0; k < nExt; ++k)
            ASSERT_EQ(at(s->W, i, k), before.element(i, k, 0)) << i << "," << k;
}

TEST(CalibrateW, DoubleObservedDoublesTheWeight) {
    // Without coefficients Esim is D whatever E holds.
    auto s = syntheticState(exampleCounts(), 18);
    setAll(s->Gamma, 0.0f);
    at(s->D, 2, 1) = 37.25f;
    at(s->E, 2, 1) = 74.5f;
    at(s->D, 4, 0) = 10.0f;
    at(s->E, 4, 0) = 10.0f;
    at(s->W, 2, 1) = 1.5f;
    at(s->W, 4, 0) = 3.25f;
    // The weight is multiplied by observed over modelled: 74.5 / 37.25 = 2 turns 1.5 into 3, and
    // 10 / 10 = 1 leaves 3.25 alone.
    calibrateW(*s);
    EXPECT_EQ(at(s->W, 2, 1), 3.0f);
    EXPECT_EQ(at(s->W, 4, 0), 3.25f);
}

TEST(CalibrateW, UnitsLoseTheirResidentialWeightsAndInputsStay) {
    auto s = syntheticState(exampleCounts(), 19);
    auto before = syntheticState(exampleCounts(), 19);
    const float beta = s->beta;
    calibrateW(*s);
    const SectorLayout& L = s->layout;
    // Units house no residents, so their weights in the occup and nonocc columns all go to 0.
    for (std::int32_t u = L.locStart[1]; u < L.nLoc; ++u)
        for (std::int32_t o = 0; o < L.nOccExt; ++o)
            EXPECT_EQ(at(s->W, u, L.sectStart[Group::occup] + o), 0.0f);
    EXPECT_EQ(s->beta, beta);
    for (std::int32_t i = 0; i < L.nLoc; ++i)
        for (std::int32_t t = 0; t < L.nSect; ++t)
            ASSERT_EQ(at(s->E, i, t), at(before->E, i, t));
    // Covers the occup columns only; the nonocc column of P is not held to stay the same.
    for (std::int32_t i = 0; i < L.nZones; ++i)
        for (std::int32_t o = 0; o < L.nOccup; ++o)
            ASSERT_EQ(at(s->P, i, o), at(before->P, i, o));
}

// ---------------------------------------------------------------- Calib. Beta

TEST(CalibrateBeta, OneLocation) {
    auto s = area({1, 1, 0, 0, 0, 0, 0, 0, 0});
    s->beta = 1.0f;
    at(s->Fij, 0, 0) = 4.0f;
    at(s->Cij, 0, 0) = 2.0f;
    const BetaCalibration r = calibrateBeta(*s);
    EXPECT_EQ(at(s->Oi, 0, 0), 4.0f);
    EXPECT_EQ(at(s->Dj, 0, 0), 4.0f);
    // With one location all 4 trips go there at cost 2, in the model as in the data. Both totals
    // are 8, and beta times their ratio stays 1.
    EXPECT_EQ(r.cTot, 8.0f);
    EXPECT_EQ(r.cTotCal, 8.0f);
    EXPECT_EQ(r.beta, 1.0f);
    const BetaBoxTexts texts = showBetaCalibration(*s, r);
    EXPECT_EQ(texts.beta, "1.000");
    EXPECT_EQ(texts.cTot, "8.000");
    EXPECT_EQ(texts.cTotCal, "8.000");
    EXPECT_EQ(s->beta, 1.0f);
}

TEST(CalibrateBeta, TwoLocations) {
    auto s = area({2, 1, 0, 0, 0, 0, 0, 0, 0});
    s->beta = 1.0f;
    at(s->Fij, 0, 1) = 10.0f;
    at(s->Fij, 1, 0) = 10.0f;
    at(s->Cij, 0, 1) = 1.0f;
    at(s->Cij, 1, 0) = 1.0f;
    const BetaCalibration r = calibrateBeta(*s);
    for (std::int32_t l = 0; l < 2; ++l) {
        EXPECT_EQ(at(s->Oi, l, 0), 10.0f);
        EXPECT_EQ(at(s->Dj, l, 0), 10.0f);
    }
    EXPECT_EQ(r.cTot, 20.0f);
    // The model sends 0.2689 of the trips across, which costs 5.379 against the observed 20. The
    // new beta is the old one times modelled over observed cost, 1 * 5.379 / 20.
    const double share = std::exp(-1.0) / (1.0 + std::exp(-1.0));
    EXPECT_NEAR(r.cTotCal, 20.0 * share, 1e-5);
    EXPECT_NEAR(r.beta, share, 1e-6);
    // calibrateBeta stores the unrounded value. Showing the result then reads beta back from its
    // three-decimal text, so the state ends at 0.269.
    EXPECT_EQ(s->beta, r.beta);
    const BetaBoxTexts texts = showBetaCalibration(*s, r);
    EXPECT_EQ(texts.beta, "0.269");
    EXPECT_EQ(texts.cTot, "20.000");
    EXPECT_EQ(texts.cTotCal, "5.379");
    EXPECT_EQ(s->beta, 0.269f);
}

struct ClampCase {
    float before, after;
};
class CalibrateBetaWithoutFlows : public ::testing::TestWithParam<ClampCase> {};

// With no flows both totals come out as 1e-9 and not 0, so their ratio is 1 and the result shows
// the clamp to -10..10 alone.
TEST_P(CalibrateBetaWithoutFlows, KeepsTheClampedBeta) {
    auto s = syntheticState(exampleCounts(), 20);
    setAll(s->Fij, 0.0f);
    s->beta = GetParam().before;
    const BetaCalibration r = calibrateBeta(*s);
    EXPECT_TRUE(allEqual(s->Oi, 0.0f));
    EXPECT_TRUE(allEqual(s->Dj, 0.0f));
    EXPECT_EQ(r.cTot, 1e-9f);
    EXPECT_EQ(r.cTotCal, 1e-9f);
    EXPECT_EQ(r.beta, GetParam().after);
    const BetaBoxTexts texts = showBetaCalibration(*s, r);
    EXPECT_EQ(texts.cTot, "0.000");
    EXPECT_EQ(texts.cTotCal, "0.000");
}

// Covers both sides outside the range, its upper bound, which must pass unchanged, and values
// inside it.
INSTANTIATE_TEST_SUITE_P(Clamp, CalibrateBetaWithoutFlows,
                         ::testing::Values(ClampCase{25.0f, 10.0f}, ClampCase{-25.0f, -10.0f},
                                           ClampCase{0.0f, 0.0f}, ClampCase{10.0f, 10.0f},
                                           ClampCase{0.5f, 0.5f}));

// The update multiplies beta by a ratio, so a beta of 0 cannot be moved by pressing again.
TEST(CalibrateBeta, ZeroBetaStaysZeroWithFlows) {
    auto s = syntheticState(exampleCounts(), 22);
    s->beta = 0.0f;
    EXPECT_EQ(calibrateBeta(*s).beta, 0.0f);
}

TEST(CalibrateBeta, TotalsAreRowAndColumnSums) {
    auto s = syntheticState(exampleCounts(), 23);
    calibrateBeta(*s);
    for (std::int32_t l = 0; l < s->layout.nLoc; ++l) {
        double row = 0.0, col = 0.0;
        for (std::int32_t m = 0; m < s->layout.nLoc; ++m) {
            row += at(s->Fij, l, m);
            col += at(s->Fij, m, l);
        }
        // The tolerance allows for float rounding, as the sums here are taken in double.
        EXPECT_NEAR(at(s->Oi, l, 0), row, 1e-3);
        EXPECT_NEAR(at(s->Dj, l, 0), col, 1e-3);
    }
}

// ---------------------------------------------------------------- Beta box

struct BoxCase {
    float beta;
    const char* text;
    float readBack;
};
class BetaBoxText : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BetaBoxText, ShowsSixDecimalsAndReadsBack) {
    auto s = area({1, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(betaBoxText(GetParam().beta), GetParam().text);
    readBackBeta(*s, betaBoxText(GetParam().beta));
    EXPECT_EQ(s->beta, GetParam().readBack);
}

INSTANTIATE_TEST_SUITE_P(Values, BetaBoxText,
                         ::testing::Values(BoxCase{1.0f, "1.000000", 1.0f},
                                           BoxCase{0.1234567f, "0.123457", 0.123457f},
                                           BoxCase{-2.5f, "-2.500000", -2.5f},
                                           BoxCase{1e-7f, "0.000000", 0.0f}));

TEST(BetaBox, CalibrationResultIsShownToThreeDecimals) {
    auto s = area({1, 0, 0, 0, 0, 0, 0, 0, 0});
    // The result is made up and not computed, so the beta found in the state afterwards can only
    // come from showing it.
    const BetaBoxTexts texts = showBetaCalibration(*s, BetaCalibration{0.123456f, 1e-9f, 12.3456f});
    EXPECT_EQ(texts.beta, "0.123");
    EXPECT_EQ(texts.cTot, "0.000");
    EXPECT_EQ(texts.cTotCal, "12.346");
    EXPECT_EQ(s->beta, 0.123f);
}

} // namespace

} // namespace ombrive
