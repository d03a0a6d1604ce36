/*
 * Builds the report's section of maps as HTML with inline SVG: activities, residents, the largest
 * flows, then collapsible blocks by column and for the weights. reportMapsFor finds and reads the
 * geometry, fills a ReportMapInput and passes it to fitReportMapSection, which sums the fitted
 * cells by location and lets MapWriter draw each map. Values by location are vectors with the
 * zones first and the point units after them, and NaN marks a location without a value.
 */
#include "io/FitReportMaps.h"

#include "base/Utf8Text.h"
#include "io/SvgChart.h"
#include "io/ZoneMapSvg.h"

#include <cmath>
#include <limits>

namespace ombrive {

namespace {

using svgchart::escapeHtml;

// NaN and not 0, because 0 is a possible value; it also carries through the subtraction in
// difference().
const double none = std::numeric_limits<double>::quiet_NaN();

struct PlaceValues {
    std::vector<double> observed, modelled;
};

// Per location: the sum over the columns where the model computes them;
// NaN where none does.
PlaceValues sumOver(const std::vector<ColumnFit>& columns, std::size_t places) {
    // Both vectors start as NaN throughout, so a location that no column covers stays without a
    // value instead of showing 0.
    PlaceValues v{std::vector<double>(places, none), std::vector<double>(places, none)};
    for (const ColumnFit& c : columns)
        for (const CellFit& p : c.points) {
            // A negative row turns into a very large unsigned number, so the one comparison below
            // skips rows under 0 as well as rows past the end.
            const auto row = static_cast<std::size_t>(p.row);
            if (row >= places)
                continue;
            // The first value at a location has to replace the NaN, since NaN plus anything stays
            // NaN. Cells of 3 and 4 on one row go from NaN to 3 and then 7.
            v.observed[row] = (std::isnan(v.observed[row]) ? 0.0 : v.observed[row]) + p.observed;
            v.modelled[row] = (std::isnan(v.modelled[row]) ? 0.0 : v.modelled[row]) + p.modelled;
        }
    return v;
}

// Positive where the model exceeds the observed: 12 modelled against 10 observed gives 2. NaN on
// either side gives NaN.
std::vector<double> difference(const PlaceValues& v) {
    std::vector<double> d(v.observed.size(), none);
    for (std::size_t n = 0; n < d.size(); ++n)
        d[n] = v.modelled[n] - v.observed[n];
    return d;
}

// Draws single maps and groups of them from one input. The geometry pointer is dereferenced
// without a check, so it must not be null; fitReportMapSection returns before making a writer when
// it is.
class MapWriter {
  public:
    explicit MapWriter(const ReportMapInput& in) : input(in) {}

    std::string map(const std::string& title, const std::vector<double>& byLocation,
                    zonemap::Scheme scheme) const {
        zonemap::MapContent content;
        content.title = title;
        content.zoneLabels = input.labels.zones;
        content.unitLabels = input.labels.units;
        content.scheme = scheme;
        content.width = 520;
        content.height = 400;
        // Splits the vector at the number of zones: with 3 zones and 2 units, values 0 to 2 go to
        // the zones and 3 to 4 to the units.
        const std::size_t nZones = input.labels.zones.size();
        for (std::size_t n = 0; n < byLocation.size(); ++n)
            (n < nZones ? content.zoneValues : content.unitValues).push_back(byLocation[n]);
        // When values exist for only some of the units, the rest are filled with NaN so that
        // values and labels match in number. A vector that covers just the zones leaves the unit
        // values empty.
        if (content.unitValues.size() < input.labels.units.size() && !content.unitValues.empty())
            content.unitValues.resize(input.labels.units.size(), none);
        return zonemap::zoneMapSvg(*input.geometry, content);
    }

    // Observed, modelled and residual side by side.
    std::string triple(const std::string& what, const PlaceValues& v) const {
        return "<div class=\"charts\">" +
               map(what + " osservato", v.observed, zonemap::Scheme::sequential) +
               map(what + " modellato", v.modelled, zonemap::Scheme::sequential) +
               map(what + ": modellato − osservato", difference(v), zonemap::Scheme::diverging) +
               "</div>\n";
    }

    std::string flows(const FlowFit& f) const {
        zonemap::FlowSet observed{"flussi osservati Fij", "#1f3a93", false, {}};
        zonemap::FlowSet modelled{"flussi modellati FijCal", "#d35400", true, {}};
        std::vector<zonemap::Flow> o, m;
        for (const FlowPair& p : f.largestPairs) {
            const auto from = static_cast<std::size_t>(p.origin);
            const auto to = static_cast<std::size_t>(p.destination);
            // A flow that stays within one location has no line to draw.
            if (from == to)
                continue;
            o.push_back({from, to, p.observed});
            m.push_back({from, to, p.modelled});
        }
        // Takes its list by value and sorts each set on its own, so the observed and the modelled
        // lines may join different pairs. Both sets are picked from largestPairs only.
        auto largest = [](std::vector<zonemap::Flow> flows) {
            std::sort(flows.begin(), flows.end(),
                      [](const auto& a, const auto& b) { return a.value > b.value; });
            // Without this test, resize would lengthen a short list with made-up flows of
            // value-initialised members.
            if (flows.size() > reportFlowLines)
                flows.resize(reportFlowLines);
            return flows;
        };
        observed.flows = largest(o);
        modelled.flows = largest(m);
        zonemap::MapContent content;
        content.title = "I " + std::to_string(reportFlowLines) +
                        " flussi maggiori fra luoghi diversi, osservati e modellati";
        content.zoneLabels = input.labels.zones;
        content.unitLabels = input.labels.units;
        content.flowSets = {observed, modelled};
        content.width = 640;
        content.height = 480;
        return zonemap::zoneMapSvg(*input.geometry, content);
    }

