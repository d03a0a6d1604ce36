#pragma once

#include "model/ModelOperations.h"
#include "model/PressGuard.h"

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrive {

// Presses of "Simula", "Calib. Beta" and "Calib. W" repeated until the model
// settles, and the fit of beta beyond the button. A run is a loop of the
// ordinary presses plus a stop rule checked after each one, so the state it
// leaves is bit for bit the state after pressing the button that many times.

enum class PressKind { simulate, calibrateBeta, calibrateW, fitBeta };

// The command-line name of a kind ("calibrate-beta"), also the step of a
// history row.
const char* pressStepName(PressKind kind);

// What one press did (for fitBeta: one evaluation of the cost at a beta).
struct PressRecord {
    PressKind kind = PressKind::simulate;
    int press = 0; // 1 for the first press of the run
    // simulate: the largest |new - old| / max(|old|, 1) over E and P;
    // calibrateW: the largest |new / f - old| / |old| over the weights that
    // were not 0 before, f being the factor by which their column's sum
    // changed (a column's scale does not change any probability);
    // calibrateBeta and fitBeta: |cTotCal / cTot - 1|. NaN when a value
    // involved is NaN.
    double change = 0.0;
    float beta = 0.0f; // beta after the press, as the Beta box gave it back
    // calibrateBeta and fitBeta only: the observed and modelled total costs.
    std::optional<float> cTot, cTotCal;
    // calibrateBeta and fitBeta only: what the Beta box, "cTot:" and
    // "cTot (cal):" show after this press.
    std::string betaText, cTotText, cTotCalText;
    // calibrateBeta and fitBeta: the same totals summed in double over the
    // same terms, which a float running sum loses at scale.
    std::optional<double> cTotAccurate, cTotCalAccurate;
    // calibrateW: the columns of W whose weights all moved by a common
    // factor (new over old sum) other than 1, with the share of their
    // observed total that the press's run reached.
    struct ColumnScale {
        std::int32_t column = 0;
        double factor = 1.0;
        double reached = std::numeric_limits<double>::quiet_NaN();
    };
    std::vector<ColumnScale> scales;
    // Set when the press was stopped before changing E, P or W: what would
    // have become (or made Pij) non-finite. change is then NaN.
    std::optional<NonFiniteHalt> halted;
};

// The float totals of a press against their double sums: whether either
// differs by more than this, relative.
inline constexpr double accurateTotalTolerance = 1e-4;
bool floatTotalsLost(const PressRecord& record);

enum class PressAnswer { goOn, cancel };

// Called after every press, before the stop rule; the answer can cancel the
// run between presses. An empty observer never cancels.
using PressObserver = std::function<PressAnswer(const PressRecord&)>;

struct RunLimits {
    // With a tolerance the run stops as soon as the press's change is at most
    // this (and calibrateBeta also when the Beta box repeats a text of this
    // run); without one it makes exactly maxPresses presses.
    std::optional<double> tolerance;
    int maxPresses = 100;
};

enum class RunStop {
    done,        // no tolerance: the asked number of presses
    settled,     // the change fell to the tolerance
    fixedPoint,  // calibrateBeta: the Beta box showed the previous press's text again
    cycle,       // calibrateBeta: it showed a text of an earlier press again
    maxReached,  // maxPresses presses without settling
    cancelled,   // the observer asked to stop
    unreachable, // calibrateW: the weights settled in shape, but some columns
                 // keep being rescaled by the same factor: their observed
                 // totals are out of the model's reach
    halted,      // a press would have left a value non-finite: stopped
                 // before it changed the state (not counted in presses)
};

// A column of W whose observed total the model cannot reach: each press
// multiplies its weights by `factor` and the run reaches `reached` of the
// observed total (modelled over observed).
struct UnreachableColumn {
    std::int32_t column = 0; // in W
    std::string name;        // the sector or category, as stored
    bool resident = false;   // a resident category rather than a sector
    double factor = 1.0, reached = std::numeric_limits<double>::quiet_NaN();
};

struct RunOutcome {
    RunStop stop = RunStop::done;
    int presses = 0;
    double lastChange = std::numeric_limits<double>::quiet_NaN();
    int cycleLength = 0; // cycle: presses between the two showings of the text
    // unreachable, and maxReached of calibrateW when some columns kept their
    // factor: those columns.
    std::vector<UnreachableColumn> unreachable;
    std::optional<NonFiniteHalt> halt; // halted: why

    // A run with a stop rule that ended without the model settling. A fixed
    // point or a cycle of the Beta box stops the button, not the ratio: its
    // criterion is then still above the tolerance. A halted press ends any
    // run unsettled.
    bool unsettled() const {
        return stop == RunStop::maxReached || stop == RunStop::cycle ||
               stop == RunStop::fixedPoint || stop == RunStop::unreachable ||
               stop == RunStop::halted;
    }
};

// One press each, with its record (press number 1). A press of Simula or
// Calib. W that would leave E, P, W or Pij non-finite changes none of E, P
// and W and says why in `halted`.
PressRecord pressSimulate(ModelState& state);
PressRecord pressCalibrateW(ModelState& state);
// "Calib. Beta" and the Beta box: beta ends as the box reads back its
// "%.3f" text.
PressRecord pressCalibrateBeta(ModelState& state);

RunOutcome runSimulate(ModelState& state, const RunLimits& limits,
                       const PressObserver& observer = {});
RunOutcome runCalibrateW(ModelState& state, const RunLimits& limits,
                         const PressObserver& observer = {});
RunOutcome runCalibrateBeta(ModelState& state, const RunLimits& limits,
                            const PressObserver& observer = {});

// ---------------------------------------------------------------- fit-beta

struct FitLimits {
    double tolerance = 1e-6; // on |cTotCal / cTot - 1|
    int maxEvaluations = 60;
};

enum class FitStop {
    found,      // |cTotCal / cTot - 1| <= tolerance at the shown beta
    closest,    // two neighbouring six-decimal values enclose the root and
                // neither meets the tolerance: the better one is taken, as
                // near as the Beta box can show
    maxReached, // maxEvaluations without meeting the tolerance: the best
                // end of the last bracket is taken
    noFlows,    // the observed flows have no positive total or cost nothing
    noRoot,     // the observed cost lies outside what beta in [-10, 10] reaches
    cancelled,  // the observer asked to stop
};

struct BetaFit {
    FitStop stop = FitStop::noFlows;
    int evaluations = 0;
    // The result (found, closest, maxReached): beta as the Beta box shows
    // it with six decimals, the two totals at that beta and their ratio's r.
    float beta = 0.0f;
    // The two totals as the button's float sums give them, and summed in
    // double; r = |cTotCal / cTot - 1| of the double sums, which the search
    // brings to the tolerance.
    float cTot = 0.0f, cTotCal = 0.0f;
    double cTotAccurate = std::numeric_limits<double>::quiet_NaN();
    double cTotCalAccurate = std::numeric_limits<double>::quiet_NaN();
    double r = std::numeric_limits<double>::quiet_NaN();
    std::string betaText, cTotText, cTotCalText;
    // noRoot: the range of beta searched and the modelled cost at its ends.
    float lowBeta = 0.0f, highBeta = 0.0f;
    float lowCost = 0.0f, highCost = 0.0f;

    bool changedState() const {
        return stop == FitStop::found || stop == FitStop::closest || stop == FitStop::maxReached;
    }
    // closest is as near as the six decimals of the Beta box allow: settled.
    bool unsettled() const { return stop == FitStop::maxReached; }
    // The float totals of the result against their double sums (as for a
    // press of Calib. Beta).
    bool floatTotalsLost() const;
};

// Finds the beta in [-10, 10] at which the modelled total cost of "Calib.
// Beta" equals the observed one, both totals summed in double over the
// button's terms. Every evaluation is that press's steps 2
// to 7 at a beta the Beta box can show with six decimals, found by a
// bracketing secant that falls back to bisection, so it cannot diverge on
// the monotone cost curve. On a result Oi and Dj hold the totals of Fij,
// as "Calib. Beta" stores them, and beta the six-decimal value, as after
// LOAD. Otherwise nothing changes. Each evaluation is reported to the
// observer as a fitBeta record.
BetaFit fitBeta(ModelState& state, const FitLimits& limits = {},
                const PressObserver& observer = {});

} // namespace ombrive
