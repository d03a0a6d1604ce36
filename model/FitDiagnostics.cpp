#include "model/FitDiagnostics.h"

#include "model/BetaCosts.h"
#include "model/ModelSteps.h"
#include "model/ModelThreads.h"
#include "model/ResidentWorkplaces.h"
#include "model/ZoneColumns.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace ombrive {

namespace {

using Group = SectorLayout::Group;

// The figures two series of values share, from the sums of two passes: the
// first gives the means, the second the centred sums.
struct PairedSums {
    // All sums start at zero, so an empty series ends in noFigure for srmse and r2 instead of a
    // division by zero.
    double count = 0.0, observed = 0.0, modelled = 0.0, squaredGap = 0.0;
    double observedSpread = 0.0, modelledSpread = 0.0, coSpread = 0.0;

    void first(double o, double m) {
        count += 1.0, observed += o, modelled += m;
        squaredGap += (o - m) * (o - m);
    }
    void second(double o, double m) { centre(o - observed / count, m - modelled / count); }
    // With the means already taken away.
    void centre(double a, double b) {
        observedSpread += a * a, modelledSpread += b * b, coSpread += a * b;
    }
    double srmse() const {
        if (count == 0.0 || observed == 0.0)
            return noFigure;
        return std::sqrt(squaredGap / count) / (observed / count);
    }
    // 1 - SSres / SStot: 1 only where the modelled values equal the
    // observed ones.
    double r2() const {
        if (!(observedSpread > 0.0))
            return noFigure;
        return 1.0 - squaredGap / observedSpread;
    }
    double correlation2() const {
        if (!(observedSpread > 0.0) || !(modelledSpread > 0.0))
            return noFigure;
        return coSpread * coSpread / (observedSpread * modelledSpread);
    }
};

// a where `chosen`, else b, without a branch: over pairs whose flows fall
// either way a branch is mispredicted every other pair.
double pick(bool chosen, double a, double b) {
    const std::uint64_t mask = 0 - static_cast<std::uint64_t>(chosen);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) |
                                 (std::bit_cast<std::uint64_t>(b) & ~mask));
}

double quotientOrNothing(double a, double b) {
    return b == 0.0 ? noFigure : a / b;
}

// ---------------------------------------------------------------- flows

// The pairs are cut into blocks of whole origin rows, as many as the size
// of the area gives whatever the thread count, so that each figure adds up
// its blocks' sums in block order and comes out the same on any number of
// threads. A block keeps its own largest pairs; blocks of many more pairs
// than that keep the candidates to merge few.
constexpr std::size_t maxBlocks = 256, pairsPerBlock = 8 * maxFlowPairs;

std::size_t blocksFor(std::size_t n) {
    const std::size_t wanted = (n * n + pairsPerBlock - 1) / pairsPerBlock;
    return std::min({n, maxBlocks, std::max<std::size_t>(wanted, 1)});
}

std::size_t rowsPerBlockFor(std::size_t n) {
    const std::size_t blocks = blocksFor(n);
    return blocks ? (n + blocks - 1) / blocks : 0;
}

// The first blocks whose rows fit in keepBytes.
std::size_t keptBlocksFor(std::size_t n, std::size_t keepBytes) {
    const std::size_t blocks = blocksFor(n), rows = rowsPerBlockFor(n);
    return std::min(blocks, rows == 0 ? blocks : keepBytes / (rows * n * sizeof(float)));
}

std::size_t keptRowsFor(std::size_t n, std::size_t keepBytes) {
    return std::min(n, keptBlocksFor(n, keepBytes) * rowsPerBlockFor(n));
}

// The largest sums of observed plus modelled flow each block of the first
// pass keeps: together at least maxFlowPairs, so that the maxFlowPairs-th
// largest of them all is a sum no pair below can beat to a place among the
// largest pairs. Twice the least makes that bound close to the true one
// when the flows are spread over the blocks.
std::size_t sumsKeptPerBlock(std::size_t blocks) {
    const std::size_t least = (maxFlowPairs + blocks - 1) / blocks;
    return std::min(maxFlowPairs, 2 * least);
}

// A pair ranks above another by its observed plus modelled flow, then by
// coming first.
struct RanksAbove {
    bool operator()(const FlowPair& a, const FlowPair& b) const {
        const double x = a.observed + a.modelled, y = b.observed + b.modelled;
        if (x != y)
            return x > y;
        return a.origin != b.origin ? a.origin < b.origin : a.destination < b.destination;
    }
};
constexpr RanksAbove ranksAbove;

// What one block of pairs adds to each pass.
struct FirstPassPart {
    PairedSums sums;
    double overlap = 0.0, flowing = 0.0, common = 0.0;
    double observedCost = 0.0, modelledCost = 0.0;
    std::int64_t observedPairs = 0;
    bool anyFlow = false;
    double firstCost = 0.0;                                        // of the first flowing pair
    double largestCost = -std::numeric_limits<double>::infinity(); // over its numbers
    std::vector<double> largestSums;                               // its sumsKeptPerBlock largest
};

