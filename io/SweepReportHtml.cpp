#include "io/SweepReportHtml.h"

#include "base/NumberText.h"
#include "base/Utf8Text.h"
#include "io/CsvTable.h"
#include "io/FitReportHtml.h"
#include "io/ReadableFile.h"
#include "io/SafeFileWriter.h"
#include "io/SvgChart.h"
#include "io/TextFileAccess.h"
#include "io/ZoneMapSvg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <map>
#include <string>

namespace ombrive {

namespace {

// Scenarios drawn in each chart: more would not be readable.
constexpr std::size_t chartedScenarios = 6;

const char* const palette[] = {"#2b6cb0", "#dd6b20", "#38a169", "#805ad5", "#d53f8c", "#319795"};

std::string html(const std::string& label) {
    return svgchart::escapeHtml(utf8Label(label));
}

double total(const std::vector<double>& values) {
    double sum = 0.0;
    for (const double v : values)
        sum += v;
    return sum;
}

std::string number(double value) {
    return std::isfinite(value) ? formatFixed(value, 1) : std::string("&ndash;");
}

std::string signedPercent(double change, double base) {
    if (!std::isfinite(change) || base == 0.0)
        return "&ndash;";
    const double share = 100.0 * change / base;
    return (share > 0 ? "+" : "") + formatFixed(share, 2) + "&nbsp;%";
}

bool readNumber(const std::string& text, double& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

// Zones shown as gaining and as losing most, for each scenario shown.
constexpr std::size_t shownZones = 5;

bool isReferenceRow(const SweepFigures& f, const std::string& name) {
    for (const auto& [scenario, reference] : f.referenceOf)
        if (reference == name)
            return true;
    return false;
}

// The totals a scenario is compared with: its reference run's, or the base's.
struct Totals {
    const std::vector<double>* activities;
    const std::vector<double>* residents;
};

Totals referenceTotals(const SweepFigures& f, const SweepRow& row) {
    const auto named = f.referenceOf.find(row.name);
    if (named != f.referenceOf.end() && !named->second.empty())
        for (const SweepRow& r : f.rows)
            if (r.name == named->second && r.status != "failed")
                return {&r.activities, &r.residents};
    return {&f.baseActivities, &f.baseResidents};
}

std::vector<const SweepRow*> ranked(const SweepFigures& f) {
    std::vector<const SweepRow*> rows;
    for (const SweepRow& r : f.rows)
        if (r.status != "failed" && !isReferenceRow(f, r.name))
            rows.push_back(&r);
    std::stable_sort(rows.begin(), rows.end(), [](const SweepRow* a, const SweepRow* b) {
        return scenarioChange(*a) > scenarioChange(*b);
    });
    return rows;
}

std::string card(const std::string& label, const std::string& value) {
    return "<div class=\"card\"><div class=\"label\">" + label + "</div><div class=\"value\">" +
           value + "</div></div>\n";
}

std::string summarySection(const SweepFigures& f) {
    int scenarios = 0, ok = 0, unsettled = 0, failed = 0, references = 0, referencesFailed = 0;
    for (const SweepRow& r : f.rows) {
        if (isReferenceRow(f, r.name)) {
            ++references;
            referencesFailed += r.status == "failed";
            continue;
        }
        ++scenarios;
        (r.status == "ok" ? ok : r.status == "not-settled" ? unsettled : failed) += 1;
    }
    std::string s = "<section><h2>Riepilogo</h2><div class=\"cards\">\n";
    s += card("Scenari", std::to_string(scenarios));
    s += card("Riusciti", std::to_string(ok));
    s += card("Non assestati", std::to_string(unsettled));
    s += card("Falliti", std::to_string(failed));
    s += card("Riferimenti",
              std::to_string(references) +
                  (referencesFailed ? " (" + std::to_string(referencesFailed) + " falliti)"
                                    : std::string()));
    s += card("Attivit&agrave; della base", number(total(f.baseActivities)));
    s += card("Residenti della base", number(total(f.baseResidents)));
    return s + "</div></section>\n";
}

std::string referenceText(const SweepFigures& f, const std::string& name) {
    const auto named = f.referenceOf.find(name);
    return named == f.referenceOf.end() || named->second.empty() ? std::string("base")
                                                                 : html(named->second);
}

std::string rankingSection(const SweepFigures& f, const std::vector<const SweepRow*>& rows) {
    std::string s = "<section><h2>Scenari per variazione</h2><p class=\"note\">Ogni scenario "
                    "&egrave; confrontato con il suo riferimento: la base con gli stessi passi e "
                    "senza le modifiche dello scenario (o la base stessa, con "
                    "<code>--compare-with base</code>). Addetti e residenti spostati: somma dei "
                    "valori assoluti delle variazioni di ogni cella di <code>E</code> e di "
                    "<code>P</code> rispetto al riferimento; &Delta;: variazione del totale "
                    "rispetto al riferimento. Gli scenari sono in ordine della somma degli "
                    "spostati.</p><div class=\"scroll\"><table><tr><th>#</th>"
                    "<th class=\"name\">Scenario</th><th>Riferimento</th><th>Stato</th>"
                    "<th>Pressioni</th><th>Beta</th><th>Addetti spostati</th>"
                    "<th>Residenti spostati</th><th>Attivit&agrave;</th><th>&Delta;</th>"
                    "<th>Residenti</th><th>&Delta;</th></tr>\n";
    int rank = 0;
    for (const SweepRow* r : rows) {
        const Totals reference = referenceTotals(f, *r);
        const double baseE = total(*reference.activities), baseP = total(*reference.residents);
        const double e = total(r->activities), p = total(r->residents);
        s += "<tr><td>" + std::to_string(++rank) + "</td><td class=\"name\">" + html(r->name) +
             "</td><td>" + referenceText(f, r->name) + "</td><td>" + html(r->status) + "</td><td>" +
             std::to_string(r->presses) + "</td><td>" + html(r->beta) + "</td><td>" +
             number(r->movedActivities) + "</td><td>" + number(r->movedResidents) + "</td><td>" +
             number(e) + "</td><td>" + signedPercent(e - baseE, baseE) + "</td><td>" + number(p) +
             "</td><td>" + signedPercent(p - baseP, baseP) + "</td></tr>\n";
    }
    for (const SweepRow& r : f.rows)
        if (r.status == "failed")
            s += "<tr><td></td><td class=\"name\">" + html(r.name) + "</td><td>" +
                 referenceText(f, r.name) + "</td><td class=\"poor\">failed</td><td>" +
                 std::to_string(r.presses) + "</td><td colspan=\"7\"></td></tr>\n";
    return s + "</table></div></section>\n";
}

std::string groupChart(const SweepFigures& f, const std::string& title,
                       const std::vector<std::string>& labels,
                       const std::vector<const SweepRow*>& rows,
                       std::vector<double> SweepRow::*values) {
    std::vector<std::string> categories;
    for (const std::string& l : labels)
        categories.push_back(utf8Label(l));
    std::vector<svgchart::Series> series;
    for (std::size_t n = 0; n < rows.size() && n < chartedScenarios; ++n) {
        svgchart::Series one{utf8Label(rows[n]->name), palette[n], {}};
        const std::vector<double>& v = rows[n]->*values;
        const Totals reference = referenceTotals(f, *rows[n]);
        const std::vector<double>& base =
            values == &SweepRow::activities ? *reference.activities : *reference.residents;
        for (std::size_t k = 0; k < v.size() && k < base.size(); ++k)
            one.points.emplace_back(static_cast<double>(k), v[k] - base[k]);
        series.push_back(std::move(one));
    }
    svgchart::Frame frame{title, "", "variazione dal riferimento", 1100, 380};
    return svgchart::groupedBars(frame, categories, series);
}

std::string chartSection(const SweepFigures& f, const std::vector<const SweepRow*>& rows) {
    if (rows.empty())
        return "";
    std::string s = "<section><h2>Variazioni per gruppo</h2><p class=\"note\">Gli scenari che "
                    "cambiano di pi&ugrave; (al massimo " +
                    std::to_string(chartedScenarios) +
                    "): variazione del totale di ogni settore e di ogni categoria.</p>\n";
    s += "<h3>Attivit&agrave; per settore</h3><div class=\"charts\">" +
         groupChart(f, "Attività E per settore", f.sectors, rows, &SweepRow::activities) +
         "</div>\n";
    s += "<h3>Residenti per categoria</h3><div class=\"charts\">" +
         groupChart(f, "Residenti P per categoria", f.categories, rows, &SweepRow::residents) +
         "</div>\n";
    return s + "</section>\n";
}

std::string percentOf(double relative) {
    return std::isfinite(relative)
               ? (relative > 0 ? "+" : "") + formatFixed(100.0 * relative, 2) + "&nbsp;%"
               : std::string("&ndash;");
}

// The cells of one column of the zones table: the n-th location that gains
// (or loses) most, or nothing.
std::string zoneCells(const std::vector<ZoneChange>& byChange, std::size_t n, bool gains) {
    if (n >= byChange.size())
        return "<td></td><td></td>";
    const ZoneChange& z = gains ? byChange[n] : byChange[byChange.size() - 1 - n];
    if (gains ? z.difference <= 0 : z.difference >= 0)
        return "<td></td><td></td>";
    return "<td class=\"name\">" + html(z.location) + "</td><td>" + (z.difference > 0 ? "+" : "") +
           formatFixed(z.difference, 1) + " (" + percentOf(z.relative) + ")</td>";
}

std::vector<ZoneChange> byChange(std::vector<ZoneChange> zones) {
    std::stable_sort(zones.begin(), zones.end(), [](const ZoneChange& a, const ZoneChange& b) {
        return a.difference > b.difference;
    });
    return zones;
}

// A location's change among changes; 0 for one that did not change.
std::vector<double> changeBy(const std::vector<std::string>& labels,
                             const std::vector<ZoneChange>& changes) {
    std::map<std::string, double> byName;
    for (const ZoneChange& z : changes)
        byName[utf8Label(z.location)] = z.difference;
    std::vector<double> values;
    for (const std::string& label : labels) {
        const auto found = byName.find(label);
        values.push_back(found == byName.end() ? 0.0 : found->second);
    }
    return values;
}

std::string changeMap(const SweepFigures& f, const std::string& title,
                      const std::vector<ZoneChange>& changes, bool withUnits) {
    zonemap::MapContent content;
    content.title = title;
    content.zoneLabels = f.zoneLabels;
    content.unitLabels = f.unitLabels;
    content.scheme = zonemap::Scheme::diverging;
    content.width = 520;
    content.height = 400;
    content.zoneValues = changeBy(f.zoneLabels, changes);
    if (withUnits)
        content.unitValues = changeBy(f.unitLabels, changes);
    return zonemap::zoneMapSvg(*f.geometry, content);
}

std::string changeMaps(const SweepFigures& f, const SweepRow& row) {
    if (!f.geometry)
        return "";
    return "<div class=\"charts\">" +
           changeMap(f, "Addetti: " + utf8Label(row.name) + " − riferimento", row.activityZones,
                     true) +
           changeMap(f, "Residenti: " + utf8Label(row.name) + " − riferimento", row.residentZones,
                     false) +
           "</div>\n";
}

std::string zonesSection(const SweepFigures& f, const std::vector<const SweepRow*>& rows) {
    if (rows.empty())
        return "";
    std::string s = "<section><h2>Dove cambia</h2><p class=\"note\">Per gli scenari che "
                    "cambiano di pi&ugrave; (al massimo " +
                    std::to_string(chartedScenarios) + "), i " + std::to_string(shownZones) +
                    " luoghi il cui totale di <code>E</code> (addetti) e di <code>P</code> "
                    "(residenti) cresce e cala di pi&ugrave; rispetto al riferimento, con la "
                    "variazione relativa" +
                    std::string(f.geometry ? ", e le mappe della variazione per zona (in blu ciò "
                                             "che cresce, in rosso ciò che cala)."
                                           : "; senza una geometria delle zone (zone.gpkg, "
                                             "zone.geojson o zone.shp nella cartella dell'area "
                                             "di studio) nessuna mappa.") +
                    "</p>\n";
    for (std::size_t n = 0; n < rows.size() && n < chartedScenarios; ++n) {
        const std::vector<ZoneChange> e = byChange(rows[n]->activityZones),
                                      p = byChange(rows[n]->residentZones);
        s += "<h3>" + html(rows[n]->name) + "</h3>";
        if (e.empty() && p.empty()) {
            s += "<p class=\"note\">Nessun luogo cambia.</p>\n";
            continue;
        }
        s += "<div class=\"scroll\"><table><tr><th>#</th><th class=\"name\">Addetti: "
             "crescono</th><th>&Delta;</th><th class=\"name\">Addetti: calano</th>"
             "<th>&Delta;</th><th class=\"name\">Residenti: crescono</th><th>&Delta;</th>"
             "<th class=\"name\">Residenti: calano</th><th>&Delta;</th></tr>\n";
        for (std::size_t k = 0; k < shownZones; ++k)
            s += "<tr><td>" + std::to_string(k + 1) + "</td>" + zoneCells(e, k, true) +
                 zoneCells(e, k, false) + zoneCells(p, k, true) + zoneCells(p, k, false) +
                 "</tr>\n";
        s += "</table></div>\n" + changeMaps(f, *rows[n]);
    }
    return s + "</section>\n";
}

} // namespace

SummaryRead parseSweepSummary(const std::string& text, std::size_t sectors,
                              std::size_t categories) {
    SummaryRead read;
    const CsvParseOutcome parsed = parseCsv(text);
    const std::size_t columns = 6 + sectors + categories;
    for (std::size_t n = 1; n < parsed.records.size(); ++n) {
        const std::vector<std::string>& f = parsed.records[n].fields;
        SweepRow row;
        if (f.size() != columns) {
            ++read.unreadable;
            continue;
        }
        row.name = f[0];
        row.status = f[1];
        row.presses = std::atoi(f[2].c_str());
        row.beta = f[3];
        bool whole = row.status == "failed";
        for (std::size_t k = 0; !whole && k < sectors + categories; ++k) {
            double v = 0.0;
            if (!readNumber(f[6 + k], v))
                break;
            (k < sectors ? row.activities : row.residents).push_back(v);
            whole = k + 1 == sectors + categories;
        }
        if (!whole) {
            ++read.unreadable;
            continue;
        }
        read.rows.push_back(std::move(row));
    }
    return read;
}

double scenarioChange(const SweepRow& row) {
    return row.movedActivities + row.movedResidents;
}

void addMovedAmounts(SweepFigures& f, std::istream& differences) {
    std::map<std::string, SweepRow*> rows;
    for (SweepRow& r : f.rows)
        rows[r.name] = &r;
    std::string line;
    std::getline(differences, line); // the header
    while (std::getline(differences, line)) {
        const CsvParseOutcome parsed = parseCsv(line + "\n");
        if (parsed.records.size() != 1 || parsed.records[0].fields.size() != 9)
            continue;
        const std::vector<std::string>& fields = parsed.records[0].fields;
        const auto row = rows.find(fields[0]);
        double change = 0.0;
        if (row == rows.end() || !readNumber(fields[7], change))
            continue;
        (fields[2] == "E" ? row->second->movedActivities : row->second->movedResidents) +=
            std::fabs(change);
    }
}

void addZoneChanges(SweepFigures& f, std::istream& zones) {
    std::map<std::string, SweepRow*> rows;
    for (SweepRow& r : f.rows)
        rows[r.name] = &r;
    std::string line;
    std::getline(zones, line); // the header
    while (std::getline(zones, line)) {
        const CsvParseOutcome parsed = parseCsv(line + "\n");
        if (parsed.records.size() != 1 || parsed.records[0].fields.size() != 8)
            continue;
        const std::vector<std::string>& fields = parsed.records[0].fields;
        const auto row = rows.find(fields[0]);
        ZoneChange change{fields[3], 0.0, std::nan("")};
        if (row == rows.end() || !readNumber(fields[6], change.difference))
            continue;
        if (!readNumber(fields[7], change.relative))
            change.relative = std::nan("");
        (fields[2] == "E" ? row->second->activityZones : row->second->residentZones)
            .push_back(std::move(change));
    }
}

std::string sweepReportHtml(const SweepFigures& f) {
    const std::vector<const SweepRow*> rows = ranked(f);
    std::string page = "<!DOCTYPE html>\n<html lang=\"it\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>Ombrive' &ndash; confronto degli scenari</title>\n<style>" +
                       std::string(reportStyleSheet()) +
                       "</style>\n</head>\n<body>\n<header><h1>Ombrive' &ndash; confronto degli "
                       "scenari</h1><p>Base: " +
                       html(f.baseFile) + "</p></header>\n<main>\n";
    page += summarySection(f);
    page += rankingSection(f, rows);
    page += chartSection(f, rows);
    page += zonesSection(f, rows);
    page += "</main>\n<footer>Scritto da ombrive-batch sweep. Grafici disegnati nella pagina "
            "stessa; nulla viene caricato dalla rete.</footer>\n</body>\n</html>\n";
    return page;
}

IoResult writeSweepReport(const std::filesystem::path& summary,
                          const std::filesystem::path& differences,
                          const std::filesystem::path& zones, SweepFigures figures,
                          const std::filesystem::path& target) {
    std::string text;
    if (IoResult read = readWholeFile(summary.string(), text); !read)
        return read;
    figures.rows = parseSweepSummary(text, figures.sectors.size(), figures.categories.size()).rows;
    ReadableFile changes(differences.string());
    if (!changes.opened())
        return openFailure(differences.string(), changes);
    addMovedAmounts(figures, changes.stream());
    if (changes.readError())
        return readFailure(differences.string(), changes, false);
    ReadableFile byZone(zones.string());
    if (!byZone.opened())
        return openFailure(zones.string(), byZone);
    addZoneChanges(figures, byZone.stream());
    if (byZone.readError())
        return readFailure(zones.string(), byZone, false);
    SafeFileWriter writer(target);
    if (!writer.opened())
        return writer.openError();
    writer.stream() << sweepReportHtml(figures);
    return writer.commit();
}

} // namespace ombrive
