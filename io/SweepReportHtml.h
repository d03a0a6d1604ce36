#pragma once

#include "base/FileError.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace ombrive {

// One scenario's row of a sweep summary, as the comparison page needs it.
struct SweepRow {
    std::string name, status, beta;
    int presses = 0;
    std::vector<double> activities, residents; // E by sector, P by category
    // The sums of the absolute changes of every cell of E and of P from the
    // base: the activities and residents the scenario moves.
    double movedActivities = 0.0, movedResidents = 0.0;
};

// The figures of a sweep: the base's totals and every scenario's row.
struct SweepFigures {
    std::string baseFile;
    std::vector<std::string> sectors, categories; // labels, as the state has them
    std::vector<double> baseActivities, baseResidents;
    std::vector<SweepRow> rows;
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

// The comparison of the scenarios as one self-contained HTML page: the
// ranking by the change they cause, and a chart per group (activities by
// sector, residents by category) of the scenarios that change most.
std::string sweepReportHtml(const SweepFigures& figures);

// Writes the comparison page of every row of the summary table at summary,
// with the amounts moved from the table of differences (figures gives the
// base and the labels), to target, whole or not at all.
IoResult writeSweepReport(const std::filesystem::path& summary,
                          const std::filesystem::path& differences, SweepFigures figures,
                          const std::filesystem::path& target);

} // namespace ombrive