struct SecondPassPart {
    PairedSums sums;
    std::vector<double> observedBand, modelledBand;
    std::vector<FlowPair> largest;   // the block's best maxFlowPairs, a heap
    std::vector<FlowPair> residuals; // its residualPairs largest |F^ - F|, a heap
    // When it holds that many, their lowest sum: no pair below it in any
    // block can be among the best of all.
    double lowestKept = -std::numeric_limits<double>::infinity();
};

// Rows [first, first + count) of the modelled flows, row by row into rows:
// made again for each pass, so that the flows are never held whole.
using ModelledRows = std::function<void(std::size_t first, std::size_t count, float* rows)>;

// As a sink, the figures take the rows that a pass making them for another
// sum hands over: the first pass of each block whose rows they keep runs as
// soon as the block's rows are all there, on the thread that made the last
// of them, and those rows are never made again. compute() then makes only
// the rows of the other blocks, for each pass.
class FlowFigures final : public ModelledFlowSink {
  public:
    // The first blocks' rows, up to keepBytes of them, are kept from the
    // first pass to the second instead of being made again.
    FlowFigures(const float* observedFlows, ModelledRows modelledRows, const float* costs,
                std::size_t locations, double workPerPair, std::size_t keepBytes = 0)
        : F(observedFlows), modelRows(std::move(modelledRows)), cost(costs), n(locations),
          blocks(blocksFor(n)), rowsPerBlock(rowsPerBlockFor(n)), pairWork(workPerPair),
          keptBlocks(keptBlocksFor(n, keepBytes)), keptRowCount(keptRowsFor(n, keepBytes)),
          keptRows(keptBlocks), keptRowsIn(new std::atomic<std::size_t>[keptBlocks]),
          firstParts(blocks), firstPassed(blocks, 0) {
        // Not cleared: every kept row is written before it is read, by the
        // thread that makes it.
        for (std::size_t b = 0; b < keptBlocks; ++b) {
            keptRows[b].reset(new float[to(b) - from(b)]);
            keptRowsIn[b].store(0);
        }
    }

    FlowFit compute();

    // What the rows kept of a set of `locations` take out of keepBytes.
    static std::size_t keptBytes(std::size_t locations, std::size_t keepBytes) {
        return keptRowsFor(locations, keepBytes) * locations * sizeof(float);
    }
    // The threads that make this set's rows, once they have none left to
    // make, pass first over the blocks of `next` (making its rows) until the
    // sums they feed have ended; next.compute() passes over the others.
    void lendIdleThreadsTo(FlowFigures& next) { idleFor = &next; }
    void idle(const std::atomic<bool>& summed) override {
        if (idleFor)
            idleFor->firstPassAhead(summed);
    }

    float* placeOf(std::size_t first, std::size_t count) override;
    void made(std::size_t first, std::size_t count, const float* rows, bool awaited) override;
    // The first pass weighs a pair about as much as sixteen terms of a sum;
    // the next set's, lent the idle threads, as much as making its flows too.
    double workPerPair() const override {
        return (keptRowCount == 0 ? 0.0 : 16.0) + (idleFor ? 16.0 + idleFor->pairWork : 0.0);
    }

  private:
    // Pairs [from, to) of block b.
    std::size_t from(std::size_t b) const { return std::min(n, b * rowsPerBlock) * n; }
    std::size_t to(std::size_t b) const { return std::min(n, (b + 1) * rowsPerBlock) * n; }
    void forEachBlock(const std::function<void(std::size_t)>& task) const {
        modelthreads::parallelFor(
            blocks, modelthreads::forWork((32.0 + pairWork) * double(n) * double(n)), task);
    }
    // Block b's modelled flows made, into the kept rows or the thread's
    // scratch until its next block.
    const float* madeRowsOf(std::size_t b);
    const float* keptRowsOf(std::size_t b) const { return keptRows[b].get(); }
    bool keptRowsAllIn(std::size_t b) const {
        return b < keptBlocks && keptRowsIn[b].load() * n == to(b) - from(b);
    }

    void firstPass(FlowFit& fit);
    void firstPassAhead(const std::atomic<bool>& stop);
    FirstPassPart firstPassOf(std::size_t b, const float* model);
    void secondPass(FlowFit& fit);
    SecondPassPart secondPassOf(std::size_t b);
    void keepFarthestAndLargest(std::size_t b, const float* model, SecondPassPart& part);
    void keepLarge(SecondPassPart& part, const FlowPair& pair);
    void cutLargest(SecondPassPart& part);

    const float* F;
    ModelledRows modelRows;
    const float* cost;
    std::size_t n, blocks, rowsPerBlock;
    double pairWork; // what making one modelled flow weighs, in terms of a sum
    std::size_t keptBlocks;
    std::size_t keptRowCount; // the rows of the first keptBlocks blocks
    // Those rows, each block's row by row, until its second pass.
    std::vector<std::unique_ptr<float[]>> keptRows;
    std::unique_ptr<std::atomic<std::size_t>[]> keptRowsIn; // per kept block, its rows made
    std::vector<FirstPassPart> firstParts;
    std::vector<char> firstPassed;            // per block, whether firstParts holds its part
    std::atomic<std::size_t> claimedAhead{0}; // the blocks firstPassAhead has taken
    FlowFigures* idleFor = nullptr;
    PairedSums sums;
    double largestCost = 0.0;
    bool anyFlow = false;
    // The highest lowest-kept sum of the blocks so far: a pair below it
    // cannot be among the best of all, whichever block it is in.
    std::atomic<double> keptFloor{-std::numeric_limits<double>::infinity()};
};

