/*
 * Checks that edits to a matrix can be taken back, newest first, with the exact old values. Edits
 * are announced before they are made, so that the old values can still be recorded; a
 * transposition is reported afterwards. The tests then undo step by step and compare the matrix
 * with snapshots or known values. Others limit the number of stored values, withdraw steps that
 * changed nothing, or test which ranges fit in a matrix.
 */
#include "model/EditHistory.h"

#include "tests/support/MatrixFixture.h"

#include <gtest/gtest.h>

namespace ombrive {

namespace {

// Every element of every layer, layer by layer.
std::vector<float> allValues(const matrix& m) {
    std::vector<float> all;
    for (std::int32_t k = 0; k < m.layers(); ++k) {
        const auto layer = layerValues(m, k);
        all.insert(all.end(), layer.begin(), layer.end());
    }
    return all;
}

// Gives each cell its own value for sizes up to 10: element (1, 2) of layer 1 is 112.1. The added
// 0.1 has no exact float, so values restored inexactly would show.
std::unique_ptr<matrix> numbered(std::int32_t n, std::int32_t layers) {
    auto m = std::make_unique<matrix>(n, n, layers);
    for (std::int32_t k = 0; k < layers; ++k)
        for (std::int32_t i = 0; i < n; ++i)
            for (std::int32_t j = 0; j < n; ++j)
                m->element(i, j, k) = 100.0f * static_cast<float>(k) +
                                      10.0f * static_cast<float>(i) + static_cast<float>(j) + 0.1f;
    return m;
}

TEST(EditHistory, UndoesEveryKindOfChangeNewestFirstBitForBit) {
    auto m = numbered(3, 2);
    EditHistory history;
    // Holds the state before each step, so the last entry is what the next undo must restore. The
    // state after the final edit is not kept, as no undo leads to it.
    std::vector<std::vector<float>> stages{allValues(*m)};

    // Typing "1", "12", "12.5" into one cell is one step.
    for (const float typed : {1.0f, 12.0f, 12.5f}) {
        history.beforeTyping(*m, 1, 2, 1);
        m->element(1, 2, 1) = typed;
    }
    stages.push_back(allValues(*m));
    const CellRange block{0, 1, 2, 2};
    history.beforeBlock(*m, 0, block);
    fillBlock(*m, 0, block, -7.25f);
    stages.push_back(allValues(*m));
    transposeSquare(*m);
    // No old values are needed here, because transposing a square matrix again restores it.
    history.afterTranspose();
    stages.push_back(allValues(*m));
    history.beforeWhole(*m);
    fillWithFirstElement(*m);

    std::vector<EditHistory::Undone> undone;
    while (auto step = history.undo(*m)) {
        undone.push_back(*step);
        EXPECT_EQ(allValues(*m), stages.back()) << "after undo " << undone.size();
        stages.pop_back();
    }
    EXPECT_TRUE(stages.empty());
    ASSERT_EQ(undone.size(), 4u);
    // Layer -1 marks a step that covers all layers, here the fill of the whole matrix and the
    // transposition after it in the list.
    EXPECT_EQ(undone[0].layer, -1);
    EXPECT_EQ(undone[0].range, (CellRange{0, 0, 3, 3}));
    EXPECT_EQ(undone[1].layer, -1);
    EXPECT_EQ(undone[2].layer, 0);
    EXPECT_EQ(undone[2].range, block);
    EXPECT_EQ(undone[3].layer, 1);
    EXPECT_EQ(undone[3].range, (CellRange{1, 2, 1, 1}));
    EXPECT_TRUE(history.empty());
    EXPECT_FALSE(history.forgotSome());
}

TEST(EditHistory, TypingIsOneStepPerCellUntilClosed) {
    auto m = matrixOf({{1, 2}});
    EditHistory history;
    history.beforeTyping(*m, 0, 0, 0);
    m->element(0, 0, 0) = 5;
    history.beforeTyping(*m, 0, 1, 0);
    m->element(0, 1, 0) = 6;
    history.beforeTyping(*m, 0, 0, 0); // back to the first cell: a new step
    m->element(0, 0, 0) = 7;
    // Without this the 8 would join the step of the 7 in the same cell, and three undos would
    // empty the history instead of four.
    history.closeTyping();
    history.beforeTyping(*m, 0, 0, 0);
    m->element(0, 0, 0) = 8;

    std::vector<std::vector<float>> seen;
    while (history.undo(*m))
        seen.push_back(layerValues(*m, 0));
    EXPECT_EQ(seen, (std::vector<std::vector<float>>{{7, 6}, {5, 6}, {5, 2}, {1, 2}}));
}

TEST(EditHistory, CommandThatChangedNothingLeavesNoStep) {
    auto m = matrixOf({{1, 2}, {3, 4}}, 2);
    EditHistory history;
    history.beforeBlock(*m, 0, {0, 0, 1, 1});
    m->element(0, 0, 0) = 9;
    history.beforeWhole(*m);
    history.dropIfUnchanged(*m); // e.g. a file dialog cancelled
    // This time one cell of the second layer changes, so the step must survive; comparing the
    // first layer alone would drop it.
    history.beforeWhole(*m);
    m->element(1, 1, 1) = 5;
    history.dropIfUnchanged(*m);
    ASSERT_TRUE(history.undo(*m));
    EXPECT_EQ(m->element(1, 1, 1), 0.0f);
    EXPECT_EQ(m->element(0, 0, 0), 9.0f);
    ASSERT_TRUE(history.undo(*m));
    EXPECT_EQ(m->element(0, 0, 0), 1.0f);
    EXPECT_FALSE(history.undo(*m));
}

TEST(EditHistory, BudgetForgetsTheOldestSteps) {
    auto m = numbered(4, 1);
    const auto original = allValues(*m);
    // Each row stores four values. Three rows would need 12, so the first is forgotten and the
    // remaining two take 8 of the 10.
    EditHistory history(10);
    for (std::int32_t row = 0; row < 3; ++row) {
        history.beforeBlock(*m, 0, {row, 0, 1, 4});
        fillBlock(*m, 0, {row, 0, 1, 4}, -1.0f);
    }
    EXPECT_TRUE(history.forgotSome());
    ASSERT_TRUE(history.undo(*m));
    ASSERT_TRUE(history.undo(*m));
    EXPECT_FALSE(history.undo(*m));
    EXPECT_EQ(layerValues(*m, 0)[0], -1.0f); // the first row's step was forgotten
    EXPECT_EQ(layerValues(*m, 0)[4], original[4]);
    EXPECT_EQ(layerValues(*m, 0)[8], original[8]);
}

TEST(EditHistory, ChangeLargerThanTheBudgetForgetsEverythingBeforeIt) {
    auto m = numbered(4, 1);
    EditHistory history(10);
    history.beforeTyping(*m, 0, 0, 0);
    m->element(0, 0, 0) = 3;
    history.beforeWhole(*m); // 16 values
    fillWithFirstElement(*m);
    // The typed cell's step is not offered either, since undo goes newest first and cannot pass a
    // change it has no values for.
    EXPECT_TRUE(history.empty());
    EXPECT_TRUE(history.forgotSome());
    EXPECT_FALSE(history.undo(*m));
    EXPECT_EQ(allValues(*m), std::vector<float>(16, 3.0f));
    // Later changes are kept again.
    history.beforeBlock(*m, 0, {3, 3, 1, 1});
    m->element(3, 3, 0) = 4;
    ASSERT_TRUE(history.undo(*m));
    EXPECT_EQ(m->element(3, 3, 0), 3.0f);
}

TEST(EditHistory, TooLargeChangeThatDidNotHappenKeepsTheHistory) {
    auto m = numbered(4, 1);
    EditHistory history(10);
    history.beforeTyping(*m, 1, 1, 0);
    m->element(1, 1, 0) = 3;
    history.beforeWhole(*m); // 16 values, e.g. a load the user then cancels
    EXPECT_TRUE(history.forgotSome());
    EXPECT_FALSE(history.undo(*m));
    // Withdrawing the oversized step brings the typing step back into reach, so it must have been
    // held until then and not discarded at once.
    history.dropNewest();
    EXPECT_FALSE(history.forgotSome());
    ASSERT_TRUE(history.undo(*m));
    EXPECT_EQ(m->element(1, 1, 0), 11.1f);
}

TEST(MatrixEdits, BlocksFitOnlyInsideTheMatrix) {
    const matrix m(3, 4, 1);
    struct Case {
        CellRange range;
        bool fits;
    };
    // A range may touch the last row and column: top 2 with 1 row ends at 3 and fits, top 1 with 3
    // rows ends at 4 and does not. Empty ranges and negative starts are refused, and so is the
    // largest row count.
    for (const Case c :
         {Case{{0, 0, 3, 4}, true}, Case{{2, 3, 1, 1}, true}, Case{{1, 0, 3, 1}, false},
          Case{{0, 2, 1, 3}, false}, Case{{0, 0, 0, 1}, false}, Case{{-1, 0, 1, 1}, false},
          Case{{0, 0, 2147483647, 1}, false}})
        EXPECT_EQ(fitsIn(m, c.range), c.fits)
            << c.range.top << "," << c.range.left << " " << c.range.rows << "x" << c.range.cols;
}

} // namespace

} // namespace ombrive
