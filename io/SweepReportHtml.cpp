/*
 * Turns the two tables of a sweep into one comparison page. The summary table gives a row per
 * scenario with its totals; the table of differences then adds the moved amounts to the row of the
 * same name, so the summary must be parsed first. Rows that did not fail are ranked by the sum of
 * those amounts, and that one order serves both the ranking table and the choice of scenarios to
 * chart. Names and labels are escaped once: by html for the page's own text, by the chart
 * functions inside the drawings.
 */
#include "io/SweepReportHtml.h"

#include "base/NumberText.h"
#include "base/Utf8Text.h"
#include "io/CsvTable.h"
#include "io/FitReportHtml.h"
#include "io/ReadableFile.h"
#include "io/SafeFileWriter.h"
#include "io/SvgChart.h"
#include "io/TextFileAccess.h"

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

// Indexed by a scenario's place in the ranking without a check, so raising chartedScenarios needs
// as many colours here.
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

// A figure can be NaN or infinite, since strtod accepts such words; those show as a dash.
std::string number(double value) {
    return std::isfinite(value) ? formatFixed(value, 1) : std::string("&ndash;");
}

// change is an amount, not a ratio: 5 on a base of 200 is a share of 2.5 and gets a plus sign. A
// base of 0 has no percentage and gives a dash.
std::string signedPercent(double change, double base) {
    if (!std::isfinite(change) || base == 0.0)
        return "&ndash;";
    const double share = 100.0 * change / base;
    return (share > 0 ? "+" : "") + formatFixed(share, 2) + "&nbsp;%";
}

bool readNumber(const std::string& text, double& value) {
    // Tested apart because strtod consumes nothing of an empty text, so the check below, which
    // refuses a field like 12x, would accept it.
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

// The pointers lead into f.rows and hold only while that vector is unchanged. The stable sort
// leaves scenarios with equal change in the order of the summary table.
std::vector<const SweepRow*> ranked(const SweepFigures& f) {
    std::vector<const SweepRow*> rows;
    for (const SweepRow& r : f.rows)
        if (r.status != "failed")
            rows.push_back(&r);
    std::stable_sort(rows.begin(), rows.end(), [](const SweepRow* a, const SweepRow* b) {
        return scenarioChange(*a) > scenarioChange(*b);
    });
    return rows;
}

// Neither argument is escaped here, so callers pass text that is already HTML.
std::string card(const std::string& label, const std::string& value) {
    return "<div class=\"card\"><div class=\"label\">" + label + "</div><div class=\"value\">" +
           value + "</div></div>\n";
}

std::string summarySection(const SweepFigures& f) {
    int ok = 0, unsettled = 0, failed = 0;
    // The nested choice yields the counter itself, which is then raised. A status other than ok
    // and not-settled counts as failed.
    for (const SweepRow& r : f.rows)
        (r.status == "ok" ? ok : r.status == "not-settled" ? unsettled : failed) += 1;
    std::string s = "<section><h2>Riepilogo</h2><div class=\"cards\">\n";
    s += card("Scenari", std::to_string(f.rows.size()));
    s += card("Riusciti", std::to_string(ok));
    s += card("Non assestati", std::to_string(unsettled));
    s += card("Falliti", std::to_string(failed));
    s += card("Attivit&agrave; della base", number(total(f.baseActivities)));
    s += card("Residenti della base", number(total(f.baseResidents)));
    return s + "</div></section>\n";
}

std::string rankingSection(const SweepFigures& f, const std::vector<const SweepRow*>& rows) {
    const double baseE = total(f.baseActivities), baseP = total(f.baseResidents);
    std::string s = "<section><h2>Scenari per variazione</h2><p class=\"note\">Addetti e "
                    "residenti spostati: somma dei valori assoluti delle variazioni di ogni cella "
                    "di <code>E</code> e di <code>P</code> rispetto alla base; gli scenari sono "
                    "in ordine della loro somma.</p><div class=\"scroll\"><table><tr><th>#</th>"
                    "<th class=\"name\">Scenario</th><th>Stato</th><th>Pressioni</th>"
                    "<th>Beta</th><th>Addetti spostati</th><th>Residenti spostati</th>"
                    "<th>Attivit&agrave;</th><th>&Delta;</th><th>Residenti</th><th>&Delta;</th>"
                    "</tr>\n";
    int rank = 0;
    for (const SweepRow* r : rows) {
        // Moved amounts and the change of a total differ: two cells that change by -10 and +10
        // count as 20 moved but leave the total as it was.
        const double e = total(r->activities), p = total(r->residents);
        s += "<tr><td>" + std::to_string(++rank) + "</td><td class=\"name\">" + html(r->name) +
             "</td><td>" + html(r->status) + "</td><td>" + std::to_string(r->presses) +
             "</td><td>" + html(r->beta) + "</td><td>" + number(r->movedActivities) + "</td><td>" +
             number(r->movedResidents) + "</td><td>" + number(e) + "</td><td>" +
             signedPercent(e - baseE, baseE) + "</td><td>" + number(p) + "</td><td>" +
             signedPercent(p - baseP, baseP) + "</td></tr>\n";
    }
    // Failed scenarios follow without a rank, in the order of the summary table. Their 4 cells and
    // the span of 7 match the 11 headings.
    for (const SweepRow& r : f.rows)
        if (r.status == "failed")
            s += "<tr><td></td><td class=\"name\">" + html(r.name) +
                 "</td><td class=\"poor\">failed</td><td>" + std::to_string(r.presses) +
                 "</td><td colspan=\"7\"></td></tr>\n";
    return s + "</table></div></section>\n";
}

// values picks which figures of a row are drawn, so one function serves both charts. rows must
// already be ranked, because only the first chartedScenarios are taken.
std::string groupChart(const std::string& title, const std::vector<std::string>& labels,
                       const std::vector<double>& base, const std::vector<const SweepRow*>& rows,
                       std::vector<double> SweepRow::*values) {
    std::vector<std::string> categories;
    // Labels go in unescaped, since the chart escapes them; html here would make entities show as
    // text.
    for (const std::string& l : labels)
        categories.push_back(utf8Label(l));
    std::vector<svgchart::Series> series;
    for (std::size_t n = 0; n < rows.size() && n < chartedScenarios; ++n) {
        svgchart::Series one{utf8Label(rows[n]->name), palette[n], {}};
        const std::vector<double>& v = rows[n]->*values;
        // Each bar is the difference from the base: 47 against 50 gives -3. Stopping at the
        // shorter vector keeps both indexes in range.
        for (std::size_t k = 0; k < v.size() && k < base.size(); ++k)
            one.points.emplace_back(static_cast<double>(k), v[k] - base[k]);
        series.push_back(std::move(one));
    }
    svgchart::Frame frame{title, "", "variazione dalla base", 1100, 380};
    return svgchart::groupedBars(frame, categories, series);
}

std::string chartSection(const SweepFigures& f, const std::vector<const SweepRow*>& rows) {
    if (rows.empty())
        return "";
    std::string s = "<section><h2>Variazioni per gruppo</h2><p class=\"note\">Gli scenari che "
                    "cambiano di pi&ugrave; (al massimo " +
                    std::to_string(chartedScenarios) +
                    "): variazione del totale di ogni settore e di ogni categoria.</p>\n";
    // The heading goes straight into the page and may use an entity, while the chart's title is
    // escaped later and so holds the letter itself.
    s += "<h3>Attivit&agrave; per settore</h3><div class=\"charts\">" +
         groupChart("Attività E per settore", f.sectors, f.baseActivities, rows,
                    &SweepRow::activities) +
         "</div>\n";
    s += "<h3>Residenti per categoria</h3><div class=\"charts\">" +
         groupChart("Residenti P per categoria", f.categories, f.baseResidents, rows,
                    &SweepRow::residents) +
         "</div>\n";
    return s + "</section>\n";
}

} // namespace