// Cuts a block's candidates to the `keep` largest and returns the least of
// them: a later sum must exceed it to be kept. Out of the loop, which it
// would slow down.
[[gnu::noinline]] double cutToLargest(std::vector<double>& sums, std::size_t keep) {
    const auto last = sums.begin() + static_cast<std::ptrdiff_t>(keep - 1);
    std::nth_element(sums.begin(), last, sums.end(), std::greater<>());
    sums.resize(keep);
    return sums.back();
}

// The `keep` largest sums of observed plus modelled flow of pairs [first,
// last), of those that flow. Candidates are gathered up to twice that many
// and then cut, which costs less than a heap.
std::vector<double> largestSumsOf(const float* F, const float* model, std::size_t first,
                                  std::size_t last, std::size_t keep) {
    std::vector<double> largest;
    largest.reserve(2 * keep);
    double mustExceed = -std::numeric_limits<double>::infinity();
    for (std::size_t e = first; e < last; ++e) {
        const double both = double(F[e]) + double(model[e]);
        if (both > 0.0 && both > mustExceed) {
            largest.push_back(both);
            if (largest.size() == 2 * keep)
                mustExceed = cutToLargest(largest, keep);
        }
    }
    if (largest.size() > keep)
        cutToLargest(largest, keep);
    return largest;
}

const float* FlowFigures::madeRowsOf(std::size_t b) {
    float* rows = nullptr;
    if (b < keptBlocks) {
        rows = keptRows[b].get();
    } else {
        auto& block = modelthreads::scratch<std::vector<float>, struct ModelledBlock>();
        block.resize(to(b) - from(b));
        rows = block.data();
    }
    if (to(b) > from(b))
        modelRows(from(b) / n, (to(b) - from(b)) / n, rows);
    return rows;
}

// Rows that lie within one kept block are made in place; the others are
// copied into the blocks they reach.
float* FlowFigures::placeOf(std::size_t first, std::size_t count) {
    if (first + count > keptRowCount || rowsPerBlock == 0)
        return nullptr;
    const std::size_t b = first / rowsPerBlock;
    if (first + count > (b + 1) * rowsPerBlock)
        return nullptr;
    return keptRows[b].get() + (first - b * rowsPerBlock) * n;
}

void FlowFigures::made(std::size_t first, std::size_t count, const float* rows, bool awaited) {
    const std::size_t last = std::min(first + count, keptRowCount);
    if (first >= last)
        return;
    // Each kept block the rows reach counts them; the one that completes a
    // block passes over it, seeing every row the others made, unless the
    // cost sum waits for it: then compute() does, from the kept rows.
    for (std::size_t b = first / rowsPerBlock; b * rowsPerBlock < last; ++b) {
        const std::size_t blockFirst = b * rowsPerBlock;
        const std::size_t blockLast = std::min(n, blockFirst + rowsPerBlock);
        const std::size_t partFirst = std::max(first, blockFirst);
        const std::size_t rowsHere = std::min(last, blockLast) - partFirst;
        const float* source = rows + (partFirst - first) * n;
        float* place = keptRows[b].get() + (partFirst - blockFirst) * n;
        if (source != place)
            std::copy(source, source + rowsHere * n, place);
        const std::size_t before = keptRowsIn[b].fetch_add(rowsHere, std::memory_order_acq_rel);
        if (before + rowsHere == blockLast - blockFirst && !awaited) {
            firstParts[b] = firstPassOf(b, keptRowsOf(b));
            firstPassed[b] = 1;
        }
    }
}

// Blocks in order, one per claim, each thread's rows kept as compute()
// would keep them; a block's part is read only once the threads are joined.
void FlowFigures::firstPassAhead(const std::atomic<bool>& stop) {
    while (!stop.load(std::memory_order_acquire)) {
        const std::size_t b = claimedAhead.fetch_add(1);
        if (b >= blocks)
            return;
        firstParts[b] = firstPassOf(b, madeRowsOf(b));
        firstPassed[b] = 1;
    }
}

