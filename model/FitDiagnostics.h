#pragma once

#include "model/CoefficientBlocks.h"
#include "model/ModelRuns.h"
#include "model/ModelState.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace ombrive {

// How well the model fits what was observed: the figures of a calibration
// report, computed from the state without changing what a state file holds.
// Every figure is a double computed from the 32-bit matrices; a figure that
// does not exist (a mean of nothing, the correlation of constant values) is
// NaN.

inline constexpr double noFigure = std::numeric_limits<double>::quiet_NaN();

// One of the equal cost bands from 0 to the largest cost of a pair with
// observed or modelled flow, with its share of each flow total.
struct CostBand {
    double from = 0.0, to = 0.0;
    double observedShare = noFigure, modelledShare = noFigure;
};

struct FlowPair {
    std::int32_t origin = 0, destination = 0;
    double observed = 0.0, modelled = 0.0;
};

// Observed flows Fij (F) against modelled flows F^ over all nLoc x nLoc
// pairs (N of them): Calib. Beta's FijCal at the current beta, or the
// model's own commuters, Pij (r) summed over the categories. Every sum is
// in double.
struct FlowFit {
    std::int64_t pairs = 0;         // N
    std::int64_t observedPairs = 0; // pairs with F > 0
    double observedTotal = 0.0, modelledTotal = 0.0;
    double observedCost = noFigure, modelledCost = noFigure; // sum F C, sum F^ C
    double observedMeanCost = noFigure;                      // sum F C / sum F
    double modelledMeanCost = noFigure;                      // sum F^ C / sum F^
    double srmse = noFigure;        // sqrt(sum (F - F^)^2 / N) / (sum F / N)
    double r2 = noFigure;           // 1 - sum (F - F^)^2 / sum (F - mean F)^2
    double correlation2 = noFigure; // squared Pearson correlation of F and F^
    double sorensen = noFigure;     // mean of 2 min(F, F^) / (F + F^) where F + F^ > 0
    double commonPart = noFigure;   // 2 sum min(F, F^) / (sum F + sum F^)
    std::vector<CostBand> costBands;
    // The pairs with the largest observed plus modelled flow, largest first,
    // at most maxFlowPairs of them: enough for a scatter plot.
    std::vector<FlowPair> largestPairs;
    // The pairs with the largest |F^ - F|, largest first.
    std::vector<FlowPair> largestResiduals;
};

inline constexpr std::size_t costBandCount = 20;
inline constexpr std::size_t maxFlowPairs = 5000;
inline constexpr std::size_t residualPairs = 20;

struct CellFit {
    std::int32_t row = 0; // the location or zone
    double observed = 0.0, modelled = 0.0;
};

// One sector (observed E against Esim over the locations where the model
// computes that sector) or one occupation (P against Psim over the zones).
struct ColumnFit {
    std::string name; // the label as stored, not yet made valid UTF-8
    std::int32_t column = 0;
    std::int32_t cells = 0;
    double observedTotal = 0.0, modelledTotal = 0.0;
    double srmse = noFigure, r2 = noFigure, correlation2 = noFigure;
    // The largest (modelled - observed) / max(|observed|, 1) in magnitude,
    // with its sign, and where it is.
    double maxGap = noFigure;
    std::int32_t maxGapRow = -1;
    std::string maxGapLocation;
    std::vector<CellFit> points; // every cell, in row order
};

// The activities and employed residents of one zone, summed over the
// sectors and the occup categories.
struct ZoneFit {
    std::int32_t zone = 0;
    std::string name; // the label as stored
    double observedE = 0.0, modelledE = 0.0, observedP = 0.0, modelledP = 0.0;
};

struct FitDiagnostics {
    float beta = 0.0f;
    float cTot = 0.0f, cTotCal = 0.0f; // Calib. Beta's two totals at beta, 1e-9 guarded
    // The same two totals summed in double, which the figures use; the
    // float ones lose digits on a large area (floatTotalsLost).
    double cTotAccurate = noFigure, cTotCalAccurate = noFigure;
    bool floatTotalsLost = false;
    FlowFit flows;     // against FijCal
    FlowFit commuting; // against Pij (r) summed over the categories
    std::vector<ZoneFit> zones;
    std::vector<std::string> locationNames; // as stored, for the pairs' places
    UnreadCoefficients unreadCoefficients;  // pairs of Gamma and C no step reads
    std::vector<ColumnFit> activities;      // one per sector
    std::vector<ColumnFit> residents;       // one per occupation
    std::vector<PressRecord> history;
    // The observed E, P and Fij come from another state of the same area.
    bool observedFromBase = false;
    // E equalled Esim bit for bit, with some activity: a Simula has already
    // put the model's output in place of the observed activities.
    bool observedReplaced = false;
};

// The observed data to compare with; a null member means the state's own.
struct ObservedBase {
    const matrix* E = nullptr;
    const matrix* P = nullptr;
    const matrix* Fij = nullptr;
};

// The figures at the current state. The flows take Calib. Beta's steps 2 to
// 6 at the current beta on the observed Fij; the activities and residents
// one run of Calib. W's steps 2 to 5 on the current E and P. Nothing a state
// file holds changes, nor Esim or Psim; the working matrices Pij and Pij (r)
// are left as that run makes them (the probabilities and commuters of the
// current state), since copying them back would double the memory of a
// large area. Costs about one "Simula" plus one "Calib. Beta"; neither the
// modelled flows nor the commuters are held whole, only a block of their
// rows per thread and up to 256 MiB of the rows of each between two passes
// (setReportRowBudget).
FitDiagnostics computeFitDiagnostics(ModelState& state, const ObservedBase& observed = {},
                                     std::vector<PressRecord> history = {});

// The memory the report may keep rows of the modelled flows or of the
// commuters in between its passes over them (0: the default, 256 MiB). With
// less, more rows are made again; the figures are the same.
void setReportRowBudget(std::size_t bytes);

// The flow figures of observed flows against modelled flows held whole
// (both nLoc x nLoc x 1) on the costs Cij: to the bit those the report
// folds from modelled flows it makes a block of rows at a time. Up to
// keepBytes of the rows are kept between its two passes, the rest read
// again; the figures are the same.
FlowFit flowFit(const matrix& observed, const matrix& modelled, const matrix& costs,
                std::size_t keepBytes = 0);

// The name the modelled flows are exported under; no matrix of the state.
inline constexpr const char* modelledFlowsName = "FijCal";

// Calib. Beta's modelled flows FijCal at the current beta from the state's
// Fij into FijCal (nLoc x nLoc x 1), without storing anything in the state.
void computeFijCal(const ModelState& state, matrix& FijCal);

} // namespace ombrive
