#pragma once

#include "model/FitDiagnostics.h"

#include <string>

namespace ombrive {

// Where the figures of a report came from, for its readers.
struct ReportSource {
    std::string stateFile;       // the state file last loaded or saved; empty: none
    std::string observedBase;    // the state file of the observed E, P and Fij; empty: the state
    std::string mapSection = {}; // the HTML page's maps, when the zones have a geometry
};

// The figures as one JSON object with stable keys:
//   beta, cTot, cTotCal,
//   flows {pairs, observed_total, modelled_total, observed_mean_cost,
//          modelled_mean_cost, srmse, r2, sorensen,
//          cost_bands [{from, to, observed_share, modelled_share}]},
//   activities, residents [{name, column, cells, observed_total,
//          modelled_total, srmse, r2, max_gap, max_gap_location}],
//   history [{step, press, beta, cTot, cTotCal, change}],
//   observed {base, replaced}.
// A figure that does not exist is null; names are valid UTF-8.
std::string fitReportJson(const FitDiagnostics& figures, const ReportSource& source);

} // namespace ombrive
