/*
 * Computes location probabilities from the stored beta, costs, weights and denominators, in two
 * steps: a decay from beta and the cost, then a quotient of that decay, the destination's weight
 * and the origin's denominator. fillRows and value take both steps at once. decayBlock and
 * probabilityBlock split them, because a decay does not depend on the layer and one block of
 * decays can serve several layers.
 */
#include "model/ProbabilitySnapshot.h"

#include "model/ExactKernels.h"
#include "model/ModelThreads.h"

namespace ombrive {

void ProbabilitySnapshot::fillRows(std::int32_t layer, std::int32_t firstRow, std::int32_t rowCount,
                                   float* out) const {
    auto& decay = modelthreads::scratch<std::vector<double>, struct SnapshotRowDecay>();
    decay.resize(nLoc);
    const auto k = static_cast<std::size_t>(layer);
    for (std::int32_t r = 0; r < rowCount; ++r) {
        const auto i = static_cast<std::size_t>(firstRow + r);
        const float* row = costs.get() + i * nLoc;
        for (std::size_t l = 0; l < nLoc; ++l)
            decay[l] = exact::decay(beta, row[l]);
        exact::quotientRow(out + static_cast<std::size_t>(r) * nLoc, weights.data() + k * nLoc,
                           1.0f, decay.data(), denominator(i, k), nLoc);
    }
}

float ProbabilitySnapshot::value(std::int32_t i, std::int32_t j, std::int32_t layer) const {
    const auto k = static_cast<std::size_t>(layer);
    const auto at = static_cast<std::size_t>(j);
    return exact::quotientExactly(
        weights[k * nLoc + at], 1.0f,
        exact::decay(beta, costs[static_cast<std::size_t>(i) * nLoc + at]),
        denominator(static_cast<std::size_t>(i), k));
}

void ProbabilitySnapshot::decayBlock(std::size_t firstRow, std::size_t rows, std::size_t first,
                                     std::size_t count, double* out) const {
    // Rows of out are packed count apart, while cost rows lie nLoc apart. With count 32, q = 2 and
    // d = 5 go to out[69].
    for (std::size_t q = 0; q < rows; ++q) {
        const float* from = costs.get() + (firstRow + q) * nLoc + first;
        for (std::size_t d = 0; d < count; ++d)
            out[q * count + d] = exact::decay(beta, from[d]);
    }
}

void ProbabilitySnapshot::probabilityBlock(std::int32_t layer, std::size_t firstRow,
                                           std::size_t rows, std::size_t first, std::size_t count,
                                           const double* decays, float* out) const {
    const auto k = static_cast<std::size_t>(layer);
    const float* w = weights.data() + k * nLoc + first;
    // One layer's denominators lie nExt apart, hence the stride. With nExt 5, firstRow 2 and k 3
    // the first is at 13 and the next at 18.
    exact::quotientRows(out, w, decays, denominators.data() + firstRow * nExt + k, nExt, rows,
                        count);
}

} // namespace ombrive
