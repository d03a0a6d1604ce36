#pragma once

#include "ExactArithmetic.h"
#include "ModelState.h"

#include <cstdint>
#include <functional>
#include <vector>

// A column of targets whose destinations are the zones: for every zone d,
// a sum of terms coefficient * Pij(origin, d, layer) over a fixed list of
// source items, in their order, optionally followed by an exogenous value.
// Many destinations are summed side by side, each in its own fixed order.
struct ZoneColumn {
    std::int32_t layer = 0;                     // the Pij layer the terms read
    std::vector<std::int32_t> origins;          // per term, its Pij row
    std::vector<exact::Coefficient> factors;    // per term, the coefficient
    bool nonNegative = true;                    // every coefficient >= 0
    matrix* out = nullptr;                      // written at (d, outCol)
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
        factors.push_back(b);
    }
};

// A target computed on its own, in full.
using SingleTarget = std::function<void()>;

// Computes every column (built by buildColumn(n) for n < columnCount, in
// parallel) and every single target, with up to the model's threads.
void computeZoneColumns(const ModelState& s, std::size_t columnCount,
                        const std::function<ZoneColumn(std::size_t)>& buildColumn,
                        const std::vector<SingleTarget>& singles);

// What a block scan of Pij finds: whether every value is finite and >= 0,
// and the smallest non-zero and the largest value.
struct BlockRange {
    bool clean = true;
    float smallest = 0.0f; // +inf when every value is 0
    float largest = 0.0f;
};
BlockRange scanBlock(const float* first, std::size_t rows, std::size_t stride, std::size_t count);

// Whether the next sum of a chain can leave the normal float range, given the
// term's smallest non-zero and largest value; `bound` accumulates the largest
// possible sum.
bool termNeedsRangeCheck(double smallestTerm, double largestTerm, double& bound);
