#pragma once

#include "model/ExactArithmetic.h"
#include "model/ExactKernels.h"
#include "model/ModelState.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace ombrive {

class ProbabilitySnapshot;

// What the range check needs of a list of non-negative terms: its smallest
// coefficient and the sum of all of them.
struct TermBounds {
    TermBounds() = default;
    explicit TermBounds(const exact::Terms& terms);
    double smallestFactor = std::numeric_limits<double>::infinity();
    double factorSum = 0.0;
};

// Whether any running sum of the terms, each a coefficient times a value in
// [smallest non-zero, largest] or 0, can leave the normal float range.
bool termsNeedRangeCheck(const TermBounds& bounds, float smallest, float largest);

// A column of targets whose destinations are the zones: for every zone d,
// a sum of terms coefficient * Pij(origin, d, layer) over a fixed list of
// source items, in their order, optionally followed by an exogenous value.
// Many destinations are summed side by side, each in its own fixed order.
struct ZoneColumn {
    std::int32_t layer = 0;                      // the Pij layer the terms read
    const float* layerRows = nullptr;            // that layer's first row, if stored
    std::size_t stride = 0;                      // and the distance between its rows
    const ProbabilitySnapshot* source = nullptr; // else what computes it
    std::vector<std::int32_t> origins;           // per term, its origin (its Pij row)
    std::vector<double> fast;                    // per term, the coefficient in double
    std::vector<exact::Extended> exact;          // ... and in the extended format
    std::vector<float> below, above;             // ... and bracketed by two floats, if it suits
    bool nonNegative = true;                     // every coefficient >= 0
    TermBounds bounds;                           // of the terms, once all are added
    bool packRows = true;                        // sum from a packed block of Pij
    matrix* out = nullptr;                       // written at (d, outCol)
    std::int32_t outCol = 0;
    const matrix* exogenous = nullptr;          // added last, at (d, outCol)
    std::function<float(std::int32_t d)> plain; // the element summed one term at a time

    // Appends a term. Terms with a zero coefficient add exactly nothing to a
    // sum of finite values and are left out.
    void addTerm(std::int32_t origin, const exact::Coefficient& b) {
        if (b.fast == 0.0)
            return;
        nonNegative = nonNegative && b.fast >= 0.0;
        origins.push_back(origin);
        fast.push_back(b.fast);
        exact.push_back(b.exact);
    }

    // The terms without their rows, which come from a packed block.
    exact::Terms terms() const {
        return exact::Terms{nullptr,
                            fast.data(),
                            exact.data(),
                            fast.size(),
                            below.empty() ? nullptr : below.data(),
                            above.empty() ? nullptr : above.data()};
    }

    // Packing a block costs a pass over its rows in the matrix; it pays
    // where the sums come back to the rows many times, from a compact block
    // in the cache, not where they pass over them once or twice.
    void choosePacking(std::size_t rows) {
        std::size_t changes = 0;
        for (std::size_t t = 1; t < origins.size(); ++t)
            changes += origins[t] != origins[t - 1];
        packRows = changes > 3 * rows;
    }

    // Brackets the coefficients once for all blocks of the column.
    void bracketCoefficients() {
        below.resize(fast.size());
        above.resize(fast.size());
        if (!exact::bracketCoefficients(fast.data(), fast.size(), below.data(), above.data())) {
            below.clear();
            above.clear();
        }
    }
};

// A target computed on its own, in full.
using SingleTarget = std::function<void()>;

// The ranges of Pij as fillPij wrote it: for each layer, over all origins,
// in chunks of exact::rangeChunk zone destinations from the first. Valid
// until Pij changes; the steps of the same run use them instead of reading
// Pij once more to find them.
struct PijRanges {
    std::size_t chunks = 0;               // per layer
    std::vector<exact::ValueRange> range; // layer * chunks + chunk

    // The range over zone destinations [first, first + count) of a layer.
    exact::ValueRange of(std::int32_t layer, std::size_t first, std::size_t count) const;
};

// Computes every column (built by buildColumn(n) for n < columnCount, in
// parallel) and every single target, with up to the model's threads. Each
// column reads its Pij layer from storage, or for a lazy layer computes it
// from the press's probabilities, block by block. If
// layerRanges is given, it receives for each column the range of its Pij
// layer over all origins and the zone destinations. With `known` the ranges
// of Pij come from there; otherwise Pij is scanned for them.
void computeZoneColumns(const ModelState& s, std::size_t columnCount,
                        const std::function<ZoneColumn(std::size_t)>& buildColumn,
                        const std::vector<SingleTarget>& singles,
                        std::vector<exact::ValueRange>* layerRanges = nullptr,
                        const PijRanges* known = nullptr);

} // namespace ombrive
