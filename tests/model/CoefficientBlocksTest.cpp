#include "model/CoefficientBlocks.h"
#include "model/ModelOperations.h"
#include "tests/support/SyntheticArea.h"

#include <gtest/gtest.h>

#include <memory>

namespace ombrive {

namespace {

// Two zones and one sector or category in every group.
const AreaCounts everyGroup{2, 1, 1, 1, 1, 1, 1, 1, 1};

void fill(matrix& m, float value) {
    std::fill(m.layerData(0), m.layerData(0) + m.layerSize(), value);
}

bool anyNonZero(const matrix& m) {
    return std::any_of(m.layerData(0), m.layerData(0) + m.layerSize(),
                       [](float v) { return v != 0.0f; });
}

// A cell is read exactly when a pair of coefficients there, and nowhere
// else, induces some activity: the table against the steps themselves.
TEST(CoefficientBlocks, TheTableIsWhatTheStepsRead) {
    auto base = std::make_unique<ModelState>(syntheticStudyArea(everyGroup));
    const SectorLayout& L = base->layout;
    ASSERT_EQ(L.nSectExt, 10);
    int read = 0;
    for (std::int32_t r = 0; r < L.nSectExt; ++r)
        for (std::int32_t t = 0; t < L.nSectExt; ++t) {
            auto s = std::make_unique<ModelState>(syntheticStudyArea(everyGroup));
            fill(s->E, 1.0f), fill(s->P, 1.0f), fill(s->T, 1.0f);
            s->Gamma.element(r, t, 0) = 1.0f;
            s->C.element(r, t, 0) = 1.0f;
            simulate(*s);
            EXPECT_EQ(anyNonZero(s->E), coefficientRead(L, r, t))
                << "row " << r << " (group " << groupOf(L, r) << "), column " << t;
            read += coefficientRead(L, r, t);
        }
    // 10 rows for each of the 6 targets ind, mot, enel, porto, simppop, PA;
    // 6 for simp; 2 for spop.
    EXPECT_EQ(read, 6 * 10 + 6 + 2);
}

TEST(CoefficientBlocks, NamesThePairsNoStepReads) {
    auto s = std::make_unique<ModelState>(syntheticStudyArea(everyGroup));
    const SectorLayout& L = s->layout;
    const std::int32_t ind = L.sectStart[SectorLayout::ind], spop = L.sectStart[SectorLayout::spop];
    const std::int32_t occup = L.sectStart[SectorLayout::occup];
    s->Gamma.element(ind, spop, 0) = 0.3f; // activity inducing a resident-only sector
    s->C.element(ind, spop, 0) = 0.5f;
    s->Gamma.element(ind, occup, 0) = 0.2f; // a target no step has, but C is 0 there
    s->C.element(ind, 0, 0) = 0.9f;         // read
    s->Gamma.element(ind, 0, 0) = 0.9f;
    const UnreadCoefficients unread = unreadCoefficients(*s);
    ASSERT_EQ(unread.count, 1);
    ASSERT_EQ(unread.first.size(), 1u);
    EXPECT_EQ(unread.first[0].row, ind);
    EXPECT_EQ(unread.first[0].column, spop);
    EXPECT_EQ(unread.first[0].rowName, s->GammaRows.labelOrEmpty(static_cast<std::size_t>(ind)));
    EXPECT_EQ(unread.first[0].gamma, 0.3f);
    EXPECT_EQ(unread.first[0].c, 0.5f);
    s->C.element(ind, occup, 0) = 1.0f;
    EXPECT_EQ(unreadCoefficients(*s).count, 2);
}

} // namespace

} // namespace ombrive
