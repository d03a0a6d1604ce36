#pragma once

#include "base/FileError.h"
#include "io/ZoneGeometry.h"

#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace ombrive {

// The change of one location's total of E or P in a scenario.
struct ZoneChange {
    std::string location;
    double difference = 0.0, relative = 0.0; // relative: nan where the reference is 0
};

// One scenario's row of a sweep summary, as the comparison page needs it.
struct SweepRow {
    std::string name, status, beta;
    int presses = 0;
    std::vector<double> activities, residents; // E by sector, P by category
    // The sums of the absolute changes of every cell of E and of P from the
    // reference: the activities and residents the scenario moves.
    double movedActivities = 0.0, movedResidents = 0.0;
    // The changes of the locations' totals of E and of P.
    std::vector<ZoneChange> activityZones, residentZones;
};

// The figures of a sweep: the base's totals and every row, scenarios and
// reference runs.
struct SweepFigures {
    std::string baseFile;
    std::vector<std::string> sectors, categories; // labels, as the state has them
    std::vector<double> baseActivities, baseResidents;
    std::vector<SweepRow> rows;
    // The reference run each scenario is compared with; empty: the base.
    std::map<std::string, std::string> referenceOf;
    // The zones' shapes, for a map of each scenario's change by zone; none:
    // no maps. The names the geometry knows the zones and point units by.
    const ZoneGeometry* geometry = nullptr;
    std::vector<std::string> zoneLabels, unitLabels;
};

// Reads the rows of a summary table written by the sweep for figures's
// sectors and categories; a row that does not fit is left out and counted.
struct SummaryRead {
    std::vector<SweepRow> rows;
    int unreadable = 0;
};
SummaryRead parseSweepSummary(const std::string& text, std::size_t sectors, std::size_t categories);

// The change a scenario causes: the activities and residents it moves.
double scenarioChange(const SweepRow& row);

// Adds up, for each row of figures, the absolute differences of its cells
// in a table of differences written by the sweep.
void addMovedAmounts(SweepFigures& figures, std::istream& differences);

// Adds, to each row of figures, its changes by location from a table of
// zones written by the sweep.
void addZoneChanges(SweepFigures& figures, std::istream& zones);

// The comparison of the scenarios as one self-contained HTML page: the
// ranking by the change they cause against their reference, a chart per
// group (activities by sector, residents by category) and the locations that
// gain and lose most, for the scenarios that change most.
std::string sweepReportHtml(const SweepFigures& figures);

// Writes the comparison page of every row of the summary table at summary,
// with the amounts moved from the table of differences and the changes by
// location from the table of zones (figures gives the base, the labels and
// the references), to target, whole or not at all.
IoResult writeSweepReport(const std::filesystem::path& summary,
                          const std::filesystem::path& differences,
                          const std::filesystem::path& zones, SweepFigures figures,
                          const std::filesystem::path& target);

} // namespace ombrive
