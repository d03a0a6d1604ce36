#include "model/ModelRuns.h"

#include "model/BetaBox.h"
#include "model/BetaCosts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace ombrive {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

std::vector<float> copyOf(const matrix& m) {
    std::vector<float> values;
    values.reserve(m.layerSize() * static_cast<std::size_t>(m.layers()));
    for (std::int32_t k = 0; k < m.layers(); ++k)
        values.insert(values.end(), m.layerData(k), m.layerData(k) + m.layerSize());
    return values;
}

// The largest of the values, NaN as soon as one is NaN.
class LargestChange {
  public:
    void add(double value) {
        if (std::isnan(value))
            largest = notANumber;
        else if (!std::isnan(largest))
            largest = std::max(largest, value);
    }
    double value() const { return largest; }

  private:
    double largest = 0.0;
};

// max over the elements of |new - old| / max(|old|, 1).
void addChanges(LargestChange& change, const std::vector<float>& before, const matrix& after) {
    std::size_t n = 0;
    for (std::int32_t k = 0; k < after.layers(); ++k) {
        const float* values = after.layerData(k);
        for (std::size_t e = 0; e < after.layerSize(); ++e, ++n) {
            const double old = before[n];
            change.add(std::fabs(static_cast<double>(values[e]) - old) /
                       std::max(std::fabs(old), 1.0));
        }
    }
}

double ratioGap(float cTot, float cTotCal) {
    return std::fabs(static_cast<double>(cTotCal) / static_cast<double>(cTot) - 1.0);
}

PressRecord betaRecord(PressKind kind, float beta, float cTot, float cTotCal, int betaDecimals) {
    PressRecord record;
    record.kind = kind;
    record.press = 1;
    record.change = ratioGap(cTot, cTotCal);
    record.beta = beta;
    record.cTot = cTot;
    record.cTotCal = cTotCal;
    record.betaText = betaBoxText(beta, betaDecimals);
    record.cTotText = betaBoxText(cTot, 3);
    record.cTotCalText = betaBoxText(cTotCal, 3);
    return record;
}

// Calib. W's columns whose common factor stays away from 1 on the same
// side, press after press, without shrinking: the observed total of such a
// column is out of reach, and rescaling it never ends (until W overflows).
class ScaleWatch {
  public:
    // Below this a factor is the rounding of float weights, not a trend.
    static constexpr double noise = 1e-6;

    void add(const PressRecord& r, double tolerance) {
        std::map<std::int32_t, Streak> next;
        for (const PressRecord::ColumnScale& c : r.scales) {
            const double step = std::log(c.factor);
            if (!(std::fabs(step) > std::max(tolerance, noise)))
                continue;
            Streak streak;
            streak.last = step;
            streak.scale = c;
            if (const auto it = streaks.find(c.column);
                it != streaks.end() && (it->second.last > 0.0) == (step > 0.0)) {
                streak.presses = it->second.presses + 1;
                streak.twoAgo = it->second.oneAgo;
                streak.oneAgo = it->second.last;
            }
            next.emplace(c.column, streak);
        }
        streaks.swap(next);
    }
    // Whether some column is off by more than the tolerance.
    bool anyOff() const { return !streaks.empty(); }
    // Whether every column off has stayed off on its side for three presses
    // without coming nearer 1.
    bool allStuck() const {
        return std::all_of(streaks.begin(), streaks.end(),
                           [](const auto& s) { return s.second.stuck(); });
    }
    std::vector<UnreachableColumn> stuckColumns() const {
        std::vector<UnreachableColumn> columns;
        for (const auto& [column, streak] : streaks)
            if (streak.stuck())
                columns.push_back(UnreachableColumn{
                    column, {}, false, streak.scale.factor, streak.scale.reached});
        return columns;
    }

  private:
    struct Streak {
        int presses = 1;
        double twoAgo = 0.0, oneAgo = 0.0, last = 0.0; // log factors
        PressRecord::ColumnScale scale;
        bool stuck() const { return presses >= 3 && std::fabs(last) >= 0.9 * std::fabs(twoAgo); }
    };
    std::map<std::int32_t, Streak> streaks;
};

