#include "model/ExactKernels.h"
#include "model/ModelOperations.h"
#include "model/ModelSteps.h"
#include "model/ModelThreads.h"
#include "model/PlainElements.h"
#include "model/ZoneColumns.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace ombrive {

namespace {

// W as the fast paths read it: each layer's weights as one row over the
// locations, and for each location the range of its usable weights.
struct Weights {
    std::size_t nLoc = 0, nExt = 0;
    std::vector<float> byLayer;           // nExt rows of nLoc
    std::vector<char> layerUsable;        // every weight of the layer finite and >= 0
    std::vector<float> smallest, largest; // per location, over the usable layers
};

Weights readWeights(const matrix& W) {
    Weights w;
    w.nLoc = static_cast<std::size_t>(W.rows());
    w.nExt = static_cast<std::size_t>(W.cols());
    const float* data = W.layerData(0);
    w.byLayer.resize(w.nLoc * w.nExt);
    w.layerUsable.assign(w.nExt, 1);
    for (std::size_t l = 0; l < w.nLoc; ++l)
        for (std::size_t k = 0; k < w.nExt; ++k) {
            const float v = data[l * w.nExt + k];
            w.byLayer[k * w.nLoc + l] = v;
            if (!(v >= 0.0f && v <= std::numeric_limits<float>::max()))
                w.layerUsable[k] = 0;
        }
    w.smallest.assign(w.nLoc, std::numeric_limits<float>::infinity());
    w.largest.assign(w.nLoc, 0.0f);
    for (std::size_t l = 0; l < w.nLoc; ++l)
        for (std::size_t k = 0; k < w.nExt; ++k)
            if (w.layerUsable[k]) {
                const float v = data[l * w.nExt + k];
                if (v > 0.0f)
                    w.smallest[l] = std::min(w.smallest[l], v);
                w.largest[l] = std::max(w.largest[l], v);
            }
    return w;
}

// Whether a denominator can leave the normal float range, from each
// location's decay and weights (see termsNeedRangeCheck).
bool needsRangeCheck(const Weights& w, const double* decay) {
    constexpr double low = exact::smallestUncheckedTerm, high = exact::largestUncheckedSum;
    double bound = 0.0;
    for (std::size_t l = 0; l < w.nLoc; ++l) {
        bound += decay[l] * static_cast<double>(w.largest[l]) * (1.0 + 0x1p-30);
        if (!(decay[l] * static_cast<double>(w.smallest[l]) >= low))
            return true;
    }
    return !(bound < high);
}

// The denominators S(i, k) of every layer for origin i, given the decays of
// the origin's row of costs; rows[l] is location l's row of W.
void denominators(const ModelState& s, const Weights& w, std::int32_t i, const double* decay,
                  const float* const* rows, float* S) {
    std::fill(S, S + w.nExt, 0.0f);
    const exact::Terms terms{rows, decay, nullptr, w.nLoc};
    exact::accumulateTerms(S, 0, w.nExt, terms, needsRangeCheck(w, decay));
    for (std::size_t k = 0; k < w.nExt; ++k) {
        if (!w.layerUsable[k])
            S[k] = plain::probabilityDenominator(s, i, static_cast<std::int32_t>(k));
        else if (S[k] == 0.0f)
            S[k] = 1e-6f;
    }
}

// Pij far larger than the caches is written past them: the steps read it
// from memory anyway.
bool streamed(const matrix& Pij) {
    constexpr double cacheBytes = 64.0 * 1024 * 1024;
    return static_cast<double>(Pij.layerSize()) * Pij.layers() * sizeof(float) > cacheBytes;
}

// The ranges of one task's rows of every layer, chunks per layer, over the
// zone destinations; for the other destinations (a few units) only whether
// each layer's values are finite and >= 0.
struct TaskRanges {
    std::size_t chunks = 0;
    std::vector<exact::ValueRange> range;
    std::vector<char> unitsClean;
};

void fillOrigin(ModelState& s, const Weights& w, const float* const* rows, std::int32_t i,
                std::vector<double>& decay, std::vector<float>& S, TaskRanges& ranges) {
    const float* costs = s.Cij.layerData(0) + static_cast<std::size_t>(i) * w.nLoc;
    for (std::size_t l = 0; l < w.nLoc; ++l)
        decay[l] = exact::decay(s.beta, costs[l]);
    denominators(s, w, i, decay.data(), rows, S.data());
    const std::size_t row = static_cast<std::size_t>(i) * w.nLoc;
    const auto zones = static_cast<std::size_t>(s.layout.nZones);
    for (std::size_t k = 0; k < w.nExt; ++k) {
        float* out = s.Pij.layerData(static_cast<std::int32_t>(k)) + row;
        exact::quotientRow(out, w.byLayer.data() + k * w.nLoc, 1.0f, decay.data(), S[k], w.nLoc,
                           streamed(s.Pij),
                           exact::RowRanges{ranges.range.data() + k * ranges.chunks, zones});
        if (zones < w.nLoc && !exact::scanRows(out + zones, 1, w.nLoc, w.nLoc - zones).clean)
            ranges.unitsClean[k] = 0;
    }
}

// Per layer: whether every value the fill wrote is finite. A clean range
// holds only finite values; a layer with a range that is not clean (a
// negative or non-finite value somewhere) is marked as not known finite.
std::vector<char> finiteLayers(const PijRanges& all, const std::vector<TaskRanges>& tasks,
                               std::size_t layers) {
    std::vector<char> finite(layers, 1);
    for (std::size_t k = 0; k < layers; ++k) {
        for (std::size_t c = 0; c < all.chunks; ++c)
            finite[k] = finite[k] && all.range[k * all.chunks + c].clean;
        for (const TaskRanges& t : tasks)
            finite[k] = finite[k] && t.unitsClean[k];
    }
    return finite;
}

} // namespace

