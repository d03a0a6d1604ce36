#pragma once

#include "model/ModelState.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ombrive {

// Which cells of Gamma and C (row: source sector or category, column:
// target sector, both in the extended order) the employment steps read. A
// source adds to a target only through the pair (Gamma, C) at its row and
// column, and only the pairs below are ever read:
//   targets ind, mot, enel, porto, simppop, PA: every source row;
//   targets simp: the rows ind, mot, enel, porto, simp, simppop;
//   targets spop: the rows occup and nonocc only;
//   the columns occup and nonocc: never (no step has them as a target).

// The group of an extended sector index.
SectorLayout::Group groupOf(const SectorLayout& layout, std::int32_t extended);

// Whether the steps read Gamma(row, column) and C(row, column).
bool coefficientRead(const SectorLayout& layout, std::int32_t row, std::int32_t column);

struct UnreadCell {
    std::int32_t row = 0, column = 0;
    std::string rowName, columnName; // as stored
    float gamma = 0.0f, c = 0.0f;
};

// The cells where Gamma and C are both non-zero but no step reads them (so
// the source of the row never induces the sector of the column): how many,
// and the first few in row order.
struct UnreadCoefficients {
    std::int64_t count = 0;
    std::vector<UnreadCell> first;
    bool any() const { return count > 0; }
};

inline constexpr std::size_t unreadCellsNamed = 5;

UnreadCoefficients unreadCoefficients(const ModelState& state);

} // namespace ombrive