// The loop shared by the three runs: `press` makes one press and returns
// its record; for calibrateBeta (`watchBetaBox`) the stop rule also watches
// which earlier press showed the same Beta box text, for calibrateW the
// common factors of the columns.
template <typename Press>
RunOutcome repeatPresses(const RunLimits& limits, const PressObserver& observer, Press press,
                         bool watchBetaBox) {
    RunOutcome outcome;
    std::map<std::string, int> shownAt; // Beta box text -> press that first showed it
    ScaleWatch scales;
    for (int n = 1; n <= limits.maxPresses; ++n) {
        PressRecord record = press();
        record.press = n;
        if (record.halted) {
            outcome.stop = RunStop::halted;
            outcome.halt = record.halted;
            return outcome;
        }
        outcome.presses = n;
        outcome.lastChange = record.change;
        const bool cancel = observer && observer(record) == PressAnswer::cancel;
        if (limits.tolerance) {
            scales.add(record, *limits.tolerance);
            if (record.change <= *limits.tolerance) {
                if (!scales.anyOff()) {
                    outcome.stop = RunStop::settled;
                    return outcome;
                }
                if (scales.allStuck()) {
                    outcome.stop = RunStop::unreachable;
                    outcome.unreachable = scales.stuckColumns();
                    return outcome;
                }
            }
            if (watchBetaBox) {
                const auto [seen, isNew] = shownAt.emplace(record.betaText, n);
                if (!isNew) {
                    outcome.cycleLength = n - seen->second;
                    outcome.stop = outcome.cycleLength == 1 ? RunStop::fixedPoint : RunStop::cycle;
                    return outcome;
                }
            }
        }
        if (cancel) {
            outcome.stop = RunStop::cancelled;
            return outcome;
        }
    }
    outcome.stop = limits.tolerance ? RunStop::maxReached : RunStop::done;
    if (limits.tolerance)
        outcome.unreachable = scales.stuckColumns();
    return outcome;
}

// The names of the columns of W, and whether each is a resident category.
void nameColumns(const ModelState& s, std::vector<UnreachableColumn>& columns) {
    for (UnreachableColumn& c : columns) {
        c.name = s.WCols.labelOrEmpty(static_cast<std::size_t>(c.column));
        c.resident = c.column >= s.layout.nSect;
    }
}

} // namespace

const char* pressStepName(PressKind kind) {
    switch (kind) {
    case PressKind::simulate:
        return "simulate";
    case PressKind::calibrateBeta:
        return "calibrate-beta";
    case PressKind::calibrateW:
        return "calibrate-w";
    case PressKind::fitBeta:
        return "fit-beta";
    }
    return "?";
}

bool floatTotalsLost(const PressRecord& r) {
    const auto lost = [](const std::optional<float>& shown, const std::optional<double>& sum) {
        if (!shown || !sum || !std::isfinite(*sum) || !std::isfinite(*shown) || *sum == 0.0)
            return false;
        return std::fabs(static_cast<double>(*shown) / *sum - 1.0) > accurateTotalTolerance;
    };
    return lost(r.cTot, r.cTotAccurate) || lost(r.cTotCal, r.cTotCalAccurate);
}

bool BetaFit::floatTotalsLost() const {
    PressRecord totals;
    totals.cTot = cTot, totals.cTotCal = cTotCal;
    totals.cTotAccurate = cTotAccurate, totals.cTotCalAccurate = cTotCalAccurate;
    return ombrive::floatTotalsLost(totals);
}

namespace {

// A press that stopped before changing E, P or W.
PressRecord haltedPress(PressKind kind, const ModelState& s, NonFiniteHalt why) {
    PressRecord record;
    record.kind = kind;
    record.press = 1;
    record.change = notANumber;
    record.beta = s.beta;
    record.halted = std::move(why);
    return record;
}

// Runs the press unless its inputs would make Pij non-finite; puts E, P
// and W back if its results are not finite. The reason, if any.
template <typename Operation>
std::optional<NonFiniteHalt> guardedPress(ModelState& s, Operation operation) {
    if (auto broken = inputsBreakingPij(s))
        return broken;
    const PressSnapshot before(s);
    operation(s);
    auto broken = nonFiniteResult(s);
    if (broken)
        before.restore(s);
    return broken;
}

} // namespace

