/*
 * Computes single model results term by term, as reference values for any input. Each term is a
 * product of state values held in Extended, and addRounded folds it into a float sum, so the order
 * in which terms arrive is part of the result. Employment gathers its terms in a TargetSum, while
 * the resident and workplace sums build theirs with workerTerm. The state is only read.
 */
#include "model/PlainElements.h"

#include "model/ExactArithmetic.h"

namespace ombrive {

namespace plain {

namespace {

using exact::addRounded;
using exact::ext;
using exact::Extended;
using Group = SectorLayout::Group;

float at(const matrix& m, std::int32_t i, std::int32_t j) {
    return m.element(i, j, 0);
}

// Keeps a reference to the state, so it must not outlive it. D is added only by finish(), after
// every source.
class TargetSum {
  public:
    TargetSum(const ModelState& s, std::int32_t dest, std::int32_t target)
        : st(s), d(dest), t(target) {}

    // r picks the row of Gamma and C, q the layer of Pij; they differ because one sector has
    // sources in many locations.
    void add(float X, std::int32_t r, std::int32_t q) {
        Extended term = ext(X) * ext(at(st.Gamma, r, t));
        term = term * ext(at(st.C, r, t));
        term = term * ext(st.Pij.value(q, d, t));
        sum = addRounded(sum, term);
    }
    float finish() const { return addRounded(sum, ext(at(st.D, d, t))); }

  private:
    const ModelState& st;
    std::int32_t d, t;
    float sum = 0.0f;
};

Extended workerTerm(const ModelState& s, float X, std::int32_t sec, std::int32_t o, std::int32_t w,
                    std::int32_t j) {
    Extended term = ext(X) * ext(at(s.Delta, sec, o));
    term = term * ext(at(s.Tfr, sec, o));
    return term * ext(s.Pij.value(w, j, s.layout.sectStart[Group::occup] + o));
}

// Carries on from the sum passed in, so that chained ranges round like one long sum; adding
// separate subtotals could round differently. Both ends are included, and a range with last below
// first returns the sum unchanged.
float addZoneWorkers(const ModelState& s, float sum, std::int32_t first, std::int32_t last,
                     std::int32_t w, std::int32_t o, std::int32_t j) {
    for (std::int32_t k = first; k <= last; ++k)
        sum = addRounded(sum, workerTerm(s, at(s.E, w, k), k, o, w, j));
    return sum;
}

} // namespace

float employment(const ModelState& s, std::int32_t d, std::int32_t t, const Sources& src) {
    const SectorLayout& L = s.layout;
    TargetSum sum(s, d, t);
    if (src.zoneActivities)
        for (std::int32_t i = 0; i < L.nZones; ++i)
            for (std::int32_t k = 0; k < L.sectStart[Group::enel]; ++k)
                sum.add(at(s.E, i, k), k, i);
    if (src.otherZoneActivities) {
        // The bound is inclusive, hence the - 1 to stop just before spop.
        const std::int32_t last = src.simpOnly ? L.sectStart[Group::spop] - 1 : L.sectLast;
        for (std::int32_t i = 0; i < L.nZones; ++i)
            for (std::int32_t k = L.sectStart[Group::simp]; k <= last; ++k)
                sum.add(at(s.E, i, k), k, i);
    }
    if (src.units) {
        for (std::int32_t u = 0; u < L.nEnel; ++u) {
            // A unit has one location and one sector at the same offset: u = 2 reads E(locStart[1]
            // + 2, sectStart[enel] + 2).
            const std::int32_t loc = L.locStart[1] + u, sec = L.sectStart[Group::enel] + u;
            sum.add(at(s.E, loc, sec), sec, loc);
        }
        for (std::int32_t p = 0; p < L.nPorto; ++p) {
            const std::int32_t loc = L.locStart[2] + p, sec = L.sectStart[Group::porto] + p;
            sum.add(at(s.E, loc, sec), sec, loc);
        }
    }
    // Here the category is the outer loop and the zone the inner one, unlike the activities above;
    // swapping them changes the order of rounding.
    if (src.residents)
        for (std::int32_t o = 0; o < L.nOccExt; ++o)
            for (std::int32_t i = 0; i < L.nZones; ++i)
                sum.add(at(s.P, i, o), L.sectStart[Group::occup] + o, i);
    return sum.finish();
}

float employedResidents(const ModelState& s, std::int32_t j, std::int32_t o) {
    const SectorLayout& L = s.layout;
    float sum = 0.0f;
    for (std::int32_t w = 0; w < L.nZones; ++w)
        sum = addZoneWorkers(s, sum, 0, L.sectStart[Group::enel] - 1, w, o, j);
    // A second pass over the zones, not a longer first one: every zone's sectors before enel are
    // added before any zone's sectors from simp on. Adding up zoneWorkplace results may therefore
    // differ in the last bits.
    for (std::int32_t w = 0; w < L.nZones; ++w)
        sum = addZoneWorkers(s, sum, L.sectStart[Group::simp], L.sectLast, w, o, j);
    for (std::int32_t u = 0; u < L.nEnel; ++u) {
        const std::int32_t loc = L.locStart[1] + u, sec = L.sectStart[Group::enel] + u;
        sum = addRounded(sum, workerTerm(s, at(s.E, loc, sec), sec, o, loc, j));
    }
    for (std::int32_t p = 0; p < L.nPorto; ++p) {
        const std::int32_t loc = L.locStart[2] + p, sec = L.sectStart[Group::porto] + p;
        sum = addRounded(sum, workerTerm(s, at(s.E, loc, sec), sec, o, loc, j));
    }
    return sum;
}

float zoneWorkplace(const ModelState& s, std::int32_t j, std::int32_t w, std::int32_t o) {
    const SectorLayout& L = s.layout;
    const float sum = addZoneWorkers(s, 0.0f, 0, L.sectStart[Group::enel] - 1, w, o, j);
    return addZoneWorkers(s, sum, L.sectStart[Group::simp], L.sectLast, w, o, j);
}

float unitWorkplace(const ModelState& s, std::int32_t j, std::int32_t loc, std::int32_t sec,
                    std::int32_t o) {
    return static_cast<float>(workerTerm(s, at(s.E, loc, sec), sec, o, loc, j));
}

float probabilityDenominator(const ModelState& s, std::int32_t i, std::int32_t k) {
    float S = 0.0f;
    for (std::int32_t l = 0; l < s.layout.nLoc; ++l)
        S = addRounded(S, ext(at(s.W, l, k)) * exact::decay(s.beta, at(s.Cij, i, l)));
    // A zero sum becomes 1e-6 so that a quotient by S stays defined; a nan is not equal to 0 and
    // passes through.
    return S == 0.0f ? 1e-6f : S;
}

} // namespace plain

} // namespace ombrive