SummaryRead parseSweepSummary(const std::string& text, std::size_t sectors,
                              std::size_t categories) {
    SummaryRead read;
    const CsvParseOutcome parsed = parseCsv(text);
    // Six leading fields, then a figure per sector and per category: 3 sectors and 2 categories
    // make 11 fields, with activities in 6 to 8 and residents in 9 and 10.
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
        // A failed row counts as whole at once, so its figures are not read and its vectors stay
        // empty. For other rows whole turns true only when the last figure has been read; a bad
        // figure breaks off before that.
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

// Works line by line, so the whole table is not held in memory. Amounts are added to what the rows
// already hold: a second call with the same table would double them. A line that does not have 7
// fields, names an unknown scenario or has an unreadable change is passed over.
void addMovedAmounts(SweepFigures& f, std::istream& differences) {
    std::map<std::string, SweepRow*> rows;
    for (SweepRow& r : f.rows)
        rows[r.name] = &r;
    std::string line;
    std::getline(differences, line); // the header
    while (std::getline(differences, line)) {
        const CsvParseOutcome parsed = parseCsv(line + "\n");
        if (parsed.records.size() != 1 || parsed.records[0].fields.size() != 7)
            continue;
        // Field 0 is the scenario and field 6 the change. Field 1 chooses the sum: E goes to the
        // activities, anything else to the residents.
        const std::vector<std::string>& fields = parsed.records[0].fields;
        const auto row = rows.find(fields[0]);
        double change = 0.0;
        if (row == rows.end() || !readNumber(fields[6], change))
            continue;
        (fields[1] == "E" ? row->second->movedActivities : row->second->movedResidents) +=
            std::fabs(change);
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
    page += "</main>\n<footer>Scritto da ombrive-batch sweep. Grafici disegnati nella pagina "
            "stessa; nulla viene caricato dalla rete.</footer>\n</body>\n</html>\n";
    return page;
}

IoResult writeSweepReport(const std::filesystem::path& summary,
                          const std::filesystem::path& differences, SweepFigures figures,
                          const std::filesystem::path& target) {
    // Both inputs are read to their end before the target is opened, so a failed read leaves an
    // earlier report in place.
    std::string text;
    if (IoResult read = readWholeFile(summary.string(), text); !read)
        return read;
    figures.rows = parseSweepSummary(text, figures.sectors.size(), figures.categories.size()).rows;
    ReadableFile changes(differences.string());
    if (!changes.opened())
        return openFailure(differences.string(), changes);
    addMovedAmounts(figures, changes.stream());
    // The reading loop ends on an error just as it does at the end of the file; this test tells
    // them apart and keeps partial sums out of the report.
    if (changes.readError())
        return readFailure(differences.string(), changes, false);
    SafeFileWriter writer(target);
    if (!writer.opened())
        return writer.openError();
    writer.stream() << sweepReportHtml(figures);
    return writer.commit();
}

} // namespace ombrive
