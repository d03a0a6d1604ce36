#include "model/ExactKernels.h"
#include "model/ModelOperations.h"
#include "model/ModelRuns.h"
#include "model/ModelSteps.h"
#include "model/ModelThreads.h"
#include "model/NonFiniteCells.h"
#include "model/ResidentWorkplaces.h"
#include "model/ZoneColumns.h"
#include "tests/support/LiteralModel.h"
#include "tests/support/PinnedKernels.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/SyntheticArea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace ombrive {

namespace {

using exact::Isa;

// The first element of a layer whose bits differ, or "".
std::string layerDifference(const float* got, const float* want, const matrix& m, std::int32_t k) {
    for (std::size_t n = 0; n < m.layerSize(); ++n)
        if (std::memcmp(got + n, want + n, sizeof(float)) != 0) {
            std::ostringstream where;
            where.precision(9);
            where << "(" << n / static_cast<std::size_t>(m.cols()) << ", "
                  << n % static_cast<std::size_t>(m.cols()) << ", " << k << "): " << got[n]
                  << " vs " << want[n];
            return where.str();
        }
    return "";
}

// Every layer as the non-filling readers see it (rows in a few pieces, and
// single values), against a matrix stored whole; the layers stay lazy.
void expectLazyReadsEqual(const matrix& lazy, const matrix& stored, std::int32_t layers) {
    std::vector<float> rows(lazy.layerSize());
    for (std::int32_t k = 0; k < layers; ++k) {
        ASSERT_NE(lazy.lazySource(k), nullptr) << "layer " << k;
        const std::int32_t half = lazy.rows() / 2;
        lazy.readRows(k, 0, half, rows.data());
        lazy.readRows(k, half, lazy.rows() - half,
                      rows.data() + static_cast<std::size_t>(half) * lazy.cols());
        ASSERT_EQ(layerDifference(rows.data(), stored.layerData(k), lazy, k), "");
        for (std::int32_t i = 0; i < lazy.rows(); i += 7)
            for (std::int32_t j = 0; j < lazy.cols(); j += 5) {
                const float got = lazy.value(i, j, k), want = stored.element(i, j, k);
                ASSERT_EQ(std::memcmp(&got, &want, sizeof(float)), 0)
                    << "(" << i << ", " << j << ", " << k << ")";
            }
        EXPECT_NE(lazy.lazySource(k), nullptr) << "a reader filled layer " << k;
    }
}

void expectSameBits(const matrix& a, const matrix& b, const char* name) {
    for (std::int32_t k = 0; k < a.layers(); ++k)
        ASSERT_EQ(layerDifference(a.layerData(k), b.layerData(k), a, k), "") << name;
}

struct Area {
    const char* name;
    AreaCounts counts;
    SyntheticValues values;
};

const Area areas[] = {
    {"regional", regionalCounts(70, 14), SyntheticValues{}},
    {"noUnits", {12, 2, 1, 0, 0, 2, 1, 2, 3}, SyntheticValues{}},
    {"decayUnderflows", regionalCounts(25, 14), SyntheticValues{0.15f, 20.0f, 60.0f}},
    {"tinyProbabilities", regionalCounts(25, 14), SyntheticValues{0.15f, 1.5f, 60.0f}},
};

class LazyProbabilities : public ::testing::TestWithParam<std::tuple<std::size_t, Isa, int>> {
  protected:
    void SetUp() override {
        if (!pinKernels(std::get<1>(GetParam()), std::get<2>(GetParam())))
            GTEST_SKIP() << "this CPU lacks the instruction set";
    }
    void TearDown() override { unpinKernels(); }
    std::unique_ptr<ModelState> state() const {
        const Area& a = areas[std::get<0>(GetParam())];
        return syntheticState(a.counts, 77, a.values);
    }
};

// After each press every reader sees the values the model defines (those
// of Pij stored whole by the plain model), the non-filling ones without
// filling, and the layers then filled hold the same.
TEST_P(LazyProbabilities, EveryReaderSeesThePressValues) {
    auto s = state(), expected = state();
    for (int round = 1; round <= 2; ++round) {
        simulate(*s);
        literal::simulate(*expected);
        expectLazyReadsEqual(s->Pij, expected->Pij, s->Pij.layers());
        expectLazyReadsEqual(s->PijR, expected->PijR, s->layout.nOccup);
        EXPECT_EQ(s->PijR.lazySource(s->layout.nOccup), nullptr); // nonocc: never written
        expectSameBits(s->E, expected->E, "E");
        expectSameBits(s->PijR, expected->PijR, "PijR");
        expectSameBits(s->Pij, expected->Pij, "Pij filled");
        for (std::int32_t k = 0; k < s->Pij.layers(); ++k)
            EXPECT_EQ(s->Pij.lazySource(k), nullptr);
    }
}

// A Pij edited after a press keeps the edit, the other layers keep the
// press's values when W, Cij and beta change, and steps run on their own
// read both as stored.
TEST_P(LazyProbabilities, EditsAreKeptAndTheStepsReadThem) {
    auto s = state(), expected = state();
    simulate(*s);
    literal::simulate(*expected);
    const std::int32_t occ = s->layout.sectStart[SectorLayout::Group::occup];
    for (ModelState* m : {s.get(), expected.get()}) {
        m->Pij.element(2, 1, 0) = 0.5f;
        m->Pij.element(3, 0, occ) = 0.25f;
        m->W.element(1, 0, 0) = 7.0f;
        m->Cij.element(0, 1, 0) = 3.0f;
        m->beta = 0.5f;
        m->E.element(0, 0, 0) = 1234.0f;
        if (m->layout.nOccup > 0)
            m->Delta.element(0, 0, 0) = 0.75f;
    }
    // Pij (r) still shows the press, from the Pij and E of then.
    expectLazyReadsEqual(s->PijR, expected->PijR, s->layout.nOccup);
    if (s->layout.nOccup > 0) {
        for (ModelState* m : {s.get(), expected.get()})
            m->PijR.element(1, 2, 0) = -8.0f;
        EXPECT_EQ(s->PijR.value(1, 2, 0), -8.0f);
    }
    EXPECT_EQ(s->Pij.lazySource(0), nullptr);
    EXPECT_NE(s->Pij.lazySource(1), nullptr);
    for (auto step : {std::make_pair(&locateIndMot, &literal::locateIndMot),
                      std::make_pair(&locateSimppop, &literal::locateSimppop),
                      std::make_pair(&locateResidents, &literal::locateResidents)}) {
        step.first(*s);
        step.second(*expected);
    }
    expectSameBits(s->Esim, expected->Esim, "Esim");
    expectSameBits(s->Psim, expected->Psim, "Psim");
    expectSameBits(s->PijR, expected->PijR, "PijR");
    for (std::int32_t k = 1; k < s->Pij.layers(); ++k) {
        if (k != occ) {
            EXPECT_NE(s->Pij.lazySource(k), nullptr) << "layer " << k;
        }
    }
    expectSameBits(s->Pij, expected->Pij, "Pij");
}

std::string paramName(const ::testing::TestParamInfo<std::tuple<std::size_t, Isa, int>>& info) {
    return std::string(areas[std::get<0>(info.param)].name) + "_" +
           exact::isaName(std::get<1>(info.param)) + "_" + std::to_string(std::get<2>(info.param)) +
           "threads";
}

INSTANTIATE_TEST_SUITE_P(Cases, LazyProbabilities,
                         ::testing::Combine(::testing::Range<std::size_t>(0, std::size(areas)),
                                            ::testing::Values(Isa::portable, Isa::avx2,
                                                              Isa::avx512),
                                            ::testing::Values(1, 3, 8)),
                         paramName);

// A copy of a state shares the press's probabilities until either is
// edited; an edit of one leaves the other as it was.
TEST(LazyProbabilitiesCopy, ACopySharesThemAndAnEditStaysInItsOwnState) {
    auto s = syntheticState(regionalCounts(40, 12), 5);
    simulate(*s);
    s->Pij.element(1, 1, 1) = 0.125f; // a filled layer is copied as it stands
    auto copy = copyModelState(*s);
    for (std::int32_t k = 0; k < s->Pij.layers(); ++k)
        EXPECT_EQ(copy->Pij.lazySource(k), s->Pij.lazySource(k)) << "layer " << k;
    const float before = s->Pij.value(4, 3, 2);
    copy->Pij.element(4, 3, 2) = 9.0f;
    EXPECT_EQ(s->Pij.value(4, 3, 2), before);
    EXPECT_EQ(copy->Pij.value(4, 3, 2), 9.0f);
    EXPECT_EQ(copy->Pij.value(1, 1, 1), 0.125f);
    // Both go on to the same next press.
    simulate(*s);
    simulate(*copy);
    expectSameBits(copy->Pij, s->Pij, "Pij");
    expectSameBits(copy->E, s->E, "E");
}

// A Pij or Pij (r) seen through its storage from outside (the Python
// package's array) is written by every press, so that the view shows each
// press's values.
TEST(LazyProbabilitiesPinned, APinnedPijIsFilledByEveryPress) {
    auto s = syntheticState(regionalCounts(40, 12), 6),
         expected = syntheticState(regionalCounts(40, 12), 6);
    const float* view = s->Pij.pinnedData();
    const float* residents = s->PijR.pinnedData();
    for (int round = 1; round <= 2; ++round) {
        simulate(*s);
        literal::simulate(*expected);
        EXPECT_FALSE(s->Pij.anyLazy());
        EXPECT_FALSE(s->PijR.anyLazy());
        for (std::int32_t k = 0; k < s->Pij.layers(); ++k)
            ASSERT_EQ(layerDifference(view + static_cast<std::size_t>(k) * s->Pij.layerSize(),
                                      expected->Pij.layerData(k), s->Pij, k),
                      "");
        for (std::int32_t k = 0; k < s->PijR.layers(); ++k)
            ASSERT_EQ(layerDifference(residents + static_cast<std::size_t>(k) * s->PijR.layerSize(),
                                      expected->PijR.layerData(k), s->PijR, k),
                      "");
    }
}

// A press stopped before it runs (its inputs would break Pij) leaves Pij
// showing the last press that ran.
TEST(LazyProbabilitiesHalted, AHaltedPressLeavesTheLastPressShown) {
    auto s = syntheticState(regionalCounts(40, 12), 7),
         expected = syntheticState(regionalCounts(40, 12), 7);
    simulate(*s);
    literal::simulate(*expected);
    s->beta = std::numeric_limits<float>::quiet_NaN();
    const PressRecord r = pressSimulate(*s);
    ASSERT_TRUE(r.halted.has_value());
    expectLazyReadsEqual(s->Pij, expected->Pij, s->Pij.layers());
    expectLazyReadsEqual(s->PijR, expected->PijR, s->layout.nOccup);
}

// The non-finite check looks at lazy Pij (r) without filling it, known
// finite or computed, and finds what reading every value finds.
TEST(LazyProbabilitiesNonFinite, LazyResidentsAreCheckedWithoutBeingFilled) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        void (*prepare)(ModelState&);
        bool nonFinite;
    };
    const Case cases[] = {
        {"clean", [](ModelState&) {}, false},
        {"hugeActivity",
         [](ModelState& s) {
             s.E.element(2, 0, 0) = 3.0e38f;
             s.Delta.element(0, 0, 0) = 1e3f;
             s.Tfr.element(0, 0, 0) = 1e3f;
         },
         true},
        {"infiniteActivity", [](ModelState& s) { s.E.element(3, 1, 0) = inf; }, true},
        {"negativeShare", [](ModelState& s) { s.Delta.element(1, 0, 0) = -0.5f; }, false},
        {"hugeUnit",
         [](ModelState& s) {
             const std::int32_t u = s.layout.locStart[1],
                                k = s.layout.sectStart[SectorLayout::Group::enel];
             s.E.element(u, k, 0) = 3.0e38f;
             s.Delta.element(k, 0, 0) = 1e3f;
             s.Tfr.element(k, 0, 0) = 1e3f;
         },
         true}};
    for (const Case& c : cases) {
        const std::string name = c.name;
        auto s = syntheticState(regionalCounts(60, 14), 9);
        c.prepare(*s);
        modelsteps::runEmployment(*s);
        locateResidents(*s); // E as prepared, unlike Simula's
        ASSERT_TRUE(s->PijR.anyLazy()) << name;
        const NonFiniteCells lazy = findNonFiniteCells(s->PijR);
        EXPECT_TRUE(s->PijR.anyLazy()) << name;
        NonFiniteCells expected;
        const float* v = s->PijR.data();
        for (std::size_t n = 0; n < s->PijR.size(); ++n)
            if (!std::isfinite(v[n]) && expected.count++ == 0)
                expected.first = n;
        EXPECT_EQ(lazy.count, expected.count) << name;
        EXPECT_EQ(lazy.first, expected.first) << name;
        EXPECT_EQ(expected.count > 0, c.nonFinite) << name;
    }
}

