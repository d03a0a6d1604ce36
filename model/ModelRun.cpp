#include "ExactArithmetic.h"
#include "ModelOperations.h"
#include "ModelSteps.h"

namespace {

using Group = SectorLayout::Group;

void runSteps(ModelState& s) {
    fillPij(s);
    setNonOccupied(s);
    modelsteps::locateEmployment(s);
}

// weight * (observed / simulated), the quotient first; a simulated 0 counts
// as 1e-7.
float rebalanced(float weight, float observed, float simulated) {
    const float divisor = simulated == 0.0f ? 1e-7f : simulated;
    return static_cast<float>(exact::ext(weight) * (exact::ext(observed) / exact::ext(divisor)));
}

} // namespace

void simulate(ModelState& s) {
    runSteps(s);
    s.E = s.Esim;
    locateResidents(s);
    s.P = s.Psim;
}

void calibrateW(ModelState& s) {
    const SectorLayout& L = s.layout;
    runSteps(s);
    locateResidents(s);
    for (std::int32_t i = 0; i < s.W.rows(); ++i)
        for (std::int32_t k = 0; k < s.E.cols(); ++k)
            s.W.element(i, k, 0) =
                rebalanced(s.W.element(i, k, 0), s.E.element(i, k, 0), s.Esim.element(i, k, 0));
    const std::int32_t occ = L.sectStart[Group::occup];
    for (std::int32_t i = 0; i < L.nZones; ++i)
        for (std::int32_t o = 0; o < L.nOccExt; ++o)
            s.W.element(i, occ + o, 0) = rebalanced(s.W.element(i, occ + o, 0),
                                                    s.P.element(i, o, 0), s.Psim.element(i, o, 0));
    for (std::int32_t u = 0; u < L.nEnel + L.nPorto; ++u)
        for (std::int32_t o = 0; o < L.nOccExt; ++o)
            s.W.element(L.locStart[1] + u, occ + o, 0) = 0.0f;
}
