#include "model/ZoneColumns.h"

#include "model/ExactKernels.h"
#include "model/ModelThreads.h"
#include "model/ProbabilitySnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ombrive {

namespace {

// Destinations summed side by side in one task. The Pij values of a block
// over all origins should stay in the core's own cache while the block's
// terms come back to the same origins; on large areas, where they cannot,
// the smallest block keeps the packed blocks of all threads within the
// shared cache beside the terms they read.
constexpr std::size_t cacheBudget = 256 * 1024;
constexpr std::size_t minBlock = 32, maxBlock = 1024;

std::size_t blockSize(std::size_t nLoc, std::size_t nZones, std::size_t columns,
                      std::size_t threads) {
    std::size_t b =
        std::clamp(cacheBudget / (4 * std::max<std::size_t>(nLoc, 1)), minBlock, maxBlock);
    // Enough tasks for every thread to stay busy to the end.
    while (b > minBlock && columns * ((nZones + b - 1) / b) < 4 * threads)
        b /= 2;
    return std::max(minBlock, b / minBlock * minBlock);
}

void writeResult(const ZoneColumn& c, std::int32_t d, float sum) {
    if (c.exogenous)
        sum = exact::addRounded(sum, exact::ext(c.exogenous->element(d, c.outCol, 0)));
    c.out->element(d, c.outCol, 0) = sum;
}

// The block's destinations of every row of the layer, side by side: the
// sums come back to the same rows many times, and in the matrix the block
// of a row lies a whole row away from the next, across more cache lines
// than its values fill.
std::vector<float>& packBlock(const ModelState& s, const ZoneColumn& c, std::size_t first,
                              std::size_t count) {
    constexpr std::size_t ahead = 8;
    auto& block = modelthreads::scratch<std::vector<float>, struct PackedBlock>();
    const auto nRows = static_cast<std::size_t>(s.Pij.rows());
    block.resize(nRows * count);
    const float* from = c.layerRows + first;
    float* out = block.data();
    for (std::size_t q = 0; q < nRows; ++q, out += count) {
        if (q + ahead < nRows) {
            __builtin_prefetch(from + (q + ahead) * c.stride);
            __builtin_prefetch(from + (q + ahead) * c.stride + count - 1);
        }
        // The common width as a fixed-size copy, which the compiler inlines.
        if (count == minBlock)
            std::memcpy(out, from + q * c.stride, minBlock * sizeof(float));
        else
            std::copy_n(from + q * c.stride, count, out);
    }
    return block;
}

// The probabilities of the column's lazy layer for the block, from the
// block's decays: the packed block, computed rather than copied.
const float* probabilityTile(const ModelState& s, const ZoneColumn& c, std::size_t first,
                             std::size_t count, const double* decays) {
    auto& tile = modelthreads::scratch<std::vector<float>, struct ProbabilityTile>();
    const auto nRows = static_cast<std::size_t>(s.Pij.rows());
    tile.resize(nRows * count);
    c.source->probabilityBlock(c.layer, nRows, first, count, decays, tile.data());
    return tile.data();
}

exact::ValueRange computeBlock(const ModelState& s, const ZoneColumn& c, std::int32_t first,
                               std::int32_t count, const PijRanges* known, const double* decays) {
    const std::size_t stride = static_cast<std::size_t>(s.Pij.cols());
    const auto rows = static_cast<std::size_t>(s.Pij.rows());
    const float* tile = c.source ? probabilityTile(s, c, static_cast<std::size_t>(first),
                                                   static_cast<std::size_t>(count), decays)
                                 : nullptr;
    const exact::ValueRange range =
        tile ? exact::scanRows(tile, rows, static_cast<std::size_t>(count),
                               static_cast<std::size_t>(count))
        : known
            ? known->of(c.layer, static_cast<std::size_t>(first), static_cast<std::size_t>(count))
            : exact::scanRows(c.layerRows + first, rows, stride, static_cast<std::size_t>(count));
    if (!c.nonNegative || !range.clean) {
        for (std::int32_t d = first; d < first + count; ++d)
            c.out->element(d, c.outCol, 0) = c.plain(d);
        return range;
    }
    float sums[maxBlock] = {};
    exact::Terms terms = c.terms();
    terms.origins = c.origins.data();
    if (tile) {
        terms.base = tile;
        terms.stride = static_cast<std::size_t>(count);
    } else {
        terms.base = c.layerRows + first;
        terms.stride = c.stride;
        if (c.packRows) {
            terms.base =
                packBlock(s, c, static_cast<std::size_t>(first), static_cast<std::size_t>(count))
                    .data();
            terms.stride = static_cast<std::size_t>(count);
        }
    }
    exact::accumulateTerms(sums, 0, static_cast<std::size_t>(count), terms,
                           termsNeedRangeCheck(c.bounds, range.smallest, range.largest));
    for (std::int32_t d = 0; d < count; ++d)
        writeResult(c, first + d, sums[d]);
    return range;
}

// Which Pij each column reads: the press's probabilities for a lazy layer,
// else the layer's storage.
void bindLayer(const ModelState& s, ZoneColumn& c) {
    c.stride = static_cast<std::size_t>(s.Pij.cols());
    c.source = dynamic_cast<const ProbabilitySnapshot*>(s.Pij.lazySource(c.layer));
    c.layerRows = c.source ? nullptr : s.Pij.layerData(c.layer);
}

} // namespace

