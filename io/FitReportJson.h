#pragma once

#include "model/FitDiagnostics.h"

#include <string>

namespace ombrive {

// Where the figures of a report came from, for its readers.
struct ReportSource {
    std::string stateFile;       // the state file last loaded or saved; empty: none
    std::string observedBase;    // the state file of the observed E, P and Fij; empty: the state
    std::string mapSection = {}; // the HTML page's maps, when the zones have a geometry
    std::string costUnit = {};   // the unit of Cij as the analyst names it; empty: none given
};

// The program's version, as the reports name it.
const char* programVersion();

// What the state reported has been through in this run, from its history:
// "come caricato" without presses, else the steps in order with their
// presses and whether it is calibrated, simulated or both.
std::string stateStepsText(const std::vector<PressRecord>& history);

// The figures as one JSON object with stable keys:
//   version, state {steps}, cost_unit,
//   beta, cTot, cTotCal, cTot_accurate, cTotCal_accurate, float_totals_lost,
//   flows {pairs, observed_total, modelled_total, observed_mean_cost,
//          modelled_mean_cost, srmse, r2, sorensen,
//          cost_bands [{from, to, observed_share, modelled_share}]},
//   commuting {the keys of flows, for Pij (r) summed over the categories},
//   zones [{name, observed_E, modelled_E, observed_P, modelled_P}],
//   activities, residents [{name, column, cells, observed_total,
//          modelled_total, srmse, r2, max_gap, max_gap_location}],
//   history [{step, press, beta, cTot, cTotCal, change}],
//   observed {base, replaced}.
// A figure that does not exist is null; names are valid UTF-8.
std::string fitReportJson(const FitDiagnostics& figures, const ReportSource& source);

} // namespace ombrive
