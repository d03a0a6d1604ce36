#include "model/FitDiagnostics.h"

#include "model/BetaCosts.h"
#include "model/ModelSteps.h"
#include "model/ZoneColumns.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <queue>
#include <vector>

namespace ombrive {

namespace {

using Group = SectorLayout::Group;

// The figures two series of values share, from the sums of two passes: the
// first gives the means, the second the centred sums.
struct PairedSums {
    double count = 0.0, observed = 0.0, modelled = 0.0, squaredGap = 0.0;
    double observedSpread = 0.0, modelledSpread = 0.0, coSpread = 0.0;

    void first(double o, double m) {
        count += 1.0, observed += o, modelled += m;
        squaredGap += (o - m) * (o - m);
    }
    void second(double o, double m) {
        const double a = o - observed / count, b = m - modelled / count;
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

double quotientOrNothing(double a, double b) {
    return b == 0.0 ? noFigure : a / b;
}

// ---------------------------------------------------------------- flows

class FlowFigures {
  public:
    FlowFigures(const float* observedFlows, const float* modelledFlows, const float* costs,
                std::size_t locations)
        : F(observedFlows), model(modelledFlows), cost(costs), n(locations) {}

    FlowFit compute();

  private:
    void firstPass(FlowFit& fit);
    void secondPass(FlowFit& fit);

    const float* F;
    const float* model;
    const float* cost;
    std::size_t n;
    PairedSums sums;
    double largestCost = 0.0;
    bool anyFlow = false;
};

void FlowFigures::firstPass(FlowFit& fit) {
    double overlap = 0.0, flowing = 0.0, common = 0.0, observedCost = 0.0, modelledCost = 0.0;
    for (std::size_t e = 0; e < n * n; ++e) {
        const double o = F[e], m = model[e];
        sums.first(o, m);
        observedCost += o * cost[e];
        modelledCost += m * cost[e];
        fit.observedPairs += o > 0.0;
        if (o + m > 0.0) {
            overlap += 2.0 * std::min(o, m) / (o + m);
            common += std::min(o, m);
            flowing += 1.0;
        }
        if (o > 0.0 || m > 0.0) {
            largestCost = anyFlow ? std::max(largestCost, static_cast<double>(cost[e])) : cost[e];
            anyFlow = true;
        }
    }
    fit.sorensen = quotientOrNothing(overlap, flowing);
    fit.commonPart = quotientOrNothing(2.0 * common, sums.observed + sums.modelled);
    fit.observedCost = observedCost;
    fit.modelledCost = modelledCost;
}

void FlowFigures::secondPass(FlowFit& fit) {
    std::vector<double> observedBand(costBandCount, 0.0), modelledBand(costBandCount, 0.0);
    const double bands = static_cast<double>(costBandCount);
    const double width = largestCost / bands;
    auto larger = [](const FlowPair& a, const FlowPair& b) {
        return a.observed + a.modelled > b.observed + b.modelled;
    };
    // The smallest of the largest pairs on top.
    std::priority_queue<FlowPair, std::vector<FlowPair>, decltype(larger)> largest(larger);
    auto fartherOff = [](const FlowPair& a, const FlowPair& b) {
        return std::fabs(a.modelled - a.observed) > std::fabs(b.modelled - b.observed);
    };
    std::priority_queue<FlowPair, std::vector<FlowPair>, decltype(fartherOff)> residuals(
        fartherOff);
    for (std::size_t e = 0; e < n * n; ++e) {
        const double o = F[e], m = model[e];
        sums.second(o, m);
        if (anyFlow) {
            const double band = width > 0.0 ? std::floor(cost[e] * bands / largestCost) : 0.0;
            const auto b = static_cast<std::size_t>(
                std::clamp(std::isnan(band) ? 0.0 : band, 0.0, double(costBandCount - 1)));
            observedBand[b] += o, modelledBand[b] += m;
        }
        if (!(o + m > 0.0))
            continue;
        const FlowPair pair{static_cast<std::int32_t>(e / n), static_cast<std::int32_t>(e % n), o,
                            m};
        if (residuals.size() < residualPairs ||
            std::fabs(m - o) > std::fabs(residuals.top().modelled - residuals.top().observed)) {
            residuals.push(pair);
            if (residuals.size() > residualPairs)
                residuals.pop();
        }
        if (largest.size() == maxFlowPairs &&
            !(o + m > largest.top().observed + largest.top().modelled))
            continue;
        largest.push(pair);
        if (largest.size() > maxFlowPairs)
            largest.pop();
    }
    if (anyFlow)
        for (std::size_t b = 0; b < costBandCount; ++b)
            fit.costBands.push_back(CostBand{width * double(b), width * double(b + 1),
                                             quotientOrNothing(observedBand[b], sums.observed),
                                             quotientOrNothing(modelledBand[b], sums.modelled)});
    for (; !largest.empty(); largest.pop())
        fit.largestPairs.push_back(largest.top());
    std::reverse(fit.largestPairs.begin(), fit.largestPairs.end());
    for (; !residuals.empty(); residuals.pop())
        fit.largestResiduals.push_back(residuals.top());
    std::reverse(fit.largestResiduals.begin(), fit.largestResiduals.end());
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

// The model's own commuters between places: Pij (r) summed over the
// categories, by zone of residence (row) and place of work; no one lives
// at a unit.
std::vector<float> commuters(const ModelState& s) {
    const auto n = static_cast<std::size_t>(s.layout.nLoc);
    std::vector<float> flows(n * n, 0.0f);
    for (std::int32_t o = 0; o < s.PijR.layers(); ++o) {
        const float* layer = s.PijR.layerData(o);
        for (std::size_t e = 0; e < s.PijR.layerSize(); ++e)
            flows[e] += layer[e];
    }
    return flows;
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
    if (k >= enel && k < porto)
        return {L.locStart[1] + (k - enel)};
    if (k >= porto && k < simp)
        return {L.locStart[2] + (k - porto)};
    return rowRange(0, L.nZones);
}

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
    const std::int32_t nonocc = s.layout.nOccup;
    std::vector<float> nonoccColumn;
    for (std::int32_t i = 0; i < s.layout.nZones; ++i)
        nonoccColumn.push_back(s.P.element(i, nonocc, 0));
    matrix Esim(s.Esim.rows(), s.Esim.cols(), 1), Psim(s.Psim.rows(), s.Psim.cols(), 1);
    Esim = s.Esim;
    Psim = s.Psim;
    const PijRanges ranges = modelsteps::runEmployment(s);
    modelsteps::locateResidents(s, &ranges);
    use();
    s.Esim = Esim;
    s.Psim = Psim;
    for (std::int32_t i = 0; i < s.layout.nZones; ++i)
        s.P.element(i, nonocc, 0) = nonoccColumn[static_cast<std::size_t>(i)];
}

} // namespace

void computeFijCal(const ModelState& s, matrix& FijCal) {
    std::vector<float> Oi(static_cast<std::size_t>(s.Fij.rows())),
        Dj(static_cast<std::size_t>(s.Fij.cols()));
    observedFlowTotals(s.Fij, s.Cij, Oi.data(), Dj.data());
    modelledFlowCost(s.Cij, s.beta, Oi.data(), Dj.data(), FijCal.layerData(0));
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

    {
        std::vector<float> Oi(static_cast<std::size_t>(Fij.rows())),
            Dj(static_cast<std::size_t>(Fij.cols()));
        matrix FijCal(Fij.rows(), Fij.cols(), 1);
        d.cTot = observedFlowTotals(Fij, s.Cij, Oi.data(), Dj.data(), &d.cTotAccurate);
        d.cTotCal = modelledFlowCost(s.Cij, s.beta, Oi.data(), Dj.data(), FijCal.layerData(0),
                                     &d.cTotCalAccurate);
        PressRecord totals;
        totals.cTot = d.cTot, totals.cTotCal = d.cTotCal;
        totals.cTotAccurate = d.cTotAccurate, totals.cTotCalAccurate = d.cTotCalAccurate;
        d.floatTotalsLost = floatTotalsLost(totals);
        d.flows = FlowFigures(Fij.layerData(0), FijCal.layerData(0), s.Cij.layerData(0),
                              static_cast<std::size_t>(Fij.rows()))
                      .compute();
    }

    const SectorLayout& L = s.layout;
    withModelRun(s, [&] {
        const std::vector<float> modelledCommuters = commuters(s);
        d.commuting = FlowFigures(Fij.layerData(0), modelledCommuters.data(), s.Cij.layerData(0),
                                  static_cast<std::size_t>(Fij.rows()))
                          .compute();
        d.zones = zoneFits(s, E, P);
        for (std::int32_t k = 0; k < L.nSect; ++k) {
            d.activities.push_back(columnFit(E, s.Esim, k, computedLocations(L, k), s.ERows));
            d.activities.back().name = s.ECols.labelOrEmpty(static_cast<std::size_t>(k));
        }
        for (std::int32_t o = 0; o < L.nOccup; ++o) {
            d.residents.push_back(columnFit(P, s.Psim, o, rowRange(0, L.nZones), s.PRows));
            d.residents.back().name = s.PCols.labelOrEmpty(static_cast<std::size_t>(o));
        }
    });
    return d;
}

} // namespace ombrive
