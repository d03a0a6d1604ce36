/*
 * Builds study areas and filled model states in memory from group counts and a seed, with no label
 * files involved. The counts become a layout and matching label lists, the model state is
 * constructed from that area, and its matrices are then filled from one random engine. That engine
 * is the state shared by the whole fill, so the order of the draws is part of the result.
 */
#include "tests/support/SyntheticArea.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace ombrive {

namespace {

// The list holds one entry more than count, closed by labelListEnd; a count of 0 gives just that
// end mark. The count must not be negative.
std::unique_ptr<LabelArray> namedGroup(const std::string& stem, std::int32_t count) {
    auto list = std::make_unique<LabelArray>(static_cast<std::size_t>(count) + 1);
    for (std::int32_t n = 0; n < count; ++n)
        (*list)[static_cast<std::size_t>(n)] = stem + std::to_string(n + 1);
    (*list)[static_cast<std::size_t>(count)] = labelListEnd;
    return list;
}

class Draw {
  public:
    explicit Draw(std::uint64_t seed) : engine(seed) {}
    float uniform(float lo, float hi) {
        // A fresh distribution per call keeps no state of its own, so results depend on the engine
        // alone. The standard leaves the distribution's algorithm open, so another standard
        // library may give other values for the same seed.
        return std::uniform_real_distribution<float>(lo, hi)(engine);
    }
    bool chance(float p) { return std::uniform_real_distribution<float>(0.0f, 1.0f)(engine) < p; }
    // A value in [lo, hi) or, with probability zeroShare, exactly 0.
    float orZero(float zeroShare, float lo, float hi) {
        // A zero consumes one draw and any other value two, so changing zeroShare also shifts the
        // values that follow.
        return chance(zeroShare) ? 0.0f : uniform(lo, hi);
    }

  private:
    std::mt19937_64 engine;
};

// Calls value anew for each layer, so layers get different draws although value sees only i and j.
void fillEach(matrix& m, const auto& value) {
    for (std::int32_t k = 0; k < m.layers(); ++k)
        for (std::int32_t i = 0; i < m.rows(); ++i)
            for (std::int32_t j = 0; j < m.cols(); ++j)
                m.element(i, j, k) = value(i, j);
}

} // namespace

StudyArea syntheticStudyArea(const AreaCounts& c) {
    StudyArea area;
    SectorLayout& l = area.layout;
    LabelLists& g = area.lists;
    l.nZones = c.zones;
    l.nInd = c.ind;
    l.nMot = c.mot;
    l.nEnel = c.enel;
    l.nPorto = c.porto;
    l.nSimp = c.simp;
    l.nSimppop = c.simppop;
    l.nSpop = c.spop;
    // PA and nonocc have a fixed size of one, matching their two-entry lists below.
    l.nPA = 1;
    l.nOccup = c.occup;
    l.nNonOcc = 1;
    g.zones = namedGroup("Z", c.zones);
    g.ind = namedGroup("I", c.ind);
    g.mot = namedGroup("M", c.mot);
    g.enel = namedGroup("EN", c.enel);
    g.porto = namedGroup("PO", c.porto);
    g.simp = namedGroup("S", c.simp);
    g.simppop = namedGroup("SP", c.simppop);
    g.spop = namedGroup("SO", c.spop);
    g.PA = std::make_unique<LabelArray>(2);
    (*g.PA)[0] = "Pubblica Amministrazione";
    (*g.PA)[1] = labelListEnd;
    g.occup = namedGroup("O", c.occup);
    g.nonocc = std::make_unique<LabelArray>(2);
    (*g.nonocc)[0] = "Non occupati";
    (*g.nonocc)[1] = labelListEnd;
    // Must come after all the counts above are set.
    l.computeDerived();
    return area;
}

