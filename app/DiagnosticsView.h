#pragma once

#include "model/FitDiagnostics.h"
#include "platform/ReportView.h"

#include <string>

namespace ombrive {

// What the window "Diagnostica" shows of the fit figures: the summary tables
// and the charts, with the names of the locations, sectors and categories.
ReportView diagnosticsView(const FitDiagnostics& figures, const ModelState& state);

// A figure as the tables show it: fixed decimals, "-" where there is none.
std::string figureText(double value, int decimals);

// The chart tabs, in order after "Riepilogo".
enum class DiagnosticsChart { flows, activities, residents, costs, convergence };

} // namespace ombrive