PressRecord pressSimulate(ModelState& s) {
    const std::vector<float> E = copyOf(s.E), P = copyOf(s.P);
    if (auto halted = guardedPress(s, [](ModelState& state) { simulate(state); }))
        return haltedPress(PressKind::simulate, s, std::move(*halted));
    LargestChange change;
    addChanges(change, E, s.E);
    addChanges(change, P, s.P);
    PressRecord record;
    record.kind = PressKind::simulate;
    record.press = 1;
    record.change = change.value();
    record.beta = s.beta;
    return record;
}

// The probabilities depend on each column of W only up to a common factor,
// and a pass keeps rescaling a whole column whose observed total the model
// cannot reach. So the change of a weight is measured after the column's
// common factor (new over old sum of the weights that were not 0) is taken
// out: max |new / factor - old| / |old|.
// The columns' factors go to `scales` where they are not 1.
double weightChange(const std::vector<float>& before, const matrix& W,
                    std::vector<PressRecord::ColumnScale>& scales) {
    const float* after = W.layerData(0);
    const auto rows = static_cast<std::size_t>(W.rows()), cols = static_cast<std::size_t>(W.cols());
    LargestChange change;
    for (std::size_t k = 0; k < cols; ++k) {
        double oldSum = 0.0, newSum = 0.0;
        for (std::size_t i = 0; i < rows; ++i)
            if (before[i * cols + k] != 0.0f)
                oldSum += before[i * cols + k], newSum += after[i * cols + k];
        double factor = newSum / oldSum;
        if (!(factor > 0.0) || !std::isfinite(factor))
            factor = 1.0;
        if (factor != 1.0)
            scales.push_back({static_cast<std::int32_t>(k), factor, notANumber});
        for (std::size_t i = 0; i < rows; ++i)
            if (const double old = before[i * cols + k]; old != 0.0)
                change.add(std::fabs(static_cast<double>(after[i * cols + k]) / factor - old) /
                           std::fabs(old));
    }
    return change.value();
}

// Modelled over observed total of a column of W: of Esim and E for a
// sector, of Psim and P over the zones for a resident category.
double reachedShare(const ModelState& s, std::int32_t column) {
    const bool sector = column < s.layout.nSect;
    const matrix& observed = sector ? s.E : s.P;
    const matrix& modelled = sector ? s.Esim : s.Psim;
    const std::int32_t k = sector ? column : column - s.layout.nSect;
    const std::int32_t rows = sector ? observed.rows() : s.layout.nZones;
    double o = 0.0, m = 0.0;
    for (std::int32_t i = 0; i < rows; ++i)
        o += observed.element(i, k, 0), m += modelled.element(i, k, 0);
    return o == 0.0 ? notANumber : m / o;
}

PressRecord pressCalibrateW(ModelState& s) {
    const std::vector<float> before = copyOf(s.W);
    if (auto halted = guardedPress(s, [](ModelState& state) { calibrateW(state); }))
        return haltedPress(PressKind::calibrateW, s, std::move(*halted));
    PressRecord record;
    record.kind = PressKind::calibrateW;
    record.press = 1;
    record.change = weightChange(before, s.W, record.scales);
    for (PressRecord::ColumnScale& c : record.scales)
        c.reached = reachedShare(s, c.column);
    record.beta = s.beta;
    return record;
}

PressRecord pressCalibrateBeta(ModelState& s) {
    const BetaCalibration result = calibrateBeta(s);
    // The box shows "%.3f" and at once gives back what it shows.
    const std::string shown = betaBoxText(result.beta, 3);
    s.beta = betaBoxValue(shown);
    PressRecord record =
        betaRecord(PressKind::calibrateBeta, s.beta, result.cTot, result.cTotCal, 3);
    record.betaText = shown;
    record.cTotAccurate = result.cTotAccurate;
    record.cTotCalAccurate = result.cTotCalAccurate;
    return record;
}

RunOutcome runSimulate(ModelState& s, const RunLimits& limits, const PressObserver& observer) {
    return repeatPresses(
        limits, observer, [&s] { return pressSimulate(s); }, false);
}

RunOutcome runCalibrateW(ModelState& s, const RunLimits& limits, const PressObserver& observer) {
    RunOutcome outcome = repeatPresses(
        limits, observer, [&s] { return pressCalibrateW(s); }, false);
    nameColumns(s, outcome.unreachable);
    return outcome;
}

