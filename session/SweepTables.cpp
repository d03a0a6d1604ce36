/*
 * Turns model states into the CSV text of a sweep and does the small sums its scheduling needs.
 * Comparing two states gives rows per cell and rows per row total, for E first and then P; a run's
 * own result becomes one summary row. Header and row builders live side by side because their
 * columns must agree in number and order. The functions share no state: each works from its
 * arguments alone, and rows end in CRLF.
 */
#include "session/SweepTables.h"

#include "base/NumberText.h"
#include "base/Utf8Text.h"
#include "io/CsvTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ombrive {

namespace {

std::string field(const std::string& label) {
    return csvField(utf8Label(label));
}

// Row totals of a one-layer matrix in double, columns ascending.
std::vector<double> rowTotals(const matrix& m) {
    // Cells are added in double, so long rows lose less to rounding than a float total would. Only
    // layer 0 is read.
    std::vector<double> totals(static_cast<std::size_t>(m.rows()), 0.0);
    for (std::int32_t i = 0; i < m.rows(); ++i)
        for (std::int32_t j = 0; j < m.cols(); ++j)
            totals[static_cast<std::size_t>(i)] += m.element(i, j, 0);
    return totals;
}

double sum(const std::vector<double>& values) {
    double total = 0.0;
    for (const double v : values)
        total += v;
    return total;
}

// difference / reference, empty where the reference is 0.
std::string relativeText(double difference, double reference) {
    return reference == 0.0 ? std::string() : roundTripText(difference / reference);
}

// A threshold of 0 or less turns the filter off. A difference exactly at the threshold is kept,
// and so is NaN, since its comparison is false.
bool smallerThan(double difference, double minDifference) {
    return minDifference > 0.0 && std::fabs(difference) < minDifference;
}

// Both matrices must have the same shape: the loops follow now and read reference at the same
// positions.
void addCellDifferences(std::string& rows, const std::string& lead, const char* name,
                        const matrix& reference, const matrix& now, const LabelArray& rowLabels,
                        const LabelArray& colLabels, double minDifference) {
    for (std::int32_t i = 0; i < now.rows(); ++i)
        for (std::int32_t j = 0; j < now.cols(); ++j) {
            const float r = reference.element(i, j, 0), s = now.element(i, j, 0);
            // Comparing bits rather than values skips identical NaNs, which == would report as
            // different on every comparison.
            if (std::memcmp(&r, &s, sizeof r) == 0)
                continue;
            // Widening before subtracting avoids rounding the difference to float.
            const double d = static_cast<double>(s) - static_cast<double>(r);
            if (smallerThan(d, minDifference))
                continue;
            rows += lead + name + "," + field(rowLabels.labelOrEmpty(static_cast<std::size_t>(i))) +
                    "," + field(colLabels.labelOrEmpty(static_cast<std::size_t>(j))) + "," +
                    roundTripText(r) + "," + roundTripText(s) + "," + roundTripText(d) + "," +
                    relativeText(d, r) + "\r\n";
        }
}

// The threshold applies to the totals, not the cells. With a minimum of 1, three cells that each
// rise by 0.5 give no cell rows but one row here, of 1.5; changes that cancel out give none.
void addRowDifferences(std::string& rows, const std::string& lead, const char* name,
                       const matrix& reference, const matrix& now, const LabelArray& rowLabels,
                       double minDifference) {
    const std::vector<double> r = rowTotals(reference), s = rowTotals(now);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::memcmp(&r[i], &s[i], sizeof r[i]) == 0)
            continue;
        const double d = s[i] - r[i];
        if (smallerThan(d, minDifference))
            continue;
        rows += lead + name + "," + field(rowLabels.labelOrEmpty(i)) + "," + roundTripText(r[i]) +
                "," + roundTripText(s[i]) + "," + roundTripText(d) + "," + relativeText(d, r[i]) +
                "\r\n";
    }
}

// Names of files and folders the sweep itself keeps in --out: a scenario of
// that name would write over them.

} // namespace

std::vector<double> columnTotalsInDouble(const matrix& m) {
    std::vector<double> totals(static_cast<std::size_t>(m.cols()), 0.0);
    for (std::int32_t i = 0; i < m.rows(); ++i)
        for (std::int32_t j = 0; j < m.cols(); ++j)
            totals[static_cast<std::size_t>(j)] += m.element(i, j, 0);
    return totals;
}

// n counts from 0 but the names count from 1: 0 gives "riferimento", 1 gives "riferimento-2".
std::string referenceName(std::size_t n) {
    return n == 0 ? "riferimento" : "riferimento-" + std::to_string(n + 1);
}

