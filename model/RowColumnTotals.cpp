/*
 * Adds up a matrix along its columns or its rows into a new matrix that the caller owns, leaving
 * the source unchanged. A 2 x 3 x 4 source gives row totals of 2 x 1 x 4 and column totals of 1 x
 * 3 x 4.
 */
#include "model/RowColumnTotals.h"

#include "matrix/Matrix.h"

namespace ombrive {

std::unique_ptr<matrix> rowTotals(const matrix& source) {
    auto totals = std::make_unique<matrix>(source.rows(), 1, source.layers());
    for (std::int32_t k = 0; k < source.layers(); ++k)
        for (std::int32_t i = 0; i < source.rows(); ++i) {
            float sum = 0.0f;
            // Order matters: 16777216 + 1 + 1 stays 16777216 in floats, but 1 + 1 + 16777216 gives
            // 16777218.
            for (std::int32_t j = 0; j < source.cols(); ++j)
                sum = sum + source.element(i, j, k);
            totals->element(i, 0, k) = sum;
        }
    return totals;
}

std::unique_ptr<matrix> columnTotals(const matrix& source) {
    auto totals = std::make_unique<matrix>(1, source.cols(), source.layers());
    for (std::int32_t k = 0; k < source.layers(); ++k)
        for (std::int32_t j = 0; j < source.cols(); ++j) {
            float sum = 0.0f;
            for (std::int32_t i = 0; i < source.rows(); ++i)
                sum = sum + source.element(i, j, k);
            totals->element(0, j, k) = sum;
        }
    return totals;
}

} // namespace ombrive