FirstPassPart FlowFigures::firstPassOf(std::size_t b, const float* model) {
    FirstPassPart part;
    // The block's pairs from 0, the same terms in the same order as over
    // the whole matrix.
    const std::size_t pairs = to(b) - from(b);
    const float* observed = F + from(b);
    const float* costs = cost + from(b);
    part.largestSums = largestSumsOf(observed, model, 0, pairs, sumsKeptPerBlock(blocks));
    // Every sum in a local of its own, its terms in pair order; no call in
    // the loop, which would take them out of the registers.
    PairedSums paired;
    double observedCost = 0.0, modelledCost = 0.0, overlap = 0.0, common = 0.0, flowing = 0.0;
    double largest = part.largestCost;
    std::int64_t observedPairs = 0;
    bool flowSeen = false;
    for (std::size_t e = 0; e < pairs; ++e) {
        const double o = observed[e], m = model[e], c = costs[e];
        const double both = o + m, least = pick(m < o, m, o); // std::min(o, m)
        paired.first(o, m);
        observedCost += o * c;
        modelledCost += m * c;
        observedPairs += o > 0.0;
        // Adding 0 where there is no flow leaves a sum begun at +0 as it
        // is, since such a sum is never -0.
        const bool flowingPair = both > 0.0;
        overlap += pick(flowingPair, 2.0 * least / both, 0.0);
        common += pick(flowingPair, least, 0.0);
        flowing += pick(flowingPair, 1.0, 0.0);
        const bool someFlow = o > 0.0 || m > 0.0;
        if (someFlow && !flowSeen) {
            part.firstCost = c;
            flowSeen = true;
        }
        // std::max(largest, c) where some flow is: -inf is never larger, and
        // a comparison instead of a pick keeps the running maximum fast.
        const double candidate = someFlow ? c : -std::numeric_limits<double>::infinity();
        largest = candidate > largest ? candidate : largest;
    }
    part.sums = paired;
    part.observedCost = observedCost, part.modelledCost = modelledCost;
    part.overlap = overlap, part.common = common, part.flowing = flowing;
    part.observedPairs = observedPairs;
    part.anyFlow = flowSeen;
    part.largestCost = largest;
    return part;
}

// The maxFlowPairs-th largest of the blocks' largest sums: at least that
// many pairs have a sum as large, so every one of the largest pairs does.
double lowestOfLargest(std::vector<FirstPassPart>& parts) {
    std::vector<double> sums;
    for (FirstPassPart& p : parts) {
        sums.insert(sums.end(), p.largestSums.begin(), p.largestSums.end());
        p.largestSums = {};
    }
    if (sums.size() < maxFlowPairs)
        return -std::numeric_limits<double>::infinity();
    const auto last = sums.begin() + static_cast<std::ptrdiff_t>(maxFlowPairs - 1);
    std::nth_element(sums.begin(), last, sums.end(), std::greater<>());
    return *last;
}

void FlowFigures::firstPass(FlowFit& fit) {
    std::vector<FirstPassPart>& parts = firstParts;
    forEachBlock([&](std::size_t b) {
        if (!firstPassed[b])
            parts[b] = firstPassOf(b, keptRowsAllIn(b) ? keptRowsOf(b) : madeRowsOf(b));
    });
    keptFloor.store(lowestOfLargest(parts));
    double overlap = 0.0, flowing = 0.0, common = 0.0, observedCost = 0.0, modelledCost = 0.0;
    for (const FirstPassPart& p : parts) {
        sums.count += p.sums.count, sums.observed += p.sums.observed;
        sums.modelled += p.sums.modelled, sums.squaredGap += p.sums.squaredGap;
        overlap += p.overlap, flowing += p.flowing, common += p.common;
        observedCost += p.observedCost, modelledCost += p.modelledCost;
        fit.observedPairs += p.observedPairs;
        if (!p.anyFlow)
            continue;
        // The largest cost as a running maximum over the flowing pairs in
        // order: a nan first stays, any later nan is passed over.
        if (anyFlow)
            largestCost = std::max(largestCost, p.largestCost);
        else
            largestCost = std::isnan(p.firstCost) ? p.firstCost : p.largestCost;
        anyFlow = true;
    }
    fit.sorensen = quotientOrNothing(overlap, flowing);
    fit.commonPart = quotientOrNothing(2.0 * common, sums.observed + sums.modelled);
    fit.observedCost = observedCost;
    fit.modelledCost = modelledCost;
}

// The larger residual |F^ - F| first, then the pair that comes first.
bool fartherOff(const FlowPair& a, const FlowPair& b) {
    const double x = std::fabs(a.modelled - a.observed), y = std::fabs(b.modelled - b.observed);
    if (x != y)
        return x > y;
    return a.origin != b.origin ? a.origin < b.origin : a.destination < b.destination;
}

// Puts the pair among a block's residualPairs largest residuals and returns
// the least residual kept. Out of the loop, which keeps its sums in
// registers.
[[gnu::noinline]] double keepResidual(std::vector<FlowPair>& residuals, const FlowPair& pair) {
    residuals.push_back(pair);
    std::push_heap(residuals.begin(), residuals.end(), fartherOff);
    if (residuals.size() > residualPairs) {
        std::pop_heap(residuals.begin(), residuals.end(), fartherOff);
        residuals.pop_back();
    }
    return std::fabs(residuals.front().modelled - residuals.front().observed);
}

// Cuts the block's best to maxFlowPairs, whose lowest no later pair has to
// beat again, in this block or, through the shared floor, in any other.
void FlowFigures::cutLargest(SecondPassPart& part) {
    auto& kept = part.largest;
    const auto last = kept.begin() + static_cast<std::ptrdiff_t>(maxFlowPairs - 1);
    std::nth_element(kept.begin(), last, kept.end(), ranksAbove);
    kept.resize(maxFlowPairs);
    const double lowestKept = part.lowestKept = last->observed + last->modelled;
    for (double seen = keptFloor.load();
         seen < lowestKept && !keptFloor.compare_exchange_weak(seen, lowestKept);) {
    }
}