const char* scenarioStatusName(ScenarioStatus status) {
    switch (status) {
    case ScenarioStatus::ok:
        return "ok";
    case ScenarioStatus::notSettled:
        return "not-settled";
    case ScenarioStatus::failed:
        return "failed";
    }
    // Reached only by a value outside the enumerators, which then counts as failed.
    return "failed";
}

std::string summaryRow(const ModelState& state, const ScenarioResult& result) {
    std::string row = field(result.name) + "," + scenarioStatusName(result.status) + "," +
                      std::to_string(result.presses);
    if (result.status == ScenarioStatus::failed) {
        // Keeps a failed row as wide as the header. With two E columns and one P column, 6 commas
        // after the three filled fields make 9 fields, the last 6 empty.
        const std::size_t blanks = 3 + static_cast<std::size_t>(state.E.cols() + state.P.cols());
        return row + std::string(blanks, ',') + "\r\n";
    }
    // The grand totals are summed from these same column totals, so they agree with the columns
    // written after them.
    const std::vector<double> e = columnTotalsInDouble(state.E), p = columnTotalsInDouble(state.P);
    row +=
        "," + roundTripText(state.beta) + "," + roundTripText(sum(e)) + "," + roundTripText(sum(p));
    for (const double v : e)
        row += "," + roundTripText(v);
    for (const double v : p)
        row += "," + roundTripText(v);
    return row + "\r\n";
}

ScenarioResult failedScenario(const ModelState& base, const std::string& name,
                              const std::string& message) {
    ScenarioResult result{name, ScenarioStatus::failed, 0, message, {}};
    // The base serves only for its column counts, so this works even when the scenario's own state
    // could not be allocated.
    result.summary = summaryRow(base, result);
    return result;
}

Comparison compareStates(const ModelState& reference, const ModelState& scenario,
                         const std::string& scenarioName, const std::string& referenceName,
                         double minDifference) {
    Comparison c;
    // The shared start of each row ends in a comma, so the matrix name follows directly.
    const std::string lead = field(scenarioName) + "," + field(referenceName) + ",";
    addCellDifferences(c.differences, lead, "E", reference.E, scenario.E, scenario.ERows,
                       scenario.ECols, minDifference);
    addCellDifferences(c.differences, lead, "P", reference.P, scenario.P, scenario.PRows,
                       scenario.PCols, minDifference);
    addRowDifferences(c.zones, lead, "E", reference.E, scenario.E, scenario.ERows, minDifference);
    addRowDifferences(c.zones, lead, "P", reference.P, scenario.P, scenario.PRows, minDifference);
    return c;
}

// The order must stay that of summaryRow: six fixed fields, the E columns, then the P columns.
std::string summaryHeader(const ModelState& base) {
    std::string header = "name,status,presses,beta,E_total,P_total";
    for (std::int32_t j = 0; j < base.E.cols(); ++j)
        header += "," + field(base.ECols.labelOrEmpty(static_cast<std::size_t>(j)));
    for (std::int32_t j = 0; j < base.P.cols(); ++j)
        header += "," + field(base.PCols.labelOrEmpty(static_cast<std::size_t>(j)));
    return header + "\r\n";
}

std::string differencesHeader() {
    return "scenario,reference,matrix,location,column,reference_value,scenario_value,difference,"
           "relative_difference\r\n";
}

std::string zonesHeader() {
    return "scenario,reference,matrix,location,reference_value,scenario_value,difference,"
           "relative_difference\r\n";
}

std::uint64_t scenarioBytes(const ModelState& base) {
    return static_cast<std::uint64_t>(matrixBytes(base.layout)) + (1u << 20);
}

// Gives a half-open range for shard 1 to shards; shards must be at least 1. Each slice ends where
// the next begins, so no row is lost or repeated: 10 rows in 3 shards give 0-3, 3-6 and 6-10.
std::pair<std::size_t, std::size_t> shardRange(std::size_t count, int shard, int shards) {
    const auto m = static_cast<std::size_t>(shards), k = static_cast<std::size_t>(shard);
    return {(k - 1) * count / m, k * count / m};
}

// left includes the rows now running, whose time so far is taken off. With a mean of 10 s, 5 left,
// 2 jobs and 6 s already run, (50 - 6) / 2 gives 22 s.
double secondsLeft(double meanSeconds, std::size_t left, int jobs, double runningSeconds) {
    if (left == 0)
        return 0.0;
    // No more rows can run at once than are left, so the last one is not divided among idle jobs.
    const double atOnce = static_cast<double>(
        std::min<std::size_t>(left, static_cast<std::size_t>(std::max(jobs, 1))));
    return std::max(0.0, (meanSeconds * static_cast<double>(left) - runningSeconds) / atOnce);
}

} // namespace ombrive