// The categories' layers of a lazy Pij (r) added row block by row block,
// their decays shared, give the floats of a running sum over its layers
// read one after the other, whatever rows are asked for, on every vector
// unit and thread count.
TEST(LazyProbabilitiesCommuters, CategoriesAddedTogetherAreTheLayersAddedInOrder) {
    auto s = syntheticState(regionalCounts(150, 12), 21);
    const std::size_t n = static_cast<std::size_t>(s->layout.nLoc);
    const auto zones = static_cast<std::size_t>(s->layout.nZones);
    for (exact::Isa isa : {exact::Isa::portable, exact::Isa::avx2, exact::Isa::avx512}) {
        if (!exact::isaSupported(isa))
            continue;
        exact::useIsa(isa);
        for (int threads : {1, 7}) {
            setModelThreadCount(threads);
            simulate(*s);
            const auto* run = dynamic_cast<const ResidentWorkplaces*>(s->PijR.lazySource(0));
            ASSERT_NE(run, nullptr);
            ASSERT_EQ(run->categories.size(), static_cast<std::size_t>(s->layout.nOccup));
            for (auto [first, count] : {std::pair<std::size_t, std::size_t>{0, zones},
                                        {5, 37},
                                        {zones - 1, 1},
                                        {31, 33}}) {
                std::vector<float> want(count * n, 0.0f), layer(count * n), got(count * n, 0.0f);
                for (std::int32_t o = 0; o < s->layout.nOccup; ++o) {
                    s->PijR.readRows(o, static_cast<std::int32_t>(first),
                                     static_cast<std::int32_t>(count), layer.data());
                    for (std::size_t e = 0; e < layer.size(); ++e)
                        want[e] += layer[e];
                }
                run->addCategoryRows(first, count, got.data());
                EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0)
                    << exact::isaName(isa) << ", " << threads << " threads, rows " << first
                    << " to " << first + count;
            }
        }
    }
    exact::useIsa(exact::bestIsa());
    setModelThreadCount(0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Pij and Pij (r) take no memory after a press, only when filled.
TEST(LazyProbabilitiesMemory, APressLeavesPijOutOfMemory) {
    auto s = syntheticState(regionalCounts(900, 30), 8);
    const double pijBytes = static_cast<double>(s->Pij.size() + s->PijR.size()) * sizeof(float);
    ASSERT_GT(pijBytes, 90e6);
    simulate(*s); // the working storage of a press is in place from here on
    const double before = residentBytes();
    if (before == 0.0)
        GTEST_SKIP() << "no /proc/self/statm";
    simulate(*s);
    EXPECT_LT(residentBytes() - before, 0.25 * pijBytes);
    s->Pij.materialiseAll();
    s->PijR.materialiseAll();
    EXPECT_GT(residentBytes() - before, 0.8 * pijBytes);
    simulate(*s); // lazy again: the filled pages go back
    EXPECT_LT(residentBytes() - before, 0.25 * pijBytes);
}
#endif

} // namespace

} // namespace ombrive