RunOutcome runCalibrateBeta(ModelState& s, const RunLimits& limits, const PressObserver& observer) {
    return repeatPresses(
        limits, observer, [&s] { return pressCalibrateBeta(s); }, true);
}

// ---------------------------------------------------------------- fit-beta

namespace {

// Beta is searched on the values the Beta box shows with six decimals:
// k millionths for k in [-10^7, 10^7].
constexpr std::int64_t latticeEnd = 10'000'000;

std::string latticeText(std::int64_t k) {
    const std::int64_t magnitude = k < 0 ? -k : k;
    std::string fraction = std::to_string(magnitude % 1'000'000);
    fraction.insert(0, 6 - fraction.size(), '0');
    return (k < 0 ? "-" : "") + std::to_string(magnitude / 1'000'000) + "." + fraction;
}

struct Evaluation {
    std::int64_t k = 0;
    float beta = 0.0f;
    float cTotCal = 0.0f;
    double cTotCalAccurate = notANumber;
    // The accurate cTotCal / cTot - 1, falling as beta grows: the float
    // totals of the button stop growing on a large area and would move the
    // root.
    double f = notANumber;
    bool valid = false; // the modelled flows keep the observed total
};

class BetaSearch {
  public:
    BetaSearch(const ModelState& state, const FitLimits& fitLimits, const PressObserver& watcher)
        : s(state), limits(fitLimits), observer(watcher),
          guess(std::isnan(state.beta)
                    ? 0
                    : std::llround(std::clamp(static_cast<double>(state.beta), -10.0, 10.0) * 1e6)),
          Oi(static_cast<std::size_t>(state.Fij.rows())),
          Dj(static_cast<std::size_t>(state.Fij.cols())) {
        cTot = observedFlowTotals(s.Fij, s.Cij, Oi.data(), Dj.data(), &cTotAccurate);
        for (float o : Oi)
            flowTotal += o;
    }

    BetaFit run();
    const std::vector<float>& originTotals() const { return Oi; }
    const std::vector<float>& destinationTotals() const { return Dj; }

  private:
    bool evaluate(std::int64_t k, Evaluation& e);
    bool meets(const Evaluation& e) const { return std::fabs(e.f) <= limits.tolerance; }
    bool findBracket(const Evaluation& start, Evaluation& a, Evaluation& b, BetaFit& fit);
    void narrow(Evaluation& a, Evaluation& b, BetaFit& fit);
    BetaFit result(FitStop stop, const Evaluation& e) const;

