#pragma once

#include "model/ModelState.h"

#include <cstdint>
#include <memory>

namespace ombrive {

// Group counts of a study area built in memory, without label files.
struct AreaCounts {
    std::int32_t zones = 0, ind = 0, mot = 0, enel = 0, porto = 0, simp = 0, simppop = 0, spop = 0,
                 occup = 0;
};

// A study area with generated names ("Z1", "I1", ...) and the given counts.
StudyArea syntheticStudyArea(const AreaCounts& counts);

// About `locations` locations (zones plus a few units) and `sectors`
// extended sectors, split over the groups the way a regional model is.
AreaCounts regionalCounts(std::int32_t locations, std::int32_t sectors);

struct SyntheticValues {
    float zeroShare = 0.15f; // share of exact zeros in E, P, D, W, Fij, Gamma, C
    float beta = 0.08f;
    float maxCost = 60.0f; // costs between locations lie in (0, maxCost]
};

// Fills every input matrix of the state with plausible values drawn from the
// seed: activities and residents in the hundreds, coefficients small enough
// for a stable model, positive weights, costs growing with distance on a
// plane, observed flows. The same counts and seed give the same values.
void fillSyntheticValues(ModelState& state, std::uint64_t seed, const SyntheticValues& values = {});

// A new state of the given counts filled from the seed.
std::unique_ptr<ModelState> syntheticState(const AreaCounts& counts, std::uint64_t seed,
                                           const SyntheticValues& values = {});

} // namespace ombrive