    // Held by reference: the input must outlive the writer.
    const ReportMapInput& input;
};

} // namespace

// Gives one entry for each column of W, with its values in row order; MapWriter::map reads that
// order as zones first, then units.
std::vector<std::pair<std::string, std::vector<double>>> reportWeights(const ModelState& state) {
    std::vector<std::pair<std::string, std::vector<double>>> weights;
    for (int k = 0; k < state.W.cols(); ++k) {
        std::vector<double> values;
        for (int i = 0; i < state.W.rows(); ++i)
            values.push_back(state.W.element(i, k, 0));
        weights.emplace_back(utf8Label(state.WCols.labelOrEmpty(static_cast<std::size_t>(k))),
                             std::move(values));
    }
    return weights;
}

// An empty string means a report without maps. How a failed reading ends depends on who chose the
// file: one named by the caller returns the error, while one found in the folder only adds a
// warning, so the report is still made.
Expected<std::string, FileError>
reportMapsFor(const ModelState& state, const FitDiagnostics& figures, const std::string& file,
              const std::string& zoneField, const std::filesystem::path& folder,
              std::vector<std::string>& warnings) {
    // With no file named and none found in the folder, maps are left out without a warning.
    if (file.empty() && !findZoneGeometryFile(folder))
        return std::string();
    auto read = studyAreaGeometry(state, file, zoneField, folder.string());
    if (!read) {
        if (!file.empty())
            return Unexpected(read.error());
        warnings.push_back("il rapporto è senza mappe: " + describe(read.error()));
        return std::string();
    }
    warnings.insert(warnings.end(), read->warnings.begin(), read->warnings.end());
    // The input points into the geometry held by "read", so the section has to be rendered before
    // this function returns; keeping the input for longer would leave a dangling pointer.
    const ZoneGeometry& g = read->geometry;
    ReportMapInput input;
    input.geometry = &g;
    input.labels = placeLabels(state);
    // Kept as plain text, because fitReportMapSection escapes it; escaping here too would show the
    // entities to the reader.
    input.geometryNote = "Geometria: " + g.sourceFile + " (zone per l'attributo \"" + g.zoneField +
                         "\"" + (g.crsName.empty() ? std::string() : "; piano: " + g.crsName) +
                         ").";
    input.weights = reportWeights(state);
    return fitReportMapSection(figures, input);
}

std::string fitReportMapSection(const FitDiagnostics& d, const ReportMapInput& input) {
    if (input.geometry == nullptr)
        return {};
    const MapWriter w(input);
    // Sizes every sum below to the zones plus the units, so each vector splits correctly in
    // MapWriter::map.
    const std::size_t places = input.labels.zones.size() + input.labels.units.size();
    std::string html = "<section id=\"mappe\">\n<h2>Mappe</h2>\n<p>" +
                       escapeHtml(input.geometryNote) +
                       " Le classi dei valori sono quantili; quelle degli scarti (modellato − "
                       "osservato) sono simmetriche intorno a 0. Le zone tratteggiate non hanno "
                       "valore; le unità puntuali sono quadrati. Passando sopra una zona se ne "
                       "leggono nome e valore.</p>\n";
    html +=
        "<h3>Attività E, totale dei settori</h3>\n" + w.triple("E", sumOver(d.activities, places));
    html += "<h3>Residenti P, totale delle categorie di occupati</h3>\n" +
            w.triple("P", sumOver(d.residents, places));
    html += "<h3>Flussi</h3>\n<div class=\"charts\">" + w.flows(d.flows) + "</div>\n";
    html += "<details><summary>Attività per settore</summary>\n";
    // Passing a list of one column reuses the summing code to spread that column's cells over the
    // locations, with NaN where it has none.
    for (const ColumnFit& c : d.activities)
        html += "<h4>" + escapeHtml(utf8Label(c.name)) + "</h4>\n" +
                w.triple("E " + utf8Label(c.name), sumOver({c}, places));
    html += "</details>\n<details><summary>Residenti per categoria</summary>\n";
    for (const ColumnFit& c : d.residents)
        html += "<h4>" + escapeHtml(utf8Label(c.name)) + "</h4>\n" +
                w.triple("P " + utf8Label(c.name), sumOver({c}, places));
    html += "</details>\n<details><summary>Pesi W per settore e categoria</summary>\n"
            "<div class=\"charts\">";
    // Weights have no observed counterpart, so each gets a single map and not a triple.
    for (const auto& [name, values] : input.weights)
        html += w.map("W " + name, values, zonemap::Scheme::sequential);
    html += "</div>\n</details>\n</section>\n";
    return html;
}

} // namespace ombrive
