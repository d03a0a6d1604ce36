#pragma once

#include "model/CoefficientBlocks.h"
#include "model/ModelRuns.h"

#include <string>
#include <vector>

namespace ombrive {

// What the front ends say of a fit of beta that found no beta to take: no
// flows to fit, no root in the range, or cancelled. Nothing has changed.
std::string fitFailureText(const BetaFit& fit);

// Why press number `press` of a run was stopped before it changed E, P or
// W ("la pressione 4 è stata fermata ..."), naming the matrix and its first
// cell concerned.
std::string haltText(const NonFiniteHalt& halt, int press);

// The columns of W whose observed totals "Calib. W" cannot reach, each
// with the share of the total reached and the factor of a press.
std::string unreachableText(const std::vector<UnreachableColumn>& columns);

// The remark on a run of "Calib. Beta" that stopped at a fixed point or a
// cycle of the Beta box above its tolerance: the three decimals of the box
// come no closer; `fitName` is the fit as the front end calls it
// ("fit-beta", "Adatta beta (F8)", "fit_beta()").
std::string betaBoxStallText(const std::string& fitName);

// The remark on fit-beta's closest result: six decimals come no closer.
std::string sixDecimalsText();

// The float totals of "Calib. Beta" beside their double sums, when they
// differ by more than accurateTotalTolerance; empty otherwise.
std::string lostTotalsText(const PressRecord& record);
// The same for any two pairs of totals, whether they differ or not.
std::string lostTotalsText(float cTot, double cTotAccurate, float cTotCal, double cTotCalAccurate);
std::string lostTotalsText(const BetaFit& fit);

// The non-zero cells of Gamma and C that no step reads, the first ones
// named; empty when there are none.
std::string unreadCoefficientsText(const UnreadCoefficients& unread);

// A text that starts a message, with its capital letter (ASCII).
std::string sentence(std::string text);

// A change or ratio in three significant digits, as every front end prints
// it: "1.234e-05"; "nan" for NaN.
std::string shortFigure(double value);

} // namespace ombrive
