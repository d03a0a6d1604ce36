/*
 * Chains the model's steps over one shared state. Both operations begin with the same employment
 * pass and hand its Pij ranges to the resident step; simulate then feeds the results back into E
 * and P, while calibrateW compares them with E and P to rescale W.
 */
#include "model/ExactArithmetic.h"
#include "model/ModelOperations.h"
#include "model/ModelSteps.h"
#include "model/PressPages.h"
#include "model/ZoneColumns.h"

namespace ombrive {

namespace {

using Group = SectorLayout::Group;

// weight * (observed / simulated), the quotient first; a simulated 0 counts
// as 1e-7.
float rebalanced(float weight, float observed, float simulated) {
    // Avoids dividing by zero, so 0 over 0 gives 0. Weight 2, observed 30 and simulated 20 give 3.
    const float divisor = simulated == 0.0f ? 1e-7f : simulated;
    return static_cast<float>(exact::ext(weight) * (exact::ext(observed) / exact::ext(divisor)));
}

} // namespace

PijRanges modelsteps::runEmployment(ModelState& s) {
    placePressPagesOnce(s);
    PijRanges ranges = fillPijForSteps(s);
    // Must precede the employment steps, which read P.
    setNonOccupied(s);
    locateEmployment(s, &ranges);
    return ranges;
}

void simulate(ModelState& s) {
    const PijRanges ranges = modelsteps::runEmployment(s);
    // The residents are located from E, so it must hold the new activities first.
    s.E = s.Esim;
    modelsteps::locateResidents(s, &ranges);
    s.P = s.Psim;
}

void calibrateW(ModelState& s) {
    const SectorLayout& L = s.layout;
    const PijRanges ranges = modelsteps::runEmployment(s);
    modelsteps::locateResidents(s, &ranges);
    for (std::int32_t i = 0; i < s.W.rows(); ++i)
        for (std::int32_t k = 0; k < s.E.cols(); ++k)
            s.W.element(i, k, 0) =
                rebalanced(s.W.element(i, k, 0), s.E.element(i, k, 0), s.Esim.element(i, k, 0));
    const std::int32_t occ = L.sectStart[Group::occup];
    for (std::int32_t i = 0; i < L.nZones; ++i)
        for (std::int32_t o = 0; o < L.nOccExt; ++o)
            s.W.element(i, occ + o, 0) = rebalanced(s.W.element(i, occ + o, 0),
                                                    s.P.element(i, o, 0), s.Psim.element(i, o, 0));
    // The rows after the zones have no resident weights, so their occupation columns are cleared.
    for (std::int32_t u = 0; u < L.nEnel + L.nPorto; ++u)
        for (std::int32_t o = 0; o < L.nOccExt; ++o)
            s.W.element(L.locStart[1] + u, occ + o, 0) = 0.0f;
}

} // namespace ombrive