// The block's best so far, up to twice as many as are kept.
[[gnu::noinline]] void FlowFigures::keepLarge(SecondPassPart& part, const FlowPair& pair) {
    part.largest.push_back(pair);
    if (part.largest.size() == 2 * maxFlowPairs)
        cutLargest(part);
}

// The centred sums and the cost bands' flows of a block's pairs: its own
// function, so that the sums stay in registers (inside the block's pass,
// with the calls around it, the compiler kept them in memory, every
// addition waiting for the store of the one before).
[[gnu::noinline]] PairedSums centredAndBanded(const float* observed, const float* model,
                                              const float* costs, std::size_t pairs,
                                              PairedSums centred, bool anyFlow, double largestCost,
                                              double* observedBand, double* modelledBand) {
    const double bands = static_cast<double>(costBandCount);
    const double width = largestCost / bands, lastBand = double(costBandCount - 1);
    // The means of the first pass; the centred sums go on from centred's.
    const double observedMean = centred.observed / centred.count,
                 modelledMean = centred.modelled / centred.count;
    for (std::size_t e = 0; e < pairs; ++e) {
        const double o = observed[e], m = model[e];
        centred.centre(o - observedMean, m - modelledMean);
        if (anyFlow) {
            // The band floor(x) clamped to [0, last], a nan in the first: for
            // x in [0, last) the floor is x cut to an integer, which needs
            // no call and no branch.
            const double x = width > 0.0 ? costs[e] * bands / largestCost : 0.0;
            const double above = x > 0.0 ? x : 0.0;
            const double within = above < lastBand ? above : lastBand;
            const auto k = static_cast<std::size_t>(static_cast<std::int64_t>(within));
            observedBand[k] += o, modelledBand[k] += m;
        }
    }
    return centred;
}

SecondPassPart FlowFigures::secondPassOf(std::size_t b) {
    SecondPassPart part;
    double observedBand[costBandCount] = {}, modelledBand[costBandCount] = {};
    const float* model = b < keptBlocks ? keptRowsOf(b) : madeRowsOf(b);
    // The centred sums from 0.
    part.sums = centredAndBanded(F + from(b), model, cost + from(b), to(b) - from(b), sums, anyFlow,
                                 largestCost, observedBand, modelledBand);
    keepFarthestAndLargest(b, model, part);
    if (b < keptBlocks)
        keptRows[b].reset();
    part.observedBand.assign(observedBand, observedBand + costBandCount);
    part.modelledBand.assign(modelledBand, modelledBand + costBandCount);
    return part;
}

// The pairs of block b with the largest residuals and the largest flows, in
// a loop of their own: the calls that keep them would take the sums of the
// pass out of the registers.
// model holds block b's modelled flows.
void FlowFigures::keepFarthestAndLargest(std::size_t b, const float* model, SecondPassPart& part) {
    double leastResidual = 0.0; // of the kept ones, once there are residualPairs
    std::size_t residualCount = 0;
    for (std::size_t row = from(b) / n; row < to(b) / n; ++row) {
        // Any floor some block has reached will do: it only spares pairs.
        const double floorSeen = keptFloor.load(std::memory_order_relaxed);
        for (std::size_t e = row * n; e < (row + 1) * n; ++e) {
            const double o = F[e], m = model[e - from(b)];
            const auto origin = static_cast<std::int32_t>(row);
            const auto destination = static_cast<std::int32_t>(e - row * n);
            // A later pair that only ties with the least of the kept
            // residuals comes after it: it must be larger to be kept.
            if (o != m && (residualCount < residualPairs || std::fabs(m - o) > leastResidual)) {
                leastResidual = keepResidual(part.residuals, FlowPair{origin, destination, o, m});
                residualCount = part.residuals.size();
            }
            // A later pair that only ties with the lowest kept ranks below
            // it. One that ties with another block's lowest may still come
            // first.
            const double both = o + m;
            if (both > 0.0 && both > part.lowestKept && !(both < floorSeen))
                keepLarge(part, FlowPair{origin, destination, o, m});
        }
    }
    if (part.largest.size() > maxFlowPairs)
        cutLargest(part);
}

