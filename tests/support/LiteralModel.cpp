#include "LiteralModel.h"

#include <cmath>
#include <limits>

// The model's operations in the order and form in which the model defines
// them, one sum at a time, with nothing shared with the program's own code
// beyond the matrices.

namespace {

using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "the model's terms are formed in the x87 80-bit format");

using Group = SectorLayout::Group;

Extended ext(float x) {
    return static_cast<Extended>(x);
}

// exp(-beta * cost): the argument formed in extended precision, rounded to
// double, the exponential in double.
double decay(float beta, float cost) {
    return std::exp(static_cast<double>(-ext(beta) * ext(cost)));
}

float addTerm(float sum, Extended term) {
    return static_cast<float>(ext(sum) + term);
}

float at(const matrix& m, std::int32_t i, std::int32_t j) {
    return m.element(i, j, 0);
}

float denominator(const ModelState& s, std::int32_t i, std::int32_t k) {
    float S = 0.0f;
    for (std::int32_t l = 0; l < s.layout.nLoc; ++l)
        S = addTerm(S, ext(at(s.W, l, k)) * decay(s.beta, at(s.Cij, i, l)));
    return S == 0.0f ? 1e-6f : S;
}

float probability(const ModelState& s, std::int32_t i, std::int32_t j, std::int32_t k, float S) {
    return static_cast<float>(ext(at(s.W, j, k)) * decay(s.beta, at(s.Cij, i, j)) / ext(S));
}

// The running sum of one target element (d, t) of Esim.
class TargetSum {
  public:
    TargetSum(const ModelState& s, std::int32_t dest, std::int32_t target)
        : st(s), d(dest), t(target) {}

    void add(float X, std::int32_t r, std::int32_t q) {
        Extended term = ext(X) * ext(at(st.Gamma, r, t));
        term = term * ext(at(st.C, r, t));
        term = term * ext(st.Pij.element(q, d, t));
        sum = addTerm(sum, term);
    }
    float finish() { return addTerm(sum, ext(at(st.D, d, t))); }

  private:
    const ModelState& st;
    std::int32_t d, t;
    float sum = 0.0f;
};

struct Sources {
    bool zoneActivities = true;      // source 1
    bool otherZoneActivities = true; // source 2
    bool simpOnly = false;           // source 2 limited to simp and simppop
    bool units = true;               // sources 3 and 4
    bool residents = true;           // source 5
};

float targetValue(const ModelState& s, std::int32_t d, std::int32_t t, const Sources& src) {
    const SectorLayout& L = s.layout;
    TargetSum sum(s, d, t);
    if (src.zoneActivities)
        for (std::int32_t i = 0; i < L.nZones; ++i)
            for (std::int32_t k = 0; k < L.sectStart[Group::enel]; ++k)
                sum.add(at(s.E, i, k), k, i);
    if (src.otherZoneActivities) {
        const std::int32_t last = src.simpOnly ? L.sectStart[Group::spop] - 1 : L.sectLast;
        for (std::int32_t i = 0; i < L.nZones; ++i)
            for (std::int32_t k = L.sectStart[Group::simp]; k <= last; ++k)
                sum.add(at(s.E, i, k), k, i);
    }
    if (src.units) {
        for (std::int32_t u = 0; u < L.nEnel; ++u) {
            const std::int32_t loc = L.locStart[1] + u, sec = L.sectStart[Group::enel] + u;
            sum.add(at(s.E, loc, sec), sec, loc);
        }
        for (std::int32_t p = 0; p < L.nPorto; ++p) {
            const std::int32_t loc = L.locStart[2] + p, sec = L.sectStart[Group::porto] + p;
            sum.add(at(s.E, loc, sec), sec, loc);
        }
    }
    if (src.residents)
        for (std::int32_t o = 0; o < L.nOccExt; ++o)
            for (std::int32_t i = 0; i < L.nZones; ++i)
                sum.add(at(s.P, i, o), L.sectStart[Group::occup] + o, i);
    return sum.finish();
}

void locateZoneTargets(ModelState& s, Group g, std::int32_t count, const Sources& src) {
    for (std::int32_t d = 0; d < s.layout.nZones; ++d)
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t t = s.layout.sectStart[g] + k;
            s.Esim.element(d, t, 0) = targetValue(s, d, t, src);
        }
}

void locateUnits(ModelState& s, std::int32_t locFirst, std::int32_t sectFirst, std::int32_t count) {
    for (std::int32_t u = 0; u < count; ++u) {
        const std::int32_t d = locFirst + u, t = sectFirst + u;
        s.Esim.element(d, t, 0) = targetValue(s, d, t, Sources{});
    }
}

Extended workerTerm(const ModelState& s, float X, std::int32_t sec, std::int32_t o, std::int32_t w,
                    std::int32_t j) {
    Extended term = ext(X) * ext(at(s.Delta, sec, o));
    term = term * ext(at(s.Tfr, sec, o));
    return term * ext(s.Pij.element(w, j, s.layout.sectStart[Group::occup] + o));
}