exact::ValueRange PijRanges::of(std::int32_t layer, std::size_t first, std::size_t count) const {
    exact::ValueRange r{true, std::numeric_limits<float>::infinity(), 0.0f};
    if (count == 0)
        return r;
    const std::size_t base = static_cast<std::size_t>(layer) * chunks;
    for (std::size_t c = first / exact::rangeChunk; c <= (first + count - 1) / exact::rangeChunk;
         ++c)
        r = exact::merged(r, range[base + c]);
    return r;
}

TermBounds::TermBounds(const exact::Terms& terms) {
    for (std::size_t t = 0; t < terms.count; ++t) {
        smallestFactor = std::min(smallestFactor, terms.fast[t]);
        factorSum += terms.fast[t];
    }
}

bool termsNeedRangeCheck(const TermBounds& bounds, float smallest, float largest) {
    // Generous margins: far above the smallest normal float, a factor 4
    // below the largest, and a relative slack for the roundings of the
    // bound. Sums of non-negative terms only grow, so a sum stays above its
    // first non-zero term, and never exceeds the sum of the largest terms.
    constexpr double low = exact::smallestUncheckedTerm, high = exact::largestUncheckedSum;
    const bool tiny = !(bounds.smallestFactor * static_cast<double>(smallest) >= low);
    const bool huge = !(bounds.factorSum * (1.0 + 0x1p-30) * static_cast<double>(largest) < high);
    return tiny || huge;
}

void computeZoneColumns(const ModelState& s, std::size_t columnCount,
                        const std::function<ZoneColumn(std::size_t)>& buildColumn,
                        const std::vector<SingleTarget>& singles,
                        std::vector<exact::ValueRange>* layerRanges, const PijRanges* known) {
    const auto nZones = static_cast<std::size_t>(s.layout.nZones);
    const auto nLoc = static_cast<std::size_t>(s.layout.nLoc);
    std::vector<ZoneColumn> columns(columnCount);
    double terms = 0.0;
    const std::size_t buildThreads =
        modelthreads::forWork(static_cast<double>(columnCount) * static_cast<double>(nLoc) * 30.0);
    modelthreads::parallelFor(columnCount, buildThreads, [&](std::size_t n) {
        columns[n] = buildColumn(n);
        bindLayer(s, columns[n]);
        columns[n].bounds = TermBounds(columns[n].terms());
        columns[n].bracketCoefficients();
        columns[n].choosePacking(nLoc);
    });
    for (const ZoneColumn& c : columns)
        terms += static_cast<double>(c.fast.size()) * static_cast<double>(nZones);
    for (std::size_t n = 0; n < singles.size(); ++n)
        terms += static_cast<double>(nLoc) * 40.0;

    const std::size_t threads = modelthreads::forWork(terms);
    const std::size_t block =
        nZones == 0 ? minBlock : blockSize(nLoc, nZones, columnCount, threads);
    const std::size_t blocksPerColumn = (nZones + block - 1) / block;
    if (known && known->chunks == 0)
        known = nullptr;
    // Lazy layers are computed block by block: a task takes one block of
    // destinations through every column, so that the block's decays serve
    // every layer.
    const bool computed = std::any_of(columns.begin(), columns.end(),
                                      [](const ZoneColumn& c) { return c.source != nullptr; });
    const std::size_t perTask = computed ? columnCount : 1;
    const std::size_t tasks = singles.size() + (computed ? (columnCount > 0 ? blocksPerColumn : 0)
                                                         : columnCount * blocksPerColumn);
    std::vector<exact::ValueRange> blockRanges(columnCount * blocksPerColumn);
    modelthreads::parallelFor(tasks, threads, [&](std::size_t task) {
        if (task < singles.size())
            return singles[task]();
        task -= singles.size();
        const std::size_t b = computed ? task : task % blocksPerColumn;
        const std::size_t first = b * block, count = std::min(block, nZones - first);
        const double* decays = nullptr;
        if (computed) {
            auto& tile = modelthreads::scratch<std::vector<double>, struct DecayTile>();
            tile.resize(nLoc * count);
            for (const ZoneColumn& c : columns)
                if (c.source) {
                    c.source->decayBlock(nLoc, first, count, tile.data());
                    break;
                }
            decays = tile.data();
        }
        for (std::size_t m = 0; m < perTask; ++m) {
            const std::size_t n = computed ? m : task / blocksPerColumn;
            blockRanges[n * blocksPerColumn + b] =
                computeBlock(s, columns[n], static_cast<std::int32_t>(first),
                             static_cast<std::int32_t>(count), known, decays);
        }
    });
    if (layerRanges) {
        constexpr float inf = std::numeric_limits<float>::infinity();
        layerRanges->assign(columnCount, exact::ValueRange{true, inf, 0.0f});
        for (std::size_t task = 0; task < blockRanges.size(); ++task)
            (*layerRanges)[task / blocksPerColumn] =
                exact::merged((*layerRanges)[task / blocksPerColumn], blockRanges[task]);
    }
}

} // namespace ombrive
