/*
 * Finds the values that would make a press produce nan or infinities, and keeps what is needed to
 * undo one. The inputs are checked before the press, a PressSnapshot taken before it holds E, P
 * and W, and the results are checked after it. Each check returns the first problem it meets as a
 * NonFiniteHalt, or nothing.
 */
#include "model/PressGuard.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ombrive {

namespace {

// Below this a column's sum of weights leaves the float running sums of the
// denominators room for decays up to 2^7 (costs times beta down to -4.8).
constexpr double largestColumnSum = 0x1p120;

std::vector<float> valuesOf(const matrix& m) {
    return std::vector<float>(m.layerData(0), m.layerData(0) + m.layerSize());
}

// Writes as many values as were saved, so the matrix must still have the size it had when they
// were taken.
void copyBack(matrix& m, const std::vector<float>& values) {
    std::copy(values.begin(), values.end(), m.layerData(0));
}

NonFiniteHalt haltAt(const char* name, std::int32_t i, std::int32_t j, const LabelArray& rows,
                     const LabelArray& cols) {
    NonFiniteHalt halt;
    halt.matrix = name;
    halt.row = i, halt.column = j;
    halt.rowName = rows.labelOrEmpty(static_cast<std::size_t>(i));
    halt.columnName = cols.labelOrEmpty(static_cast<std::size_t>(j));
    return halt;
}

// Cells are read row by row, so the index gives the position: with 5 columns, n = 13 is row 2,
// column 3.
std::optional<NonFiniteHalt> firstNonFinite(const char* name, const matrix& m,
                                            const LabelArray& rows, const LabelArray& cols) {
    const float* v = m.layerData(0);
    const std::size_t size = m.layerSize(), width = static_cast<std::size_t>(m.cols());
    for (std::size_t n = 0; n < size; ++n) {
        std::uint32_t bits;
        std::memcpy(&bits, v + n, 4);
        if ((bits & 0x7F800000u) == 0x7F800000u)
            return haltAt(name, static_cast<std::int32_t>(n / width),
                          static_cast<std::int32_t>(n % width), rows, cols);
    }
    return std::nullopt;
}

// The column of W whose sum of magnitudes leaves no headroom, with its
// largest weight as the cell named.
std::optional<NonFiniteHalt> overflowingColumn(const ModelState& s) {
    const std::int32_t rows = s.W.rows(), cols = s.W.cols();
    for (std::int32_t k = 0; k < cols; ++k) {
        // The sum is a double because float magnitudes could overflow a float. Starting largest at
        // -1 lets even a weight of 0 be named, and ties keep the first row.
        double sum = 0.0, largest = -1.0;
        std::int32_t at = 0;
        for (std::int32_t i = 0; i < rows; ++i) {
            const double w = std::fabs(static_cast<double>(s.W.element(i, k, 0)));
            sum += w;
            if (w > largest)
                largest = w, at = i;
        }
        // At the limit, 2^120 times a decay of 2^7 is 2^127, still under the float maximum of
        // nearly 2^128.
        if (sum > largestColumnSum) {
            NonFiniteHalt halt = haltAt("W", at, k, s.WRows, s.WCols);
            halt.tooLarge = true;
            return halt;
        }
    }
    return std::nullopt;
}

} // namespace

namespace {

std::optional<NonFiniteHalt> inputBreakingPij(const ModelState& s) {
    if (!std::isfinite(s.beta)) {
        NonFiniteHalt halt;
        halt.matrix = "beta";
        return halt;
    }
    if (auto found = firstNonFinite("Cij", s.Cij, s.CijRows, s.CijCols))
        return found;
    if (auto found = firstNonFinite("W", s.W, s.WRows, s.WCols))
        return found;
    // Comes after the scan of W because a nan sum would compare false with the limit and go
    // unnoticed.
    return overflowingColumn(s);
}

} // namespace

std::optional<NonFiniteHalt> inputsBreakingPij(const ModelState& s) {
    std::optional<NonFiniteHalt> found = inputBreakingPij(s);
    // nonFiniteResult leaves this flag false, which tells a halt before the press from one after
    // it.
    if (found)
        found->inInputs = true;
    return found;
}

PressSnapshot::PressSnapshot(const ModelState& s)
    : E(valuesOf(s.E)), P(valuesOf(s.P)), W(valuesOf(s.W)) {}

// Puts back E, P and W only; Pij and the rest of the state stay as the press left them.
void PressSnapshot::restore(ModelState& s) const {
    copyBack(s.E, E);
    copyBack(s.P, P);
    copyBack(s.W, W);
}

std::optional<NonFiniteHalt> nonFiniteResult(const ModelState& s) {
    if (auto found = firstNonFinite("E", s.E, s.ERows, s.ECols))
        return found;
    if (auto found = firstNonFinite("P", s.P, s.PRows, s.PCols))
        return found;
    if (auto found = firstNonFinite("W", s.W, s.WRows, s.WCols))
        return found;
    return overflowingColumn(s);
}

} // namespace ombrive