float zoneWorkers(const ModelState& s, float sum, std::int32_t w, std::int32_t o, std::int32_t j) {
    const SectorLayout& L = s.layout;
    for (std::int32_t k = 0; k < L.sectStart[Group::enel]; ++k)
        sum = addTerm(sum, workerTerm(s, at(s.E, w, k), k, o, w, j));
    return sum;
}

float otherZoneWorkers(const ModelState& s, float sum, std::int32_t w, std::int32_t o,
                       std::int32_t j) {
    const SectorLayout& L = s.layout;
    for (std::int32_t k = L.sectStart[Group::simp]; k <= L.sectLast; ++k)
        sum = addTerm(sum, workerTerm(s, at(s.E, w, k), k, o, w, j));
    return sum;
}

Extended unitWorkers(const ModelState& s, std::int32_t loc, std::int32_t sec, std::int32_t o,
                     std::int32_t j) {
    return workerTerm(s, at(s.E, loc, sec), sec, o, loc, j);
}

float residentsOf(const ModelState& s, std::int32_t j, std::int32_t o) {
    const SectorLayout& L = s.layout;
    float sum = 0.0f;
    for (std::int32_t w = 0; w < L.nZones; ++w)
        sum = zoneWorkers(s, sum, w, o, j);
    for (std::int32_t w = 0; w < L.nZones; ++w)
        sum = otherZoneWorkers(s, sum, w, o, j);
    for (std::int32_t u = 0; u < L.nEnel; ++u)
        sum = addTerm(sum, unitWorkers(s, L.locStart[1] + u, L.sectStart[Group::enel] + u, o, j));
    for (std::int32_t p = 0; p < L.nPorto; ++p)
        sum = addTerm(sum, unitWorkers(s, L.locStart[2] + p, L.sectStart[Group::porto] + p, o, j));
    return sum;
}

void locateWorkplaces(ModelState& s, std::int32_t j, std::int32_t o) {
    const SectorLayout& L = s.layout;
    for (std::int32_t w = 0; w < L.nZones; ++w)
        s.PijR.element(j, w, o) = otherZoneWorkers(s, zoneWorkers(s, 0.0f, w, o, j), w, o, j);
    for (std::int32_t u = 0; u < L.nEnel; ++u) {
        const std::int32_t loc = L.locStart[1] + u;
        s.PijR.element(j, loc, o) =
            static_cast<float>(unitWorkers(s, loc, L.sectStart[Group::enel] + u, o, j));
    }
    for (std::int32_t p = 0; p < L.nPorto; ++p) {
        const std::int32_t loc = L.locStart[2] + p;
        s.PijR.element(j, loc, o) =
            static_cast<float>(unitWorkers(s, loc, L.sectStart[Group::porto] + p, o, j));
    }
}

void runSteps(ModelState& s) {
    literal::fillPij(s);
    literal::setNonOccupied(s);
    literal::locateIndMot(s);
    literal::locateEnel(s);
    literal::locatePorto(s);
    literal::locateSimp(s);
    literal::locateSimppop(s);
    literal::locateSpop(s);
    literal::locatePA(s);
}

// weight * (observed / simulated), the quotient first.
float rebalanced(float weight, float observed, float simulated) {
    const float s = simulated == 0.0f ? 1e-7f : simulated;
    return static_cast<float>(ext(weight) * (ext(observed) / ext(s)));
}

} // namespace

