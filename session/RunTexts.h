#pragma once

#include "model/CoefficientBlocks.h"
#include "model/FitDiagnostics.h"
#include "model/ModelRuns.h"

#include <string>
#include <vector>

namespace ombrive {

// Every text the front ends say of a run until settled and of a fit of beta,
// worded here once. The batch tool's lines are lower-case and end by saying
// that the next steps follow; the desktop's are sentences for a message box;
// the Python package's are the texts of its NotSettledWarning.

// What the change of a press is called: "r" for Calib. Beta, else
// "variazione".
const char* changeName(PressKind kind);

// The batch tool's line after a run with --until: "stabile dopo 3 pressioni
// (variazione 1.000e-07 <= 1.000e-06).", "non stabile dopo ..."; empty for a
// run without a stop rule.
std::string runOutcomeLine(const RunOutcome& outcome, PressKind kind, double tolerance,
                           int maxPresses);

// The desktop's message after a run until settled (or cancelled, or of a
// fixed number of presses).
std::string runOutcomeMessage(const RunOutcome& outcome, PressKind kind, double tolerance);

// The Python package's warning for a run that did not settle.
std::string runNotSettledWarning(const RunOutcome& outcome, double tolerance, int maxPresses);

// What the front ends say of a fit of beta that found no beta to take: no
// flows to fit, no root in the range, or cancelled. Nothing has changed.
std::string fitFailureText(const BetaFit& fit);

// The batch tool's result line of fit-beta, with the note for a closest beta
// (the six-decimal beta nearest the root, whose r stays above tolerance).
std::string fitResultLine(const BetaFit& fit, double tolerance);

// The batch tool's notice for a fit that stopped at --max.
std::string fitNotSettledNotice(const BetaFit& fit, double tolerance);

// The Python package's warning for a fit that stopped at max.
std::string fitNotSettledWarning(const BetaFit& fit, double tolerance, int maxEvaluations);

// The desktop's message after "Adatta beta".
std::string fitOutcomeMessage(const BetaFit& fit, double tolerance);

// Why press number `press` of a run was stopped before it changed E, P or
// W ("la pressione 4 è stata fermata ..."), naming the matrix and its first
// cell concerned.
std::string haltText(const NonFiniteHalt& halt, int press);

// The columns of W whose observed totals "Calib. W" cannot reach, each
// with the share of the total reached and the factor of a press.
std::string unreachableText(const std::vector<UnreachableColumn>& columns);

// The remark on a run of "Calib. Beta" that stopped at a fixed point or a
// cycle of the Beta box above its tolerance: the three decimals of the box
// come no closer; `fitName` is the fit as the front end calls it.
std::string betaBoxStallText(const std::string& fitName);

// The fit as each front end calls it, for that remark.
inline constexpr const char* batchFitName = "fit-beta";
inline constexpr const char* desktopFitName = "\"Adatta beta\" (F8)";
inline constexpr const char* pythonFitName = "fit_beta()";

// The remark on fit-beta's closest result: six decimals come no closer.
std::string sixDecimalsText();

// The float totals of "Calib. Beta" beside their double sums, when they
// differ by more than accurateTotalTolerance; empty otherwise.
std::string lostTotalsText(const PressRecord& record);
std::string lostTotalsText(const BetaFit& fit);
// The same for any two pairs of totals, whether they differ or not.
std::string lostTotalsText(float cTot, double cTotAccurate, float cTotCal, double cTotCalAccurate);

// The same remarks as the front ends make them: after a press, after a
// fit (`fitName` as above) and after the report's figures; empty when the
// totals kept their digits.
std::string pressLostTotalsText(const PressRecord& record);
std::string fitLostTotalsText(const BetaFit& fit, const char* fitName);
std::string reportLostTotalsText(const FitDiagnostics& figures);

// The pairs of Gamma and C that no step reads, the first ones named; empty
// when there are none.
std::string unreadCoefficientsText(const UnreadCoefficients& unread);

// A text that starts a message, with its capital letter (ASCII).
std::string sentence(std::string text);

} // namespace ombrive
