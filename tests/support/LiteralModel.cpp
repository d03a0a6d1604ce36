#include "tests/support/LiteralModel.h"

#include <cmath>
#include <limits>
#include <vector>

namespace ombrive {

// The model's operations written from their definitions alone: each source
// or workplace table is built as a list of items in the order the definition
// gives, and each sum walks that list one term at a time. Nothing here is
// taken from the program's own operations; only the matrices are shared.

namespace {

using Long = long double;
static_assert(std::numeric_limits<Long>::digits == 64,
              "terms are formed in the 80-bit format with a 64-bit significand");

// The group starts by name, entries 0 ... 9 of sectStart.
enum GroupIndex { ind, mot, enel, porto, simp, simppop, spop, PA, occup, nonocc };

float get(const matrix& m, std::int32_t row, std::int32_t col) {
    return m.element(row, col, 0);
}

// A 32-bit running sum: each term is added in extended precision and the sum
// rounded to 32 bits before the next.
class RunningSum {
  public:
    void add(Long term) { value = static_cast<float>(static_cast<Long>(value) + term); }
    float result() const { return value; }

  private:
    float value = 0.0f;
};

// exp(-beta x cost): the argument formed in extended precision and rounded to
// double, the exponential taken in double.
double decayOf(float beta, float cost) {
    const Long argument = -static_cast<Long>(beta) * static_cast<Long>(cost);
    return std::exp(static_cast<double>(argument));
}

// W(l, k) x exp(-beta x Cij(i, l)), formed in extended precision.
Long attraction(const ModelState& s, std::int32_t i, std::int32_t l, std::int32_t k) {
    return static_cast<Long>(get(s.W, l, k)) * static_cast<Long>(decayOf(s.beta, get(s.Cij, i, l)));
}

float probabilityDenominator(const ModelState& s, std::int32_t i, std::int32_t k) {
    const SectorLayout& L = s.layout;
    RunningSum S;
    for (std::int32_t l = 0; l < L.nZones + L.nEnel + L.nPorto; ++l)
        S.add(attraction(s, i, l, k));
    return S.result() == 0.0f ? 1e-6f : S.result();
}

float probabilityWith(const ModelState& s, std::int32_t i, std::int32_t j, std::int32_t k,
                      float S) {
    return static_cast<float>(attraction(s, i, j, k) / static_cast<Long>(S));
}

// One item of a source table (employment) or of a workplace table
// (residents): an amount, the sector or category row of the coefficients,
// and the location it stands at.
struct Item {
    float amount;
    std::int32_t coefficientRow;
    std::int32_t location;
};

using Items = std::vector<Item>;

// Zone activities of the sectors first ... last (inclusive), zone outer and
// sector inner: sources and workplaces 1 and 2.
void appendZoneActivities(const ModelState& s, std::int32_t first, std::int32_t last,
                          Items& items) {
    for (std::int32_t zone = 0; zone < s.layout.nZones; ++zone)
        for (std::int32_t sector = first; sector <= last; ++sector)
            items.push_back({get(s.E, zone, sector), sector, zone});
}

// The enel units (source 3) or the porto units (source 4), each at its own
// location in its own sector.
void appendUnits(const ModelState& s, std::int32_t firstLocation, std::int32_t firstSector,
                 std::int32_t count, Items& items) {
    for (std::int32_t u = 0; u < count; ++u)
        items.push_back(
            {get(s.E, firstLocation + u, firstSector + u), firstSector + u, firstLocation + u});
}

void appendEnelUnits(const ModelState& s, Items& items) {
    appendUnits(s, s.layout.locStart[1], s.layout.sectStart[enel], s.layout.nEnel, items);
}

void appendPortoUnits(const ModelState& s, Items& items) {
    appendUnits(s, s.layout.locStart[2], s.layout.sectStart[porto], s.layout.nPorto, items);
}

// Source 5: category outer, zone inner.
void appendResidents(const ModelState& s, Items& items) {
    for (std::int32_t category = 0; category < s.layout.nOccExt; ++category)
        for (std::int32_t zone = 0; zone < s.layout.nZones; ++zone)
            items.push_back({get(s.P, zone, category), s.layout.sectStart[occup] + category, zone});
}

std::int32_t firstUnitSector(const SectorLayout& L) {
    return L.sectStart[enel];
}

// Sources 1, 2, 3, 4 and 5 in that order; withResidents false leaves out 5,
// and otherZoneLast ends source 2 early.
Items employmentSources(const ModelState& s, std::int32_t otherZoneLast, bool withResidents) {
    const SectorLayout& L = s.layout;
    Items items;
    appendZoneActivities(s, 0, firstUnitSector(L) - 1, items);
    appendZoneActivities(s, L.sectStart[simp], otherZoneLast, items);
    appendEnelUnits(s, items);
    appendPortoUnits(s, items);
    if (withResidents)
        appendResidents(s, items);
    return items;
}

Items allSources(const ModelState& s) {
    return employmentSources(s, s.layout.sectLast, true);
}

Items residentsOnly(const ModelState& s) {
    Items items;
    appendResidents(s, items);
    return items;
}

// Esim(d, t) = the terms ((X x Gamma(r, t)) x C(r, t)) x Pij(q, d, t) of
// every item in order, then D(d, t).
float employmentAt(const ModelState& s, const Items& sources, std::int32_t d, std::int32_t t) {
    RunningSum sum;
    for (const Item& item : sources) {
        Long term = static_cast<Long>(item.amount) *
                    static_cast<Long>(get(s.Gamma, item.coefficientRow, t));
        term = term * static_cast<Long>(get(s.C, item.coefficientRow, t));
        term = term * static_cast<Long>(s.Pij.element(item.location, d, t));
        sum.add(term);
    }
    sum.add(static_cast<Long>(get(s.D, d, t)));
    return sum.result();
}

// Every zone d (outer) and the count sectors from the group's start (inner).
void employZones(ModelState& s, GroupIndex group, std::int32_t count, const Items& sources) {
    for (std::int32_t d = 0; d < s.layout.nZones; ++d)
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t t = s.layout.sectStart[group] + k;
            s.Esim.element(d, t, 0) = employmentAt(s, sources, d, t);
        }
}

void employUnits(ModelState& s, std::int32_t firstLocation, std::int32_t firstSector,
                 std::int32_t count) {
    const Items sources = allSources(s);
    for (std::int32_t u = 0; u < count; ++u)
        s.Esim.element(firstLocation + u, firstSector + u, 0) =
            employmentAt(s, sources, firstLocation + u, firstSector + u);
}

// Workplaces 1 to 4: the employment sources without the residents.
Items workplaces(const ModelState& s) {
    return employmentSources(s, s.layout.sectLast, false);
}

// ((X x Delta(s, o)) x Tfr(s, o)) x Pij(w, j, sectStart[occup] + o).
Long workerTerm(const ModelState& s, const Item& item, std::int32_t j, std::int32_t o) {
    Long term =
        static_cast<Long>(item.amount) * static_cast<Long>(get(s.Delta, item.coefficientRow, o));
    term = term * static_cast<Long>(get(s.Tfr, item.coefficientRow, o));
    return term * static_cast<Long>(s.Pij.element(item.location, j, s.layout.sectStart[occup] + o));
}

bool isZone(const SectorLayout& L, std::int32_t location) {
    return location < L.nZones;
}

void fillResidents(ModelState& s, const Items& places) {
    const SectorLayout& L = s.layout;
    for (std::int32_t j = 0; j < L.nZones; ++j)
        for (std::int32_t o = 0; o < L.nOccup; ++o) {
            RunningSum sum;
            for (const Item& item : places)
                sum.add(workerTerm(s, item, j, o));
            s.Psim.element(j, o, 0) = sum.result();
        }
}

// Pass 2: per zone the items of workplaces 1 and 2 at that zone, in their
// order (which puts the ind and mot sectors before the others); per unit its
// single term.
void fillResidentsByWorkplace(ModelState& s, const Items& places) {
    const SectorLayout& L = s.layout;
    std::vector<Items> atZone(static_cast<std::size_t>(L.nZones));
    Items units;
    for (const Item& item : places)
        (isZone(L, item.location) ? atZone[static_cast<std::size_t>(item.location)] : units)
            .push_back(item);
    for (std::int32_t j = 0; j < L.nZones; ++j)
        for (std::int32_t o = 0; o < L.nOccup; ++o) {
            for (std::int32_t w = 0; w < L.nZones; ++w) {
                RunningSum sum;
                for (const Item& item : atZone[static_cast<std::size_t>(w)])
                    sum.add(workerTerm(s, item, j, o));
                s.PijR.element(j, w, o) = sum.result();
            }
            for (const Item& unit : units)
                s.PijR.element(j, unit.location, o) = static_cast<float>(workerTerm(s, unit, j, o));
        }
}

void runModelSteps(ModelState& s) {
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

// W x (observed / simulated): the quotient first, the product rounded once.
float reweighted(float weight, float observed, float simulated) {
    const float divisor = simulated == 0.0f ? 1e-7f : simulated;
    const Long ratio = static_cast<Long>(observed) / static_cast<Long>(divisor);
    return static_cast<float>(static_cast<Long>(weight) * ratio);
}

float guardedTotal(float total) {
    return total == 0.0f ? 1e-9f : total;
}

} // namespace

namespace literal {

float locationProbability(const ModelState& s, std::int32_t i, std::int32_t j, std::int32_t k) {
    return probabilityWith(s, i, j, k, probabilityDenominator(s, i, k));
}

// The denominator depends on the origin and the layer only: taken once for
// each of them, which gives the same values as taking it for every element.
void fillPij(ModelState& s) {
    for (std::int32_t i = 0; i < s.Pij.rows(); ++i)
        for (std::int32_t k = 0; k < s.Pij.layers(); ++k) {
            const float S = probabilityDenominator(s, i, k);
            for (std::int32_t j = 0; j < s.Pij.cols(); ++j)
                s.Pij.element(i, j, k) = probabilityWith(s, i, j, k, S);
        }
}

void setNonOccupied(ModelState& s) {
    for (std::int32_t i = 0; i < s.layout.nZones; ++i) {
        s.P.element(i, s.layout.nOccup, 0) = get(s.T, i, 0);
        s.Psim.element(i, s.layout.nOccup, 0) = get(s.T, i, 0);
    }
}

void locateIndMot(ModelState& s) {
    employZones(s, ind, s.layout.sectStart[enel], allSources(s));
}

void locateEnel(ModelState& s) {
    employUnits(s, s.layout.locStart[1], s.layout.sectStart[enel], s.layout.nEnel);
}

void locatePorto(ModelState& s) {
    employUnits(s, s.layout.locStart[2], s.layout.sectStart[porto], s.layout.nPorto);
}

void locateSimp(ModelState& s) {
    const Items sources = employmentSources(s, s.layout.sectStart[spop] - 1, false);
    employZones(s, simp, s.layout.nSimp, sources);
}

void locateSimppop(ModelState& s) {
    employZones(s, simppop, s.layout.nSimppop, allSources(s));
}

void locateSpop(ModelState& s) {
    employZones(s, spop, s.layout.nSpop, residentsOnly(s));
}

void locatePA(ModelState& s) {
    employZones(s, PA, s.layout.nPA, allSources(s));
}

void locateResidents(ModelState& s) {
    const Items places = workplaces(s);
    fillResidents(s, places);
    fillResidentsByWorkplace(s, places);
}

void simulate(ModelState& s) {
    runModelSteps(s);
    s.E = s.Esim;
    literal::locateResidents(s);
    s.P = s.Psim;
}

void calibrateW(ModelState& s) {
    const SectorLayout& L = s.layout;
    runModelSteps(s);
    literal::locateResidents(s);
    for (std::int32_t i = 0; i < s.W.rows(); ++i)
        for (std::int32_t k = 0; k < s.E.cols(); ++k)
            s.W.element(i, k, 0) = reweighted(get(s.W, i, k), get(s.E, i, k), get(s.Esim, i, k));
    for (std::int32_t i = 0; i < L.nZones; ++i)
        for (std::int32_t o = 0; o < L.nOccExt; ++o) {
            const std::int32_t column = L.sectStart[occup] + o;
            s.W.element(i, column, 0) =
                reweighted(get(s.W, i, column), get(s.P, i, o), get(s.Psim, i, o));
        }
    for (std::int32_t u = 0; u < L.nEnel + L.nPorto; ++u)
        for (std::int32_t o = 0; o < L.nOccExt; ++o)
            s.W.element(L.locStart[1] + u, L.sectStart[occup] + o, 0) = 0.0f;
}

void modelledFlows(const ModelState& s, matrix& FijCal) {
    const std::int32_t n = s.Fij.rows(), m = s.Fij.cols();
    for (std::int32_t i = 0; i < n; ++i) {
        // den(i) depends on the origin only.
        RunningSum den;
        for (std::int32_t k = 0; k < m; ++k)
            den.add(static_cast<Long>(get(s.Dj, k, 0)) *
                    static_cast<Long>(decayOf(s.beta, get(s.Cij, i, k))));
        const float denominator = guardedTotal(den.result());
        for (std::int32_t j = 0; j < m; ++j) {
            Long flow = static_cast<Long>(get(s.Oi, i, 0)) * static_cast<Long>(get(s.Dj, j, 0));
            flow = flow * static_cast<Long>(decayOf(s.beta, get(s.Cij, i, j)));
            FijCal.element(i, j, 0) = static_cast<float>(flow / static_cast<Long>(denominator));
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
        RunningSum total;
        for (std::int32_t j = 0; j < m; ++j)
            total.add(static_cast<Long>(get(s.Fij, i, j)));
        s.Oi.element(i, 0, 0) = total.result();
    }
    for (std::int32_t j = 0; j < m; ++j) {
        RunningSum total;
        for (std::int32_t i = 0; i < n; ++i)
            total.add(static_cast<Long>(get(s.Fij, i, j)));
        s.Dj.element(j, 0, 0) = total.result();
    }
    RunningSum observed;
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < m; ++j)
            observed.add(static_cast<Long>(get(s.Fij, i, j)) * static_cast<Long>(get(s.Cij, i, j)));
    const float cTot = guardedTotal(observed.result());
    // The same terms summed in long double, unguarded.
    Long observedExactly = 0.0L, modelledExactly = 0.0L;
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < m; ++j)
            observedExactly += static_cast<Long>(get(s.Fij, i, j)) * get(s.Cij, i, j);
    modelledFlows(s, FijCal);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < m; ++j)
            modelledExactly += static_cast<Long>(get(FijCal, i, j)) * get(s.Cij, i, j);
    RunningSum modelled;
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < m; ++j)
            modelled.add(static_cast<Long>(get(FijCal, i, j)) *
                         static_cast<Long>(get(s.Cij, i, j)));
    const float cTotCal = guardedTotal(modelled.result());
    const Long ratio = static_cast<Long>(cTotCal) / static_cast<Long>(cTot);
    s.beta = static_cast<float>(static_cast<Long>(s.beta) * ratio);
    return BetaCalibration{s.beta, cTot, cTotCal, static_cast<double>(observedExactly),
                           static_cast<double>(modelledExactly)};
}

} // namespace literal

} // namespace ombrive