void FlowFigures::secondPass(FlowFit& fit) {
    std::vector<SecondPassPart> parts(blocks);
    forEachBlock([&](std::size_t b) { parts[b] = secondPassOf(b); });
    std::vector<double> observedBand(costBandCount, 0.0), modelledBand(costBandCount, 0.0);
    std::vector<FlowPair> candidates;
    double floor = -std::numeric_limits<double>::infinity();
    std::size_t kept = 0;
    for (const SecondPassPart& p : parts) {
        floor = std::max(floor, p.lowestKept);
        kept += p.largest.size();
    }
    candidates.reserve(kept);
    for (SecondPassPart& p : parts) {
        sums.observedSpread += p.sums.observedSpread;
        sums.modelledSpread += p.sums.modelledSpread;
        sums.coSpread += p.sums.coSpread;
        for (std::size_t k = 0; k < costBandCount; ++k)
            observedBand[k] += p.observedBand[k], modelledBand[k] += p.modelledBand[k];
        for (const FlowPair& pair : p.largest)
            if (pair.observed + pair.modelled >= floor)
                candidates.push_back(pair);
    }
    if (candidates.size() > maxFlowPairs) {
        const auto last = candidates.begin() + static_cast<std::ptrdiff_t>(maxFlowPairs);
        std::nth_element(candidates.begin(), last, candidates.end(), ranksAbove);
        candidates.resize(maxFlowPairs);
    }
    std::sort(candidates.begin(), candidates.end(), ranksAbove);
    fit.largestPairs = std::move(candidates);
    for (const SecondPassPart& p : parts)
        fit.largestResiduals.insert(fit.largestResiduals.end(), p.residuals.begin(),
                                    p.residuals.end());
    std::sort(fit.largestResiduals.begin(), fit.largestResiduals.end(), fartherOff);
    if (fit.largestResiduals.size() > residualPairs)
        fit.largestResiduals.resize(residualPairs);
    if (anyFlow) {
        const double width = largestCost / static_cast<double>(costBandCount);
        for (std::size_t b = 0; b < costBandCount; ++b)
            fit.costBands.push_back(CostBand{width * double(b), width * double(b + 1),
                                             quotientOrNothing(observedBand[b], sums.observed),
                                             quotientOrNothing(modelledBand[b], sums.modelled)});
    }
}

FlowFit FlowFigures::compute() {
    FlowFit fit;
    fit.pairs = static_cast<std::int64_t>(n * n);
    firstPass(fit);
    secondPass(fit);
    fit.observedTotal = sums.observed;
    fit.modelledTotal = sums.modelled;
    fit.observedMeanCost = quotientOrNothing(fit.observedCost, sums.observed);
    fit.modelledMeanCost = quotientOrNothing(fit.modelledCost, sums.modelled);
    fit.srmse = sums.srmse();
    fit.r2 = sums.r2();
    fit.correlation2 = sums.correlation2();
    return fit;
}

// The rows of each set of flows are kept between its two passes up to this
// much; the rest are remade. The sets are folded one after the other, each
// giving its rows back at the end of its second pass, so this bounds what
// the report adds whatever the area.
constexpr std::size_t defaultKeptRowBytes = std::size_t{256} << 20;
std::atomic<std::size_t> keptRowBytes{defaultKeptRowBytes};

// The model's own commuters between places: Pij (r) summed over the
// categories, by zone of residence (row) and place of work; no one lives
// at a unit. Rows [first, first + count) into rows, through every category
// in order, without filling the lazy layers of Pij (r).
void commuterRows(const ModelState& s, std::size_t first, std::size_t count, float* rows) {
    const matrix& R = s.PijR;
    const auto n = static_cast<std::size_t>(s.layout.nLoc);
    std::fill(rows, rows + count * n, 0.0f);
    const auto residences = static_cast<std::size_t>(R.rows());
    if (first >= residences)
        return;
    const std::size_t living = std::min(count, residences - first);
    // The first layers, while they are still the run's own, share the
    // decays of their rows; the layers after them are read as they are.
    const auto* run = dynamic_cast<const ResidentWorkplaces*>(R.lazySource(0));
    std::int32_t fused = run && run->pij ? static_cast<std::int32_t>(run->categories.size()) : 0;
    if (fused > R.layers())
        fused = 0;
    for (std::int32_t o = 0; o < fused; ++o)
        if (R.lazySource(o) != run)
            fused = 0;
    if (fused > 0)
        run->addCategoryRows(first, living, rows);
    auto& layer = modelthreads::scratch<std::vector<float>, struct CommuterLayer>();
    layer.resize(living * n);
    for (std::int32_t o = fused; o < R.layers(); ++o) {
        R.readRows(o, static_cast<std::int32_t>(first), static_cast<std::int32_t>(living),
                   layer.data());
        for (std::size_t e = 0; e < layer.size(); ++e)
            rows[e] += layer[e];
    }
}

std::vector<ZoneFit> zoneFits(const ModelState& s, const matrix& E, const matrix& P) {
    std::vector<ZoneFit> zones;
    for (std::int32_t i = 0; i < s.layout.nZones; ++i) {
        ZoneFit z;
        z.zone = i;
        z.name = s.ERows.labelOrEmpty(static_cast<std::size_t>(i));
        for (std::int32_t k = 0; k < s.layout.nSect; ++k)
            z.observedE += E.element(i, k, 0), z.modelledE += s.Esim.element(i, k, 0);
        for (std::int32_t o = 0; o < s.layout.nOccup; ++o)
            z.observedP += P.element(i, o, 0), z.modelledP += s.Psim.element(i, o, 0);
        zones.push_back(std::move(z));
    }
    return zones;
}

// ---------------------------------------------------------------- columns

