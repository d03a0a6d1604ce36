#pragma once

#include <memory>

namespace ombrive {

class matrix;

// Sums of each row over its columns: rows x 1 x layers. Every layer is summed
// on its own, columns in ascending order, with every partial sum rounded to
// a 32-bit float, which fixes the last digits of the totals.
std::unique_ptr<matrix> rowTotals(const matrix& source);

// Sums of each column over its rows: 1 x cols x layers, rows in ascending
// order, 32-bit partial sums.
std::unique_ptr<matrix> columnTotals(const matrix& source);

} // namespace ombrive
