/*
 * Checks rowTotals() and columnTotals(), which reduce each layer of a matrix to one column or one
 * row. Small matrices with totals worked out by hand fix the shapes, the separation of layers and
 * the use of one function on the other's result. The last test fixes the order and precision of
 * the additions.
 */
#include "model/RowColumnTotals.h"

#include "tests/support/MatrixFixture.h"

#include <gtest/gtest.h>

namespace ombrive {

namespace {

void expectShape(const matrix& m, std::int32_t rows, std::int32_t cols, std::int32_t layers) {
    EXPECT_EQ(m.rows(), rows);
    EXPECT_EQ(m.cols(), cols);
    EXPECT_EQ(m.layers(), layers);
}

TEST(RowColumnTotals, ThreeByTwoExample) {
    const auto source = matrixOf({{1, 2}, {3, 4}, {5, 6}});
    const auto rows = rowTotals(*source);
    expectShape(*rows, 3, 1, 1);
    EXPECT_EQ(layerValues(*rows, 0), (std::vector<float>{3, 7, 11}));
    const auto cols = columnTotals(*source);
    expectShape(*cols, 1, 2, 1);
    EXPECT_EQ(layerValues(*cols, 0), (std::vector<float>{9, 12}));
    // The totals are new matrices; the source must keep its values.
    EXPECT_EQ(layerValues(*source, 0), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(RowColumnTotals, EveryLayerIsSummedOnItsOwn) {
    matrix source(2, 3, 4);
    for (std::int32_t k = 0; k < 4; ++k)
        for (std::int32_t i = 0; i < 2; ++i)
            for (std::int32_t j = 0; j < 3; ++j)
                source.element(i, j, k) = static_cast<float>((k + 1) * 100 + i * 10 + j);
    // For layer 1 the base is 200: row 0 holds 200, 201 and 202, which make 603, and column 0
    // holds 200 and 210, which make 410. A sum that strayed into another layer would be off by
    // hundreds.
    const auto rows = rowTotals(source);
    const auto cols = columnTotals(source);
    expectShape(*rows, 2, 1, 4);
    expectShape(*cols, 1, 3, 4);
    for (std::int32_t k = 0; k < 4; ++k) {
        const float base = static_cast<float>((k + 1) * 100);
        EXPECT_EQ(layerValues(*rows, k), (std::vector<float>{3 * base + 3, 3 * base + 33}));
        EXPECT_EQ(layerValues(*cols, k),
                  (std::vector<float>{2 * base + 10, 2 * base + 12, 2 * base + 14}));
    }
}

TEST(RowColumnTotals, ColumnTotalsOfRowTotalsAreTheGrandTotalPerLayer) {
    auto source = matrixOf({{1, 2}, {3, 4}, {5, 6}}, 2);
    // The values given to matrixOf() fill layer 0 alone, so this cell is the whole total of layer
    // 1.
    source->element(2, 1, 1) = 100.0f;
    const auto grand = columnTotals(*rowTotals(*source));
    expectShape(*grand, 1, 1, 2);
    EXPECT_EQ(grand->element(0, 0, 0), 21.0f);
    EXPECT_EQ(grand->element(0, 0, 1), 100.0f);
}

TEST(RowColumnTotals, PartialSumsAreRoundedToFloatInAscendingOrder) {
    // 2^24 + 1 is not a float: each +1 is lost when the sum is kept in 32
    // bits, whereas a wider accumulator would give 2^24 + 2.
    const auto source = matrixOf({{16777216.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 16777216.0f}});
    // The second row fixes the order: 1 + 1 = 2 is exact and 2^24 + 2 is a float, whereas starting
    // from the large value would lose both ones.
    EXPECT_EQ(layerValues(*rowTotals(*source), 0), (std::vector<float>{16777216.0f, 16777218.0f}));
}

} // namespace

} // namespace ombrive