// One column of an observed and a modelled matrix over the given rows.
ColumnFit columnFit(const matrix& observed, const matrix& modelled, std::int32_t column,
                    const std::vector<std::int32_t>& rows, const LabelArray& rowNames) {
    ColumnFit fit;
    fit.column = column;
    fit.cells = static_cast<std::int32_t>(rows.size());
    PairedSums sums;
    double worst = -1.0;
    for (std::int32_t i : rows) {
        const double o = observed.element(i, column, 0), m = modelled.element(i, column, 0);
        fit.points.push_back(CellFit{i, o, m});
        sums.first(o, m);
        const double gap = (m - o) / std::max(std::fabs(o), 1.0);
        if (std::fabs(gap) > worst) {
            worst = std::fabs(gap);
            fit.maxGap = gap;
            fit.maxGapRow = i;
            fit.maxGapLocation = rowNames.labelOrEmpty(static_cast<std::size_t>(i));
        }
    }
    if (!rows.empty())
        for (const CellFit& c : fit.points)
            sums.second(c.observed, c.modelled);
    fit.observedTotal = sums.observed;
    fit.modelledTotal = sums.modelled;
    fit.srmse = sums.srmse();
    fit.r2 = sums.r2();
    fit.correlation2 = sums.correlation2();
    return fit;
}

std::vector<std::int32_t> rowRange(std::int32_t first, std::int32_t count) {
    std::vector<std::int32_t> rows(static_cast<std::size_t>(count));
    for (std::int32_t n = 0; n < count; ++n)
        rows[static_cast<std::size_t>(n)] = first + n;
    return rows;
}

// The locations where the model computes sector k: the unit itself for an
// enel or porto sector, every zone for the others.
std::vector<std::int32_t> computedLocations(const SectorLayout& L, std::int32_t k) {
    const std::int32_t enel = L.sectStart[Group::enel], porto = L.sectStart[Group::porto],
                       simp = L.sectStart[Group::simp];
    // Sector and location advance together within a group: with enel = 5, sector 6 is computed at
    // locStart[1] + 1 alone.
    if (k >= enel && k < porto)
        return {L.locStart[1] + (k - enel)};
    if (k >= porto && k < simp)
        return {L.locStart[2] + (k - porto)};
    return rowRange(0, L.nZones);
}

// Compares bytes of layer 0, so equal NaNs match while 0 and -0 differ. The size comes from a, so
// b must be at least as large.
bool sameBits(const matrix& a, const matrix& b) {
    return std::memcmp(a.layerData(0), b.layerData(0), a.layerSize() * sizeof(float)) == 0;
}

bool allZero(const matrix& m) {
    const float* v = m.layerData(0);
    return std::all_of(v, v + m.layerSize(), [](float x) { return x == 0.0f; });
}

// Calib. W's steps 2 to 5, then Esim, Psim and the nonocc column of P as
// they were: the caller reads the run's Esim and Psim in `use`.
void withModelRun(ModelState& s, const std::function<void()>& use) {
    // The nonocc column follows the nOccup occupation columns, hence its index.
    const std::int32_t nonocc = s.layout.nOccup;
    std::vector<float> nonoccColumn;
    for (std::int32_t i = 0; i < s.layout.nZones; ++i)
        nonoccColumn.push_back(s.P.element(i, nonocc, 0));
    matrix Esim(s.Esim.rows(), s.Esim.cols(), 1), Psim(s.Psim.rows(), s.Psim.cols(), 1);
    Esim = s.Esim;
    Psim = s.Psim;
    const PijRanges ranges = modelsteps::runEmployment(s);
    modelsteps::locateResidents(s, &ranges);
    // Must stay between the run and the restoring below, which overwrites the results.
    use();
    s.Esim = Esim;
    s.Psim = Psim;
    for (std::int32_t i = 0; i < s.layout.nZones; ++i)
        s.P.element(i, nonocc, 0) = nonoccColumn[static_cast<std::size_t>(i)];
}

// Calib. Beta's steps 2 to 6 at the current beta on the observed Fij: its two
// totals and the flow figures of its modelled flows.
// The pass that sums the modelled flows' cost hands them to the figures,
// which keep the rows that fit and fold their first pass over them there;
// the other rows are made again a block at a time for each pass over them:
// that costs less than writing and reading back nLoc x nLoc floats, which
// on a large area would not fit beside the rest.
// The threads it leaves idle while the cost sums end pass first over
// `next`'s blocks, if there is a next.
void calibrationFlowFigures(const ModelState& s, const matrix& Fij, std::size_t keepBytes,
                            FlowFigures* next, FitDiagnostics& d) {
    std::vector<float> Oi(static_cast<std::size_t>(Fij.rows())),
        Dj(static_cast<std::size_t>(Fij.cols()));
    // Made once Oi and Dj are there, for the rows the figures do not keep.
    std::optional<ModelledFlowRows> flows;
    // A pair's decay and flow weigh about as much as sixteen terms of a sum.
    FlowFigures figures(
        Fij.layerData(0),
        [&](std::size_t first, std::size_t count, float* rows) {
            flows->compute(first, count, rows);
        },
        s.Cij.layerData(0), static_cast<std::size_t>(Fij.rows()), 16.0, keepBytes);
    if (next)
        figures.lendIdleThreadsTo(*next);
    const FlowCosts costs =
        observedAndModelledFlowCosts(Fij, s.Cij, s.beta, Oi.data(), Dj.data(), figures);
    d.cTot = costs.cTot;
    d.cTotCal = costs.cTotCal;
    d.cTotAccurate = costs.cTotAccurate;
    d.cTotCalAccurate = costs.cTotCalAccurate;
    PressRecord totals;
    totals.cTot = d.cTot, totals.cTotCal = d.cTotCal;
    totals.cTotAccurate = d.cTotAccurate, totals.cTotCalAccurate = d.cTotCalAccurate;
    d.floatTotalsLost = floatTotalsLost(totals);
    flows.emplace(s.Cij, s.beta, Oi.data(), Dj.data());
    d.flows = figures.compute();
}