float locationProbability(const ModelState& s, std::int32_t i, std::int32_t j, std::int32_t k) {
    const float S = plain::probabilityDenominator(s, i, k);
    return exact::quotientExactly(s.W.element(j, k, 0), 1.0f,
                                  exact::decay(s.beta, s.Cij.element(i, j, 0)), S);
}

PijRanges modelsteps::fillPijForSteps(ModelState& s) {
    const Weights w = readWeights(s.W);
    const auto n = w.nLoc;
    std::vector<const float*> rows(n);
    for (std::size_t l = 0; l < n; ++l)
        rows[l] = s.W.layerData(0) + l * w.nExt;
    const double terms =
        2.0 * static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(w.nExt);
    const std::size_t threads = modelthreads::forWork(terms);
    // Origins in groups, each with the ranges of its own rows.
    const std::size_t groups = std::min(n, 8 * threads),
                      perGroup = n == 0 ? 0 : (n + groups - 1) / groups;
    PijRanges all;
    all.chunks =
        (static_cast<std::size_t>(s.layout.nZones) + exact::rangeChunk - 1) / exact::rangeChunk;
    const exact::ValueRange none{true, std::numeric_limits<float>::infinity(), 0.0f};
    std::vector<TaskRanges> ranges(
        groups, TaskRanges{all.chunks, std::vector<exact::ValueRange>(all.chunks * w.nExt, none),
                           std::vector<char>(w.nExt, 1)});
    s.lastFillFinite.clear();
    modelthreads::parallelFor(groups, threads, [&](std::size_t g) {
        auto& decay = modelthreads::scratch<std::vector<double>, struct PijDecay>();
        auto& S = modelthreads::scratch<std::vector<float>, struct PijDenominators>();
        decay.resize(n);
        S.resize(w.nExt);
        for (std::size_t i = g * perGroup; i < std::min(n, (g + 1) * perGroup); ++i)
            fillOrigin(s, w, rows.data(), static_cast<std::int32_t>(i), decay, S, ranges[g]);
    });
    all.range.assign(all.chunks * w.nExt, none);
    for (const TaskRanges& r : ranges)
        for (std::size_t c = 0; c < all.range.size(); ++c)
            all.range[c] = exact::merged(all.range[c], r.range[c]);
    s.lastFillFinite = finiteLayers(all, ranges, w.nExt);
    return all;
}

void fillPij(ModelState& s) {
    modelsteps::fillPijForSteps(s);
}

} // namespace ombrive
