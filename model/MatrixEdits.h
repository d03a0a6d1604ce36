#pragma once

#include "matrix/Matrix.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ombrive {

// A rectangle of cells of one layer: rows top .. top + rows - 1 and columns
// left .. left + cols - 1.
struct CellRange {
    std::int32_t top = 0, left = 0, rows = 0, cols = 0;

    bool operator==(const CellRange&) const = default;
    std::size_t size() const {
        return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    }
    bool contains(std::int32_t i, std::int32_t j) const {
        return i >= top && i < top + rows && j >= left && j < left + cols;
    }
};

// The edits the grid editor makes to a matrix, UI-free.

// True when range is not empty and lies within m's rows and columns.
bool fitsIn(const matrix& m, CellRange range);

// The values of range in layer k, row by row. range must fit m.
std::vector<float> blockValues(const matrix& m, std::int32_t k, CellRange range);

// Writes values (range.size() of them, row by row) into range of layer k.
// range must fit m.
void setBlock(matrix& m, std::int32_t k, CellRange range, const std::vector<float>& values);

// Sets every element of range in layer k to value. range must fit m.
void fillBlock(matrix& m, std::int32_t k, CellRange range, float value);

// Exchanges (i, j, k) and (j, i, k) for every layer k of a square matrix, so
// that transposing twice gives the matrix back bit for bit.
void transposeSquare(matrix& m);

// Sets every element of every layer to element (0, 0, 0), the first element
// of the first layer; a matrix without elements stays as it is.
void fillWithFirstElement(matrix& m);

} // namespace ombrive
