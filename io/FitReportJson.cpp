#include "io/FitReportJson.h"

#include "base/Utf8Text.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ombrive {

namespace {

using Json = nlohmann::ordered_json;

Json number(double value) {
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

Json optionalNumber(const std::optional<float>& value) {
    return value ? number(*value) : Json(nullptr);
}

Json flowsJson(const FlowFit& f) {
    Json bands = Json::array();
    for (const CostBand& b : f.costBands)
        bands.push_back({{"from", number(b.from)},
                         {"to", number(b.to)},
                         {"observed_share", number(b.observedShare)},
                         {"modelled_share", number(b.modelledShare)}});
    return {{"pairs", f.pairs},
            {"observed_total", number(f.observedTotal)},
            {"modelled_total", number(f.modelledTotal)},
            {"observed_mean_cost", number(f.observedMeanCost)},
            {"modelled_mean_cost", number(f.modelledMeanCost)},
            {"srmse", number(f.srmse)},
            {"r2", number(f.r2)},
            {"sorensen", number(f.sorensen)},
            {"cost_bands", bands}};
}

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
                        {"max_gap", number(c.maxGap)},
                        {"max_gap_location",
                         c.maxGapRow < 0 ? Json(nullptr) : Json(utf8Label(c.maxGapLocation))}});
    return list;
}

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

std::string fitReportJson(const FitDiagnostics& d, const ReportSource& source) {
    Json report;
    report["beta"] = number(d.beta);
    report["cTot"] = number(d.cTot);
    report["cTotCal"] = number(d.cTotCal);
    report["flows"] = flowsJson(d.flows);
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
