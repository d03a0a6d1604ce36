#pragma once

#include "model/ModelRuns.h"

#include <string>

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

} // namespace ombrive
