/*
 * Turns the computed fit figures and the run's press history into text: one indented JSON object,
 * and a short Italian phrase that the object also carries. Small builders each return one array or
 * object from one part of the diagnostics, and fitReportJson puts them together. The ordered JSON
 * type keeps keys in the order they are inserted, so the order of the statements is the order in
 * the output. The builders share no state, and a missing figure becomes null while its key stays.
 */
#include "io/FitReportJson.h"

#include "base/Utf8Text.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ombrive {

namespace {

using Json = nlohmann::ordered_json;

// JSON has no NaN or infinity, so a figure that is not finite becomes null here, already in the
// tree and not only when it is written out.
Json number(double value) {
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// Null has two causes here: no value stored, or a stored value that is not finite. A present float
// is widened to double, so 0.1f is written as 0.10000000149011612.
Json optionalNumber(const std::optional<float>& value) {
    return value ? number(*value) : Json(nullptr);
}

Json pairsJson(const std::vector<FlowPair>& pairs) {
    // Starting from an explicit array makes an empty input come out as []; a default Json would
    // come out as null.
    Json list = Json::array();
    for (const FlowPair& p : pairs)
        list.push_back({{"origin", p.origin},
                        {"destination", p.destination},
                        {"observed", number(p.observed)},
                        {"modelled", number(p.modelled)}});
    return list;
}

// Serves both "flows" and "commuting", so a key added or renamed here changes in both.
Json flowsJson(const FlowFit& f) {
    Json bands = Json::array();
    for (const CostBand& b : f.costBands)
        bands.push_back({{"from", number(b.from)},
                         {"to", number(b.to)},
                         {"observed_share", number(b.observedShare)},
                         {"modelled_share", number(b.modelledShare)}});
    // The braces become an object only because every entry is a pair that starts with a string;
    // one entry of another shape would turn the whole into an array.
    return {{"pairs", f.pairs},
            {"observed_pairs", f.observedPairs},
            {"observed_total", number(f.observedTotal)},
            {"modelled_total", number(f.modelledTotal)},
            {"observed_cost", number(f.observedCost)},
            {"modelled_cost", number(f.modelledCost)},
            {"observed_mean_cost", number(f.observedMeanCost)},
            {"modelled_mean_cost", number(f.modelledMeanCost)},
            {"srmse", number(f.srmse)},
            {"r2", number(f.r2)},
            {"r2_correlation", number(f.correlation2)},
            {"sorensen", number(f.sorensen)},
            {"common_part", number(f.commonPart)},
            {"cost_bands", bands},
            {"largest_residuals", pairsJson(f.largestResiduals)}};
}

// Names go through utf8Label because dump() throws on text that is not valid UTF-8. A negative
// maxGapRow means there is no largest gap to locate, which gives a null location; row 0 is a real
// one.
Json columnsJson(const std::vector<ColumnFit>& columns) {
    Json list = Json::array();
    for (const ColumnFit& c : columns)
        list.push_back({{"name", utf8Label(c.name)},
                        {"column", c.column},
                        {"cells", c.cells},
                        {"observed_total", number(c.observedTotal)},
                        {"modelled_total", number(c.modelledTotal)},
                        {"srmse", number(c.srmse)},
                        {"r2", number(c.r2)},
                        {"r2_correlation", number(c.correlation2)},
                        {"max_gap", number(c.maxGap)},
                        {"max_gap_location",
                         c.maxGapRow < 0 ? Json(nullptr) : Json(utf8Label(c.maxGapLocation))}});
    return list;
}

Json zonesJson(const std::vector<ZoneFit>& zones) {
    Json list = Json::array();
    for (const ZoneFit& z : zones)
        list.push_back({{"name", utf8Label(z.name)},
                        {"observed_E", number(z.observedE)},
                        {"modelled_E", number(z.modelledE)},
                        {"observed_P", number(z.observedP)},
                        {"modelled_P", number(z.modelledP)}});
    return list;
}

// Step names come from pressStepName, as in stateStepsText, so the list and the phrase name a step
// alike.
Json historyJson(const std::vector<PressRecord>& history) {
    Json list = Json::array();
    for (const PressRecord& r : history)
        list.push_back({{"step", pressStepName(r.kind)},
                        {"press", r.press},
                        {"beta", number(r.beta)},
                        {"cTot", optionalNumber(r.cTot)},
                        {"cTotCal", optionalNumber(r.cTotCal)},
                        {"change", number(r.change)}});
    return list;
}

} // namespace

const char* programVersion() {
    return OMBRIVE_VERSION;
}

// Merges each run of records of one kind with rising press numbers into one entry, which shows the
// run's last number. Three fitBeta records 1, 2, 3 and then simulate 1, 2 give "calibrato e
// simulato" and two entries, with "3 valutazioni" and "2 pressioni".
std::string stateStepsText(const std::vector<PressRecord>& history) {
    if (history.empty())
        return "come caricato";
    std::string steps;
    bool calibrated = false, simulated = false;
    for (std::size_t n = 0; n < history.size(); ++n) {
        const PressRecord& r = history[n];
        (r.kind == PressKind::simulate ? simulated : calibrated) = true;
        // A press number that does not rise means the count began again: 1, 2, 3, 1, 2 of one kind
        // gives two entries, 3 and 2. The test for the end comes first, as it keeps history[n + 1]
        // within bounds.
        const bool last = n + 1 == history.size() || history[n + 1].kind != r.kind ||
                          history[n + 1].press <= r.press;
        if (!last)
            continue;
        const bool evaluations = r.kind == PressKind::fitBeta;
        steps += (steps.empty() ? "" : ", ") + std::string(pressStepName(r.kind)) + " (" +
                 std::to_string(r.press) + " " +
                 (evaluations ? (r.press == 1 ? "valutazione" : "valutazioni")
                              : (r.press == 1 ? "pressione" : "pressioni")) +
                 ")";
    }
    // The history is not empty here, so at least one flag is set and the final branch can only
    // mean simulated.
    const char* kind = calibrated && simulated ? "calibrato e simulato"
                       : calibrated            ? "calibrato"
                                               : "simulato";
    return std::string(kind) + " in questa esecuzione: " + steps;
}

std::string fitReportJson(const FitDiagnostics& d, const ReportSource& source) {
    // Starts as null and becomes an object at the first assignment by key.
    Json report;
    report["version"] = programVersion();
    // The figures only: each front end names the files as it was given
    // them (observed.base below), and the page's header names them.
    report["state"] = {{"steps", stateStepsText(d.history)}};
    report["cost_unit"] =
        source.costUnit.empty() ? Json(nullptr) : Json(utf8Label(source.costUnit));
    report["beta"] = number(d.beta);
    report["cTot"] = number(d.cTot);
    report["cTotCal"] = number(d.cTotCal);
    report["cTot_accurate"] = number(d.cTotAccurate);
    report["cTotCal_accurate"] = number(d.cTotCalAccurate);
    report["float_totals_lost"] = d.floatTotalsLost;
    report["flows"] = flowsJson(d.flows);
    report["commuting"] = flowsJson(d.commuting);
    report["zones"] = zonesJson(d.zones);
    Json unread = Json::array();
    for (const UnreadCell& c : d.unreadCoefficients.first)
        unread.push_back({{"row", utf8Label(c.rowName)},
                          {"column", utf8Label(c.columnName)},
                          {"gamma", number(c.gamma)},
                          {"c", number(c.c)}});
    // The count comes from its own field, so readers should not take the length of "first" for the
    // total.
    report["unread_coefficients"] = {{"count", d.unreadCoefficients.count}, {"first", unread}};
    report["activities"] = columnsJson(d.activities);
    report["residents"] = columnsJson(d.residents);
    report["history"] = historyJson(d.history);
    report["observed"] = {{"base", source.observedBase.empty()
                                       ? Json(nullptr)
                                       : Json(utf8Label(source.observedBase))},
                          {"replaced", d.observedReplaced}};
    return report.dump(2) + "\n";
}

} // namespace ombrive