// The zones, and the sectors and occupations column by column.
void columnFigures(const ModelState& s, const matrix& E, const matrix& P, FitDiagnostics& d) {
    const SectorLayout& L = s.layout;
    d.zones = zoneFits(s, E, P);
    for (std::int32_t k = 0; k < L.nSect; ++k) {
        d.activities.push_back(columnFit(E, s.Esim, k, computedLocations(L, k), s.ERows));
        d.activities.back().name = s.ECols.labelOrEmpty(static_cast<std::size_t>(k));
    }
    for (std::int32_t o = 0; o < L.nOccup; ++o) {
        d.residents.push_back(columnFit(P, s.Psim, o, rowRange(0, L.nZones), s.PRows));
        d.residents.back().name = s.PCols.labelOrEmpty(static_cast<std::size_t>(o));
    }
}

} // namespace

void setReportRowBudget(std::size_t bytes) {
    keptRowBytes.store(bytes == 0 ? defaultKeptRowBytes : bytes);
}

void computeFijCal(const ModelState& s, matrix& FijCal) {
    std::vector<float> Oi(static_cast<std::size_t>(s.Fij.rows())),
        Dj(static_cast<std::size_t>(s.Fij.cols()));
    // Fills Oi and Dj, which the next call takes as input.
    observedFlowTotals(s.Fij, s.Cij, Oi.data(), Dj.data());
    modelledFlowCost(s.Cij, s.beta, Oi.data(), Dj.data(), FijCal.layerData(0));
}

FlowFit flowFit(const matrix& observed, const matrix& modelled, const matrix& costs,
                std::size_t keepBytes) {
    const auto n = static_cast<std::size_t>(observed.rows());
    const float* whole = modelled.layerData(0);
    return FlowFigures(
               observed.layerData(0),
               [&](std::size_t first, std::size_t count, float* rows) {
                   std::copy(whole + first * n, whole + (first + count) * n, rows);
               },
               costs.layerData(0), n, 0.0, keepBytes)
        .compute();
}

FitDiagnostics computeFitDiagnostics(ModelState& s, const ObservedBase& base,
                                     std::vector<PressRecord> history) {
    const matrix& E = base.E ? *base.E : s.E;
    const matrix& P = base.P ? *base.P : s.P;
    const matrix& Fij = base.Fij ? *base.Fij : s.Fij;
    FitDiagnostics d;
    d.beta = s.beta;
    d.history = std::move(history);
    d.observedFromBase = base.E || base.P || base.Fij;
    d.observedReplaced = !base.E && sameBits(s.E, s.Esim) && !allZero(s.E);
    d.unreadCoefficients = unreadCoefficients(s);
    for (std::int32_t l = 0; l < s.layout.nLoc; ++l)
        d.locationNames.push_back(s.FijRows.labelOrEmpty(static_cast<std::size_t>(l)));

    // The run first: the commuters are its own. Calib. Beta's flows, which
    // it does not change, and the commuters are each folded on every thread.
    // The commuters' first pass begins on the threads the calibration's
    // cost sums leave idle where both sets' kept rows fit in the budget at
    // once: remaking a commuter row costs far more than that idle time
    // gains, so where they do not, the commuters wait for the calibration's
    // rows to be given back.
    withModelRun(s, [&] {
        const auto n = static_cast<std::size_t>(Fij.rows());
        const std::size_t budget = keptRowBytes.load();
        const std::size_t besideFlows = budget - FlowFigures::keptBytes(n, budget);
        const bool overlap =
            FlowFigures::keptBytes(n, besideFlows) == FlowFigures::keptBytes(n, budget);
        std::optional<FlowFigures> commuters;
        const auto makeCommuters = [&](std::size_t keepBytes) {
            commuters.emplace(
                Fij.layerData(0),
                [&](std::size_t first, std::size_t count, float* rows) {
                    commuterRows(s, first, count, rows);
                },
                s.Cij.layerData(0), n, double(s.PijR.layers()) * (s.PijR.anyLazy() ? 30.0 : 1.0),
                keepBytes);
        };
        if (overlap)
            makeCommuters(besideFlows);
        calibrationFlowFigures(s, Fij, budget, overlap ? &*commuters : nullptr, d);
        columnFigures(s, E, P, d);
        if (!overlap)
            makeCommuters(budget);
        d.commuting = commuters->compute();
    });
    return d;
}

} // namespace ombrive
