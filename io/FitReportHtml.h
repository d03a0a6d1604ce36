#pragma once

#include "io/FitReportJson.h"
#include "model/FitDiagnostics.h"

#include <string>

namespace ombrive {

// The calibration report as one self-contained HTML page: the figures as
// tables with their location, sector and category names, scatter plots of
// observed against modelled values, the cost distribution and the
// convergence of the presses of this run, all drawn as inline SVG. Nothing
// is fetched: no script, no font, no style sheet from elsewhere. Names are
// valid UTF-8.
std::string fitReportHtml(const FitDiagnostics& figures, const ReportSource& source);

// The style sheet of the program's HTML pages, so that every report looks
// like the others.
const char* reportStyleSheet();

} // namespace ombrive
