/*
 * The block functions walk a range row by row in the same order, so what blockValues returns can
 * be handed to setBlock to restore those cells. They do not check the range themselves; it has to
 * pass fitsIn first.
 */
#include "model/MatrixEdits.h"

#include <algorithm>
#include <utility>

namespace ombrive {

bool fitsIn(const matrix& m, CellRange range) {
    // Subtracting the size, already known to be positive, avoids overflow in top + rows. With 5
    // rows, a 2-row range can start at row 3 at most.
    return range.rows > 0 && range.cols > 0 && range.top >= 0 && range.left >= 0 &&
           range.top <= m.rows() - range.rows && range.left <= m.cols() - range.cols;
}

std::vector<float> blockValues(const matrix& m, std::int32_t k, CellRange range) {
    std::vector<float> values;
    values.reserve(range.size());
    for (std::int32_t i = range.top; i < range.top + range.rows; ++i)
        for (std::int32_t j = range.left; j < range.left + range.cols; ++j)
            values.push_back(m.element(i, j, k));
    return values;
}

// If values is too short, at() throws with the earlier cells already written; surplus values are
// ignored.
void setBlock(matrix& m, std::int32_t k, CellRange range, const std::vector<float>& values) {
    std::size_t n = 0;
    for (std::int32_t i = range.top; i < range.top + range.rows; ++i)
        for (std::int32_t j = range.left; j < range.left + range.cols; ++j)
            m.element(i, j, k) = values.at(n++);
}

void fillBlock(matrix& m, std::int32_t k, CellRange range, float value) {
    for (std::int32_t i = range.top; i < range.top + range.rows; ++i)
        for (std::int32_t j = range.left; j < range.left + range.cols; ++j)
            m.element(i, j, k) = value;
}

void transposeSquare(matrix& m) {
    // Only cells below the diagonal are visited, since a full pass would swap each pair back.
    for (std::int32_t k = 0; k < m.layers(); ++k)
        for (std::int32_t i = 0; i < m.rows(); ++i)
            for (std::int32_t j = 0; j < i; ++j)
                std::swap(m.element(i, j, k), m.element(j, i, k));
}

void fillWithFirstElement(matrix& m) {
    if (m.rows() == 0 || m.cols() == 0 || m.layers() == 0)
        return;
    const float v = m.element(0, 0, 0);
    for (std::int32_t k = 0; k < m.layers(); ++k)
        std::fill_n(m.layerData(k), m.layerSize(), v);
}

} // namespace ombrive