namespace literal {

float locationProbability(const ModelState& s, std::int32_t i, std::int32_t j, std::int32_t k) {
    return probability(s, i, j, k, denominator(s, i, k));
}

void fillPij(ModelState& s) {
    // The denominator depends on the origin and the layer only.
    for (std::int32_t i = 0; i < s.Pij.rows(); ++i)
        for (std::int32_t k = 0; k < s.Pij.layers(); ++k) {
            const float S = denominator(s, i, k);
            for (std::int32_t j = 0; j < s.Pij.cols(); ++j)
                s.Pij.element(i, j, k) = probability(s, i, j, k, S);
        }
}

void setNonOccupied(ModelState& s) {
    const std::int32_t nonocc = s.layout.nOccup;
    for (std::int32_t i = 0; i < s.layout.nZones; ++i) {
        s.P.element(i, nonocc, 0) = at(s.T, i, 0);
        s.Psim.element(i, nonocc, 0) = at(s.T, i, 0);
    }
}

void locateIndMot(ModelState& s) {
    locateZoneTargets(s, Group::ind, s.layout.sectStart[Group::enel], Sources{});
}
void locateEnel(ModelState& s) {
    locateUnits(s, s.layout.locStart[1], s.layout.sectStart[Group::enel], s.layout.nEnel);
}
void locatePorto(ModelState& s) {
    locateUnits(s, s.layout.locStart[2], s.layout.sectStart[Group::porto], s.layout.nPorto);
}
void locateSimp(ModelState& s) {
    Sources src;
    src.simpOnly = true;
    src.residents = false;
    locateZoneTargets(s, Group::simp, s.layout.nSimp, src);
}
void locateSimppop(ModelState& s) {
    locateZoneTargets(s, Group::simppop, s.layout.nSimppop, Sources{});
}
void locateSpop(ModelState& s) {
    Sources src{false, false, false, false, true};
    locateZoneTargets(s, Group::spop, s.layout.nSpop, src);
}
void locatePA(ModelState& s) {
    locateZoneTargets(s, Group::PA, s.layout.nPA, Sources{});
}

void locateResidents(ModelState& s) {
    const SectorLayout& L = s.layout;
    for (std::int32_t j = 0; j < L.nZones; ++j)
        for (std::int32_t o = 0; o < L.nOccup; ++o)
            s.Psim.element(j, o, 0) = residentsOf(s, j, o);
    for (std::int32_t j = 0; j < L.nZones; ++j)
        for (std::int32_t o = 0; o < L.nOccup; ++o)
            locateWorkplaces(s, j, o);
}

void simulate(ModelState& s) {
    runSteps(s);
    s.E = s.Esim;
    literal::locateResidents(s);
    s.P = s.Psim;
}

void calibrateW(ModelState& s) {
    const SectorLayout& L = s.layout;
    runSteps(s);
    literal::locateResidents(s);
    for (std::int32_t i = 0; i < s.W.rows(); ++i)
        for (std::int32_t k = 0; k < s.E.cols(); ++k)
            s.W.element(i, k, 0) = rebalanced(at(s.W, i, k), at(s.E, i, k), at(s.Esim, i, k));
    const std::int32_t occ = L.sectStart[Group::occup];
    for (std::int32_t i = 0; i < L.nZones; ++i)
        for (std::int32_t o = 0; o < L.nOccExt; ++o)
            s.W.element(i, occ + o, 0) =
                rebalanced(at(s.W, i, occ + o), at(s.P, i, o), at(s.Psim, i, o));
    for (std::int32_t u = 0; u < L.nEnel + L.nPorto; ++u)
        for (std::int32_t o = 0; o < L.nOccExt; ++o)
            s.W.element(L.locStart[1] + u, occ + o, 0) = 0.0f;
}

void modelledFlows(const ModelState& s, matrix& FijCal) {
    const std::int32_t n = s.Fij.rows(), m = s.Fij.cols();
    for (std::int32_t i = 0; i < n; ++i) {
        float den = 0.0f;
        for (std::int32_t k = 0; k < m; ++k)
            den = addTerm(den, ext(at(s.Dj, k, 0)) * decay(s.beta, at(s.Cij, i, k)));
        if (den == 0.0f)
            den = 1e-9f;
        for (std::int32_t j = 0; j < m; ++j) {
            Extended flow = ext(at(s.Oi, i, 0)) * ext(at(s.Dj, j, 0));
            flow = flow * decay(s.beta, at(s.Cij, i, j));
            FijCal.element(i, j, 0) = static_cast<float>(flow / ext(den));
        }
    }
}

BetaCalibration calibrateBeta(ModelState& s) {
    if (s.beta > 10.0f)
        s.beta = 10.0f;
    if (s.beta < -10.0f)
        s.beta = -10.0f;
    const std::int32_t n = s.Fij.rows(), m = s.Fij.cols();
    matrix FijCal(n, m, 1);
    for (std::int32_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (std::int32_t j = 0; j < m; ++j)
            sum = addTerm(sum, ext(at(s.Fij, i, j)));
        s.Oi.element(i, 0, 0) = sum;
    }
    for (std::int32_t j = 0; j < m; ++j) {
        float sum = 0.0f;
        for (std::int32_t i = 0; i < n; ++i)
            sum = addTerm(sum, ext(at(s.Fij, i, j)));
        s.Dj.element(j, 0, 0) = sum;
    }
    float cTot = 0.0f;
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < m; ++j)
            cTot = addTerm(cTot, ext(at(s.Fij, i, j)) * ext(at(s.Cij, i, j)));
    if (cTot == 0.0f)
        cTot = 1e-9f;
    modelledFlows(s, FijCal);
    float cTotCal = 0.0f;
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < m; ++j)
            cTotCal = addTerm(cTotCal, ext(at(FijCal, i, j)) * ext(at(s.Cij, i, j)));
    if (cTotCal == 0.0f)
        cTotCal = 1e-9f;
    s.beta = static_cast<float>(ext(s.beta) * (ext(cTotCal) / ext(cTot)));
    return BetaCalibration{s.beta, cTot, cTotCal};
}

} // namespace literal