    const ModelState& s;
    const FitLimits& limits;
    const PressObserver& observer;
    std::int64_t guess; // the current beta in millionths
    std::vector<float> Oi, Dj;
    float cTot = 0.0f;
    double cTotAccurate = 0.0;
    double flowTotal = 0.0;
    int evaluations = 0;
    bool cancelled = false;
    Evaluation best; // the computable point nearest to the root so far
};

// One evaluation at k millionths; false when the run must end (no
// evaluations left, or cancelled).
bool BetaSearch::evaluate(std::int64_t k, Evaluation& e) {
    if (evaluations >= limits.maxEvaluations || cancelled)
        return false;
    ++evaluations;
    e.k = k;
    e.beta = betaBoxValue(latticeText(k));
    // The flows are summed as they are made, never kept: at 35,000
    // locations they would be 4.9 GB.
    double modelled = 0.0;
    e.cTotCal = modelledFlowCost(s.Cij, e.beta, Oi.data(), Dj.data(), nullptr, &e.cTotCalAccurate,
                                 &modelled);
    e.f = e.cTotCalAccurate / cTotAccurate - 1.0;
    // Far from 0, exp(-beta * cost) leaves the float range of the sums and
    // origins lose their flows: such a point is not on the cost curve.
    e.valid = std::isfinite(e.f) && std::fabs(modelled / flowTotal - 1.0) <= 1e-3;
    if (e.valid && !(std::fabs(e.f) >= std::fabs(best.f)))
        best = e;
    PressRecord record = betaRecord(PressKind::fitBeta, e.beta, cTot, e.cTotCal, 6);
    record.press = evaluations;
    record.change = std::fabs(e.f);
    record.cTotAccurate = cTotAccurate;
    record.cTotCalAccurate = e.cTotCalAccurate;
    if (observer && observer(record) == PressAnswer::cancel)
        cancelled = true;
    return true;
}

BetaFit BetaSearch::result(FitStop stop, const Evaluation& e) const {
    BetaFit fit;
    fit.stop = stop;
    fit.evaluations = evaluations;
    fit.beta = e.beta;
    fit.cTot = cTot;
    fit.cTotCal = e.cTotCal;
    fit.cTotAccurate = cTotAccurate;
    fit.cTotCalAccurate = e.cTotCalAccurate;
    fit.r = std::fabs(e.f);
    fit.betaText = betaBoxText(e.beta, 6);
    fit.cTotText = betaBoxText(cTot, 3);
    fit.cTotCalText = betaBoxText(e.cTotCal, 3);
    return fit;
}

// From beta = 0 towards the side where the root must lie (the cost falls as
// beta grows), out to the end of the range or of the values the model can
// compute. On true a and b lie on either side of the root, a at the smaller
// beta; on false fit says why (found, noRoot) or the evaluations ran out.
bool BetaSearch::findBracket(const Evaluation& start, Evaluation& a, Evaluation& b, BetaFit& fit) {
    const std::int64_t direction = start.f > 0.0 ? 1 : -1;
    const auto beyondRoot = [&start](const Evaluation& e) {
        return e.valid && (e.f > 0.0) != (start.f > 0.0);
    };
    Evaluation near = start, far;
    std::int64_t farK = direction * latticeEnd;
    // The current beta, on the side of the root, usually encloses it
    // closely; otherwise the end of the range does.
    bool haveFar = false;
    if (guess * direction > 0 && guess * direction < latticeEnd) {
        Evaluation g;
        if (!evaluate(guess, g))
            return false;
        if (g.valid && meets(g)) {
            fit = result(FitStop::found, g);
            return false;
        }
        if (g.valid && !beyondRoot(g)) {
            near = g;
        } else {
            far = g, farK = guess;
            haveFar = true;
        }
    }
    if (!haveFar && !evaluate(farK, far))
        return false;
    // An end the model cannot compute: halve the way to it until a point
    // beyond the root is found or the edge of the computable values is
    // located to a few thousandths.
    while (!far.valid && (farK - near.k) * direction > 2000) {
        Evaluation mid;
        const std::int64_t midK = near.k + (farK - near.k) / 2;
        if (!evaluate(midK, mid))
            return false;
        if (!mid.valid)
            farK = midK;
        else if (beyondRoot(mid))
            far = mid;
        else
            near = mid;
    }
    for (const Evaluation* e : {&near, &far})
        if (e->valid && meets(*e)) {
            fit = result(FitStop::found, *e);
            return false;
        }
    if (!beyondRoot(far)) {
        const Evaluation& edge = far.valid ? far : near;
        fit.stop = FitStop::noRoot;
        fit.lowBeta = direction > 0 ? start.beta : edge.beta;
        fit.highBeta = direction > 0 ? edge.beta : start.beta;
        fit.lowCost = direction > 0 ? start.cTotCal : edge.cTotCal;
        fit.highCost = direction > 0 ? edge.cTotCal : start.cTotCal;
        return false;
    }
    a = direction > 0 ? near : far;
    b = direction > 0 ? far : near;
    return true;
}

// Brent's method on the six-decimal values: inverse quadratic or secant
// steps where they stay well inside the bracket, bisection otherwise, so
// the bracket shrinks at least as fast as by halving every few steps. Ends
// when a point meets the tolerance, the ends are neighbours (a is then the
// better one), or the evaluations run out. b is kept on the other side.
void BetaSearch::narrow(Evaluation& a, Evaluation& b, BetaFit& fit) {
    // A point the model cannot compute counts as lying beyond the far end.
    const double farValue = std::max(std::fabs(a.f), std::fabs(b.f));
    auto value = [farValue](const Evaluation& e) {
        return e.valid ? e.f : (e.k > 0 ? -farValue : farValue);
    };
    Evaluation nearest = a, contra = b, previous = a;
    double fNearest = value(a), fContra = value(b), fPrevious = fNearest;
    double step = static_cast<double>(b.k - a.k), lastStep = step;
    for (;;) {
        if (std::fabs(fContra) < std::fabs(fNearest)) {
            previous = nearest, fPrevious = fNearest;
            std::swap(nearest, contra), std::swap(fNearest, fContra);
        }
        const double half = 0.5 * static_cast<double>(contra.k - nearest.k);
        if (std::llabs(contra.k - nearest.k) <= 1)
            break;
        double move = half;
        if (std::fabs(lastStep) >= 1.0 && std::fabs(fPrevious) > std::fabs(fNearest)) {
            const double ratio = fNearest / fPrevious;
            double p, q;
            if (previous.k == contra.k) { // secant
                p = 2.0 * half * ratio;
                q = 1.0 - ratio;
            } else { // inverse quadratic interpolation
                const double u = fPrevious / fContra, v = fNearest / fContra;
                p = ratio * (2.0 * half * u * (u - v) -
                             static_cast<double>(nearest.k - previous.k) * (v - 1.0));
                q = (u - 1.0) * (v - 1.0) * (ratio - 1.0);
            }
            if (p > 0.0)
                q = -q;
            p = std::fabs(p);
            if (2.0 * p < std::min(3.0 * half * q - std::fabs(q), std::fabs(lastStep * q))) {
                lastStep = step;
                step = p / q;
                move = step;
            } else {
                step = lastStep = half;
            }
        } else {
            step = lastStep = half;
        }
        std::int64_t k =
            nearest.k + (std::fabs(move) >= 1.0 ? std::llround(move) : (half > 0.0 ? 1 : -1));
        k = std::clamp(k, std::min(nearest.k, contra.k) + 1, std::max(nearest.k, contra.k) - 1);
        previous = nearest, fPrevious = fNearest;
        Evaluation e;
        if (!evaluate(k, e))
            return;
        if (e.valid && meets(e)) {
            fit = result(FitStop::found, e);
            return;
        }
        const double fe = value(e);
        if ((fe > 0.0) == (fNearest > 0.0)) { // the new point replaces nearest's side
            nearest = e, fNearest = fe;
        } else {
            contra = nearest, fContra = fNearest;
            nearest = e, fNearest = fe;
            step = lastStep = static_cast<double>(nearest.k - contra.k);
        }
    }
    a = nearest, b = contra;
}

BetaFit BetaSearch::run() {
    BetaFit fit;
    if (!(flowTotal > 0.0) || cTot == 1e-9f || !(cTotAccurate != 0.0)) {
        fit.stop = FitStop::noFlows;
        return fit;
    }
    Evaluation start;
    const bool started = evaluate(0, start);
    if (started && start.valid && meets(start))
        return result(FitStop::found, start);
    Evaluation a, b;
    fit.stop = FitStop::maxReached;
    bool bracketed = false;
    if (!started || !start.valid) {
        fit.stop = FitStop::noRoot;
        fit.lowCost = fit.highCost = start.cTotCal;
    } else if ((bracketed = findBracket(start, a, b, fit)))
        narrow(a, b, fit);
    if (cancelled && fit.stop != FitStop::found)
        fit.stop = FitStop::cancelled;
    fit.evaluations = evaluations;
    if (fit.stop != FitStop::maxReached)
        return fit;
    if (bracketed && std::llabs(b.k - a.k) <= 1)
        return result(FitStop::closest,
                      !a.valid || (b.valid && std::fabs(b.f) < std::fabs(a.f)) ? b : a);
    return result(FitStop::maxReached, best);
}

void copyInto(matrix& m, const std::vector<float>& values) {
    std::copy(values.begin(), values.end(), m.layerData(0));
}

} // namespace

BetaFit fitBeta(ModelState& s, const FitLimits& limits, const PressObserver& observer) {
    BetaSearch search(s, limits, observer);
    BetaFit fit = search.run();
    if (!fit.changedState())
        return fit;
    copyInto(s.Oi, search.originTotals());
    copyInto(s.Dj, search.destinationTotals());
    // As after LOAD, the box shows "%f" and gives that value back.
    s.beta = betaBoxValue(fit.betaText);
    return fit;
}

} // namespace ombrive
