#include "model/ExactKernels.h"
#include "model/ModelOperations.h"
#include "model/ModelSteps.h"
#include "model/ModelThreads.h"
#include "model/PlainElements.h"
#include "model/ProbabilitySnapshot.h"
#include "model/ZoneColumns.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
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
// location's decay and weights (see termsNeedRangeCheck), taken location by
// location in the pass that computes the decays, where the wait for each
// exponential hides its cost.
class RangeBound {
  public:
    void add(const Weights& w, std::size_t l, double decay) {
        bound += decay * static_cast<double>(w.largest[l]) * (1.0 + 0x1p-30);
        tiny |= !(decay * static_cast<double>(w.smallest[l]) >= exact::smallestUncheckedTerm);
    }
    bool needsCheck() const { return tiny || !(bound < exact::largestUncheckedSum); }

  private:
    double bound = 0.0;
    bool tiny = false;
};

// The denominators S(i, k) of every layer for origin i, given the decays of
// the origin's row of costs; rows[l] is location l's row of W.
void denominators(const ModelState& s, const Weights& w, std::int32_t i, const double* decay,
                  bool checkRange, const float* const* rows, float* S) {
    std::fill(S, S + w.nExt, 0.0f);
    const exact::Terms terms{rows, decay, nullptr, w.nLoc};
    exact::accumulateTerms(S, 0, w.nExt, terms, checkRange);
    for (std::size_t k = 0; k < w.nExt; ++k) {
        if (!w.layerUsable[k])
            S[k] = plain::probabilityDenominator(s, i, static_cast<std::int32_t>(k));
        else if (S[k] == 0.0f)
            S[k] = 1e-6f;
    }
}

// Per origin, whether every decay of its row of costs is finite.
void denominatorsOfOrigin(const ModelState& s, const Weights& w, const float* const* rows,
                          const float* costs, std::int32_t i, std::vector<double>& decay,
                          ProbabilitySnapshot& snap, char& decaysFinite) {
    const float* row = costs + static_cast<std::size_t>(i) * w.nLoc;
    bool finite = true;
    RangeBound range;
    for (std::size_t l = 0; l < w.nLoc; ++l) {
        decay[l] = exact::decay(s.beta, row[l]);
        finite = finite && std::isfinite(decay[l]);
        range.add(w, l, decay[l]);
    }
    decaysFinite = finite;
    denominators(s, w, i, decay.data(), range.needsCheck(), rows,
                 snap.denominators.data() + static_cast<std::size_t>(i) * w.nExt);
}

// The costs as the press reads them: those of the last press where Cij has
// not changed since (a press that follows another needs no fresh pages for
// them), else a copy.
std::shared_ptr<const float[]> pressCosts(const ModelState& s, std::size_t threads) {
    const std::size_t n = s.Cij.size();
    const float* now = s.Cij.data();
    constexpr std::size_t piece = std::size_t{1} << 18;
    const std::size_t pieces = (n + piece - 1) / piece;
    if (s.lastPress && s.lastPress->costs && s.lastPress->nLoc * s.lastPress->nLoc == n) {
        const float* before = s.lastPress->costs.get();
        std::vector<char> same(pieces, 1);
        modelthreads::parallelFor(pieces, threads, [&](std::size_t p) {
            const std::size_t from = p * piece, count = std::min(piece, n - from);
            same[p] = std::memcmp(now + from, before + from, count * sizeof(float)) == 0;
        });
        if (std::all_of(same.begin(), same.end(), [](char c) { return c != 0; }))
            return s.lastPress->costs;
    }
    std::shared_ptr<float[]> copy(new float[std::max<std::size_t>(n, 1)]);
    modelthreads::parallelFor(pieces, threads, [&](std::size_t p) {
        const std::size_t from = p * piece;
        std::copy_n(now + from, std::min(piece, n - from), copy.get() + from);
    });
    return copy;
}

// Pij takes the press's probabilities as its lazy source; a pinned Pij
// (seen from outside through its storage) is filled at once.
void installProbabilities(ModelState& s, std::shared_ptr<const ProbabilitySnapshot> snap) {
    s.lastPress = snap;
    s.Pij.makeLazy(snap);
    if (!s.Pij.pinned())
        return;
    const double work = static_cast<double>(snap->nLoc) * static_cast<double>(snap->nLoc) *
                        static_cast<double>(snap->nExt);
    modelthreads::parallelFor(snap->nExt, modelthreads::forWork(work), [&](std::size_t k) {
        s.Pij.materialise(static_cast<std::int32_t>(k));
    });
}

} // namespace

float locationProbability(const ModelState& s, std::int32_t i, std::int32_t j, std::int32_t k) {
    const float S = plain::probabilityDenominator(s, i, k);
    return exact::quotientExactly(s.W.element(j, k, 0), 1.0f,
                                  exact::decay(s.beta, s.Cij.element(i, j, 0)), S);
}

PijRanges modelsteps::fillPijForSteps(ModelState& s) {
    Weights w = readWeights(s.W);
    const auto n = w.nLoc;
    std::vector<const float*> rows(n);
    for (std::size_t l = 0; l < n; ++l)
        rows[l] = s.W.layerData(0) + l * w.nExt;
    const double terms = static_cast<double>(n) * static_cast<double>(n) *
                         static_cast<double>(std::max<std::size_t>(w.nExt, 1));
    const std::size_t threads = modelthreads::forWork(terms);
    auto snap = std::make_shared<ProbabilitySnapshot>();
    snap->nLoc = n;
    snap->nExt = w.nExt;
    snap->beta = s.beta;
    snap->costs = pressCosts(s, threads);
    snap->denominators.resize(n * w.nExt);
    std::vector<char> decaysFinite(n, 1);
    const std::size_t groups = std::min(n, 8 * threads),
                      perGroup = n == 0 ? 0 : (n + groups - 1) / groups;
    modelthreads::parallelFor(groups, threads, [&](std::size_t g) {
        auto& decay = modelthreads::scratch<std::vector<double>, struct PijDecay>();
        decay.resize(n);
        for (std::size_t i = g * perGroup; i < std::min(n, (g + 1) * perGroup); ++i)
            denominatorsOfOrigin(s, w, rows.data(), snap->costs.get(), static_cast<std::int32_t>(i),
                                 decay, *snap, decaysFinite[i]);
    });
    // With usable weights, finite decays and a finite denominator that is at
    // least the rounded term of the destination itself, every quotient is at
    // most about 2: finite.
    const bool allDecaysFinite =
        std::all_of(decaysFinite.begin(), decaysFinite.end(), [](char c) { return c != 0; });
    snap->finiteLayer.assign(w.nExt, 0);
    for (std::size_t k = 0; k < w.nExt; ++k) {
        bool finite = allDecaysFinite && w.layerUsable[k];
        for (std::size_t i = 0; i < n && finite; ++i)
            finite = std::isfinite(snap->denominator(i, k));
        snap->finiteLayer[k] = finite;
    }
    s.lastFillFinite = snap->finiteLayer;
    snap->weights = std::move(w.byLayer);
    installProbabilities(s, std::move(snap));
    return PijRanges{};
}

void fillPij(ModelState& s) {
    modelsteps::fillPijForSteps(s);
}

} // namespace ombrive