// For 100 locations and 30 sectors: 2 enel, 1 porto and 97 zones; free is 25, giving 8 occup and a
// rest of 17, split into 6 ind, 1 mot, 3 simp, 1 simppop and 6 spop. Below 20 locations enel and
// porto are 0.
AreaCounts regionalCounts(std::int32_t locations, std::int32_t sectors) {
    AreaCounts c;
    c.enel = std::min<std::int32_t>(2, locations / 20);
    c.porto = std::min<std::int32_t>(1, locations / 20);
    c.zones = locations - c.enel - c.porto;
    // The fixed PA and nonocc groups take two of the extended sectors.
    const std::int32_t free = std::max<std::int32_t>(0, sectors - 2 - c.enel - c.porto);
    c.occup = free / 3;
    const std::int32_t rest = free - c.occup;
    c.ind = rest * 4 / 10;
    c.mot = rest / 10;
    c.simp = rest * 2 / 10;
    c.simppop = rest / 10;
    // Takes what the integer divisions drop, so the groups add up to free.
    c.spop = rest - c.ind - c.mot - c.simp - c.simppop;
    return c;
}

void fillSyntheticValues(ModelState& s, std::uint64_t seed, const SyntheticValues& v) {
    Draw draw(seed);
    const float z = v.zeroShare;
    const std::int32_t nLoc = s.layout.nLoc;
    std::vector<float> x(static_cast<std::size_t>(nLoc)), y(x.size());
    for (std::size_t l = 0; l < x.size(); ++l) {
        x[l] = draw.uniform(0.0f, 1.0f);
        y[l] = draw.uniform(0.0f, 1.0f);
    }
    // Each extended sector spends a share of a unit on the others, so that
    // the induced activity stays of the size of its sources.
    const float coefficientScale = 1.0f / static_cast<float>(std::max(1, s.layout.nSectExt));
    // Reordering these fills, or adding one between them, changes every later matrix for a given
    // seed.
    fillEach(s.E, [&](auto, auto) { return draw.orZero(z, 1.0f, 800.0f); });
    fillEach(s.P, [&](auto, auto) { return draw.orZero(z, 10.0f, 3000.0f); });
    fillEach(s.D, [&](auto, auto) { return draw.orZero(z, 0.0f, 200.0f); });
    fillEach(s.T, [&](auto, auto) { return draw.orZero(z, 50.0f, 900.0f); });
    fillEach(s.W, [&](auto, auto) { return draw.orZero(z, 0.05f, 20.0f); });
    // The mean before zeros is 1 / nSectExt, so nSectExt entries sum to about 0.85 with a
    // zeroShare of 0.15.
    fillEach(s.Gamma, [&](auto, auto) { return draw.orZero(z, 0.0f, 2.0f * coefficientScale); });
    fillEach(s.C, [&](auto, auto) { return draw.orZero(z, 0.2f, 1.0f); });
    fillEach(s.Delta, [&](auto, auto) { return draw.orZero(z, 0.0f, 0.6f); });
    fillEach(s.Tfr, [&](auto, auto) { return draw.uniform(0.5f, 1.5f); });
    fillEach(s.Cij, [&](std::int32_t i, std::int32_t j) {
        const auto a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(j);
        const float d = std::hypot(x[a] - x[b], y[a] - y[b]);
        // With maxCost 60, a location's cost to itself is about 1.1 to 1.3, and the cap acts only
        // on far pairs. The factor is drawn per ordered pair, so costs i to j and j to i differ
        // slightly.
        return std::min(v.maxCost, v.maxCost * (0.02f + 0.7f * d) * draw.uniform(0.9f, 1.1f));
    });
    // Reads Cij, which must already be filled. Rounding adds some zeros beyond the drawn share.
    fillEach(s.Fij, [&](std::int32_t i, std::int32_t j) {
        return draw.chance(z) ? 0.0f
                              : std::round(draw.uniform(0.0f, 400.0f) *
                                           std::exp(-0.05f * s.Cij.element(i, j, 0)));
    });
    s.beta = v.beta;
}

std::unique_ptr<ModelState> syntheticState(const AreaCounts& counts, std::uint64_t seed,
                                           const SyntheticValues& values) {
    auto state = std::make_unique<ModelState>(syntheticStudyArea(counts));
    fillSyntheticValues(*state, seed, values);
    return state;
}

} // namespace ombrive
