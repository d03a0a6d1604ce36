/*
 * Builds the calibration report as one HTML page held in a string. fitReportHtml calls one
 * function per section, and these read the figures already computed in FitDiagnostics, format them
 * with the small helpers at the top and append tables and inline charts. The helpers exchange
 * finished HTML, so plain text such as a label has to be escaped where it enters a table or card.
 * Sections keep no shared state; their order on the page is the order of the calls, and some of
 * them return an empty string or a short note when there is nothing to show.
 */
#include "io/FitReportHtml.h"

#include "base/NumberText.h"
#include "base/Utf8Text.h"
#include "io/SvgChart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

namespace ombrive {

namespace {

using svgchart::escapeHtml;

const char* const observedColour = "#2b6cb0";
const char* const modelledColour = "#dd6b20";

// The page's own style: nothing is loaded from elsewhere.
const char* const style = R"css(
:root { color-scheme: light; }
* { box-sizing: border-box; }
body { margin: 0; background: #f3f4f7; color: #1f2430;
  font: 14px/1.45 system-ui, -apple-system, "Segoe UI", "DejaVu Sans", sans-serif; }
header { background: #1f3a5f; color: #fff; padding: 22px 36px 18px; }
header h1 { margin: 0 0 4px; font-size: 22px; font-weight: 600; }
header p { margin: 0; opacity: .85; }
main { max-width: 1220px; margin: 0 auto; padding: 18px 28px 40px; }
section { background: #fff; border-radius: 8px; box-shadow: 0 1px 3px rgba(0,0,0,.08);
  padding: 16px 22px 20px; margin: 18px 0; }
h2 { font-size: 17px; margin: 0 0 10px; color: #1f3a5f; }
h3 { font-size: 14px; margin: 14px 0 6px; color: #333; }
p.note { color: #555; margin: 4px 0 10px; }
.cards { display: flex; flex-wrap: wrap; gap: 12px; }
.card { flex: 1 1 140px; background: #f7f8fb; border: 1px solid #e2e5ec; border-radius: 6px;
  padding: 10px 14px; }
.card .label { font-size: 12px; color: #5b6475; }
.card .value { font-size: 20px; font-weight: 600; font-variant-numeric: tabular-nums; }
.warning { background: #fff5e6; border: 1px solid #f0b35a; border-radius: 6px; padding: 10px 14px;
  margin: 12px 0 0; color: #7a4b00; }
.charts { display: flex; flex-wrap: wrap; gap: 14px; align-items: flex-start; }
.charts.small svg { width: 262px; height: 224px; }
svg.chart { background: #fff; }
table { border-collapse: collapse; width: 100%; font-variant-numeric: tabular-nums; margin-top: 6px; }
th, td { padding: 4px 8px; border-bottom: 1px solid #e6e8ee; text-align: right; white-space: nowrap; }
th { background: #f0f2f6; font-weight: 600; color: #333; position: sticky; top: 0; }
td.name, th.name { text-align: left; white-space: normal; }
tr:hover td { background: #f8f9fc; }
.good { color: #276749; } .fair { color: #975a16; } .poor { color: #c53030; }
.scroll { max-height: 360px; overflow: auto; }
details { margin-top: 10px; }
summary { cursor: pointer; color: #1f3a5f; font-weight: 600; }
footer { color: #777; font-size: 12px; text-align: center; padding: 10px; }
)css";

// Narrow no-break spaces between groups of three digits: 381&#8239;140.250.
std::string grouped(const std::string& text) {
    // A leading minus is not a digit, so the groups are counted from after it; otherwise -123456
    // and 123456 would be split by different limits.
    const std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    std::size_t end = text.find('.');
    if (end == std::string::npos)
        end = text.size();
    std::string out = text;
    // Working from the right keeps the positions still to be visited valid after an insertion. For
    // 381140.250 end is 6: the first pass inserts at 3, then n is 3 and the loop stops, so no
    // separator lands before the first digit. The test also keeps n - 3 from wrapping below zero.
    for (std::size_t n = end; n > start + 3; n -= 3)
        out.insert(n - 3, "&#8239;");
    return out;
}

// Figures that could not be computed, NaN or infinite, show as a dash, so callers can pass the
// result of a division without testing it first.
std::string number(double value, int decimals) {
    return std::isfinite(value) ? grouped(formatFixed(value, decimals)) : std::string("&ndash;");
}

// A change or ratio in three significant digits.
std::string scientific(double value) {
    if (!std::isfinite(value))
        return "&ndash;";
    char buffer[32];
    // The precision counts the digits after the point: 0.00123456 gives 1.235e-03. to_chars writes
    // no terminating zero, so the string is built from the range up to result.ptr; 32 bytes are
    // ample for a double in this form.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 3);
    return std::string(buffer, result.ptr);
}

// Takes a fraction, not a percentage: 0.125 becomes 12.5 followed by a no-break space and the
// sign, so the two do not part at a line break.
std::string percent(double share) {
    return std::isfinite(share) ? formatFixed(100.0 * share, 1) + "&nbsp;%" : "&ndash;";
}

std::string signedPercent(double share, int decimals = 2) {
    if (!std::isfinite(share))
        return "&ndash;";
    // The plus is added by hand for positive shares; a minus comes with the formatted number and
    // zero has no sign. A share of 0.0123 gives +1.23 with the default two decimals.
    return (share > 0 ? "+" : "") + formatFixed(100.0 * share, decimals) + "&nbsp;%";
}

// SRMSE and R squared coloured by how good a fit they show, inside the
// bands the page states (gradeNote).
constexpr double goodSrmse = 0.25, fairSrmse = 0.6, goodR2 = 0.9, fairR2 = 0.7;

std::string srmseCell(double v) {
    // Lower is better and the limits belong to the better band: 0.25 is good, 0.26 fair, 0.61
    // poor. A value that is not finite gets no colour, and number turns it into a dash.
    const char* grade = !std::isfinite(v) ? ""
                        : v <= goodSrmse  ? "good"
                        : v <= fairSrmse  ? "fair"
                                          : "poor";
    return "<td class=\"" + std::string(grade) + "\">" + number(v, 4) + "</td>";
}
std::string r2Cell(double v) {
    // Higher is better here, the reverse of srmseCell: 0.9 is good, 0.7 fair, and lower values,
    // negative ones included, are poor.
    const char* grade = !std::isfinite(v) ? ""
                        : v >= goodR2     ? "good"
                        : v >= fairR2     ? "fair"
                                          : "poor";
    return "<td class=\"" + std::string(grade) + "\">" + number(v, 4) + "</td>";
}

std::string gradeNote() {
    return "<p class=\"note\">Colori: <span class=\"good\">verde</span> SRMSE &le; " +
           formatFixed(goodSrmse, 2) + " o R&sup2; &ge; " + formatFixed(goodR2, 2) +
           "; <span class=\"fair\">arancio</span> SRMSE &le; " + formatFixed(fairSrmse, 2) +
           " o R&sup2; &ge; " + formatFixed(fairR2, 2) +
           "; <span class=\"poor\">rosso</span> oltre. Le definizioni sono in fondo alla "
           "pagina.</p>\n";
}

// The label is brought to UTF-8 before it is escaped, matching the charset the page declares. The
// result is ready for element text and must not be escaped again.
std::string name(const std::string& label) {
    return escapeHtml(utf8Label(label));
}

// Both arguments go into the page as HTML. Callers pass entities such as &minus; on purpose, so
// text from a label or a setting must be escaped before it comes here.
std::string card(const std::string& label, const std::string& value) {
    return "<div class=\"card\"><div class=\"label\">" + label + "</div><div class=\"value\">" +
           value + "</div></div>\n";
}

// The cost of a pair in the unit the analyst gave, for labels.
std::string inUnit(const ReportSource& source) {
    // Comes with its leading space and brackets, so it can be appended straight to a heading;
    // without a unit the heading stays as it is.
    return source.costUnit.empty() ? std::string()
                                   : " (" + escapeHtml(utf8Label(source.costUnit)) + ")";
}

// The sector or category whose largest gap is the largest, and where.
const ColumnFit* worstColumn(const FitDiagnostics& d, bool& resident) {
    const ColumnFit* worst = nullptr;
    for (const auto* group : {&d.activities, &d.residents})
        for (const ColumnFit& c : *group)
            if (std::isfinite(c.maxGap) &&
                (!worst || std::fabs(c.maxGap) > std::fabs(worst->maxGap))) {
                worst = &c;
                resident = group == &d.residents;
            }
    return worst;
}

std::string summary(const FitDiagnostics& d, const ReportSource& source) {
    const FlowFit& f = d.flows;
    // Uses the totals summed in double. An observed total of 0 makes the ratio non-finite, which
    // signedPercent shows as a dash; totals of 1010 against 1000 show as +1.0000 %.
    const double ratio = d.cTotCalAccurate / d.cTotAccurate;
    std::string s = "<section><h2>In breve</h2><div class=\"cards\">\n";
    s += card("beta", formatFixed(d.beta, 6));
    s += card("cTot (osservato)" + inUnit(source), number(d.cTotAccurate, 3));
    s += card("cTot (cal) al beta corrente" + inUnit(source), number(d.cTotCalAccurate, 3));
    s += card("cTot (cal) / cTot &minus; 1", signedPercent(ratio - 1.0, 4));
    s += card("R&sup2; dei flussi (Calib. Beta)", number(f.r2, 4));
    s += card("Parte comune (Calib. Beta)", number(f.commonPart, 4));
    s += card("R&sup2; dei pendolari (Pij (r))", number(d.commuting.r2, 4));
    s += card("Costo medio: osservato / Pij (r)" + inUnit(source),
              number(d.commuting.observedMeanCost, 4) + " / " +
                  number(d.commuting.modelledMeanCost, 4));
    bool resident = false;
    // Without a finite gap in either group the card is left out. resident then tells whether the
    // column found is a category or a sector.
    if (const ColumnFit* worst = worstColumn(d, resident))
        s += card(std::string("Scarto peggiore (") + (resident ? "categoria" : "settore") + ")",
                  name(worst->name) + ", " + name(worst->maxGapLocation) + ": " +
                      signedPercent(worst->maxGap));
    s += "</div>\n";
    // The warning sets the float totals beside the double ones, so a reader can see how far they
    // differ; the cards above already use the double sums.
    if (d.floatTotalsLost)
        s += "<p class=\"warning\"><strong>Attenzione:</strong> i totali in float di "
             "&laquo;Calib. Beta&raquo; hanno perso cifre: cTot " +
             number(d.cTot, 3) + " (in double " + number(d.cTotAccurate, 3) + "), cTot (cal) " +
             number(d.cTotCal, 3) + " (in double " + number(d.cTotCalAccurate, 3) +
             "). Le cifre di questa pagina usano le somme in double.</p>\n";
    if (d.observedReplaced)
        s += "<p class=\"warning\"><strong>Attenzione:</strong> le attivit&agrave; osservate "
             "<code>E</code> sono gi&agrave; state sostituite: <code>E</code> &egrave; uguale a "
             "<code>Esim</code> bit per bit, come dopo un &laquo;Simula&raquo;. Il rapporto "
             "confronta il modello con s&eacute; stesso; con <code>--observed FILE.OMB</code> "
             "i dati osservati vengono da un altro file di stato.</p>\n";
    return s + "</section>\n";
}

// The empty second cell stands under the observed column: these measures compare observed with
// modelled and have no observed value of their own. a and b go in as finished HTML.
std::string fitRow(const std::string& label, const std::string& a, const std::string& b) {
    return "<tr><td class=\"name\">" + label + "</td><td></td><td>" + a + "</td><td>" + b +
           "</td></tr>\n";
}

// An index outside the list of names, negative ones included, falls back on a number counted from
// 1: index 4 without a name shows as 5.
std::string placeName(const FitDiagnostics& d, std::int32_t l) {
    return l >= 0 && static_cast<std::size_t>(l) < d.locationNames.size()
               ? name(d.locationNames[static_cast<std::size_t>(l)])
               : std::to_string(l + 1);
}

std::string residualTable(const FitDiagnostics& d, const FlowFit& f, const std::string& title) {
    // An empty list yields no heading either, so the caller can append the result without a test.
    if (f.largestResiduals.empty())
        return {};
    std::string s = "<h3>" + title +
                    "</h3><div class=\"scroll\"><table><tr><th "
                    "class=\"name\">Origine</th><th class=\"name\">Destinazione</th>"
                    "<th>Osservato</th><th>Modellato</th><th>Residuo</th></tr>\n";
    // The residual is modelled minus observed, so a positive one means that the model gives too
    // much: 12.5 against 10 shows 2.500.
    for (const FlowPair& p : f.largestResiduals)
        s += "<tr><td class=\"name\">" + placeName(d, p.origin) + "</td><td class=\"name\">" +
             placeName(d, p.destination) + "</td><td>" + number(p.observed, 3) + "</td><td>" +
             number(p.modelled, 3) + "</td><td>" + number(p.modelled - p.observed, 3) +
             "</td></tr>\n";
    return s + "</table></div>\n";
}

std::string flowSection(const FitDiagnostics& d, const ReportSource& source) {
    // f compares the observed flows with FijCal and c compares them with Pij (r). The observed
    // total and mean cost in the table are read from f and serve both modelled columns.
    const FlowFit& f = d.flows;
    const FlowFit& c = d.commuting;
    std::string s = "<section><h2>Flussi tra le localit&agrave;</h2>\n"
                    "<p class=\"note\">Flussi osservati <code>Fij</code> contro due flussi "
                    "modellati, su tutte le " +
                    std::to_string(f.pairs) + " coppie di localit&agrave; (" +
                    std::to_string(f.observedPairs) +
                    " coppie con flusso osservato): <code>FijCal</code>, i flussi del modello "
                    "vincolato all'origine di &laquo;Calib. Beta&raquo; al beta corrente, e i "
                    "pendolari del modello stesso, <code>Pij (r)</code> sommato sulle "
                    "categorie (dalla zona di residenza al luogo di lavoro).</p>\n";
    s += "<table><tr><th class=\"name\"></th><th>Osservati</th><th>FijCal (Calib. "
         "Beta)</th><th>Pij (r) (modello)</th></tr>\n";
    s += "<tr><td class=\"name\">Totale</td><td>" + number(f.observedTotal, 3) + "</td><td>" +
         number(f.modelledTotal, 3) + "</td><td>" + number(c.modelledTotal, 3) + "</td></tr>\n";
    s += "<tr><td class=\"name\">Costo medio" + inUnit(source) + "</td><td>" +
         number(f.observedMeanCost, 4) + "</td><td>" + number(f.modelledMeanCost, 4) + "</td><td>" +
         number(c.modelledMeanCost, 4) + "</td></tr>\n";
    s += "<tr><td class=\"name\">SRMSE</td><td></td>" + srmseCell(f.srmse) + srmseCell(c.srmse) +
         "</tr>\n";
    s += "<tr><td class=\"name\">R&sup2; = 1 &minus; SSres / SStot</td><td></td>" + r2Cell(f.r2) +
         r2Cell(c.r2) + "</tr>\n";
    s += fitRow("Correlazione al quadrato (r&sup2;)", number(f.correlation2, 4),
                number(c.correlation2, 4));
    s += fitRow("Parte comune", number(f.commonPart, 4), number(c.commonPart, 4));
    s += fitRow("Indice di S&oslash;rensen (media sulle coppie)", number(f.sorensen, 4),
                number(c.sorensen, 4));
    s += "</table>\n";

    // Points have the observed flow as x and the modelled one as y, so an exact fit lies on the
    // diagonal. Pij (r) has the same green here and in the bars below, and the two literals must
    // be kept equal.
    svgchart::Series pairs{"FijCal", modelledColour, {}}, commuters{"Pij (r)", "#2f855a", {}};
    for (const FlowPair& p : f.largestPairs)
        pairs.points.emplace_back(p.observed, p.modelled);
    for (const FlowPair& p : c.largestPairs)
        commuters.points.emplace_back(p.observed, p.modelled);
    std::vector<std::string> bands;
    svgchart::Series observed{"osservati", observedColour, {}},
        modelled{"FijCal", modelledColour, {}}, own{"Pij (r)", "#2f855a", {}};
    // The x of a bar is the index of its band, not its cost; bands holds the text for that index,
    // so the labels and the points must be appended in step.
    for (std::size_t b = 0; b < f.costBands.size(); ++b) {
        const CostBand& band = f.costBands[b];
        // Bands that reach 100 or more are labelled without decimals to keep the axis short: 95 to
        // 100 reads 95, while 2.5 to 5 reads 2.5.
        bands.push_back(formatFixed(band.from, band.to >= 100 ? 0 : 1));
        observed.points.emplace_back(static_cast<double>(b), 100.0 * band.observedShare);
        modelled.points.emplace_back(static_cast<double>(b), 100.0 * band.modelledShare);
        // The two fits may have different numbers of bands; the test keeps the index inside c's
        // list, and own then has fewer points.
        if (b < c.costBands.size())
            own.points.emplace_back(static_cast<double>(b), 100.0 * c.costBands[b].modelledShare);
    }
    // The bars share this test with the scatter plot, so without a pair to plot neither is drawn;
    // the table of bands below depends on the bands alone.
    if (!pairs.points.empty() || !commuters.points.empty()) {
        s += "<div class=\"charts\">\n";
        const std::size_t shown = std::max(pairs.points.size(), commuters.points.size());
        // A list as long as maxFlowPairs is taken to be cut at that limit, so the title speaks of
        // the largest pairs; a shorter one is taken to hold every pair with a flow.
        const std::string pairTitle =
            shown == maxFlowPairs ? "Flussi: le " + std::to_string(shown) + " coppie maggiori"
                                  : "Flussi delle coppie con flusso osservato o modellato";
        s += svgchart::scatter({pairTitle, "osservato", "modellato", 460, 380}, {pairs, commuters});
        if (!bands.empty())
            s += svgchart::groupedBars({"Distribuzione dei costi",
                                        "costo (inizio della fascia)" + inUnit(source),
                                        "quota del flusso (%)", 640, 380},
                                       bands, {observed, modelled, own});
        s += "</div>\n";
    }
    if (!f.costBands.empty()) {
        s += "<details><summary>Le " + std::to_string(f.costBands.size()) +
             " fasce di costo in tabella</summary><table><tr><th>Da</th><th>A</th>"
             "<th>Quota osservata</th><th>Quota FijCal</th><th>Quota Pij (r)</th></tr>\n";
        // The limits appear here with three decimals, finer than the axis labels of the chart. A
        // band that c lacks leaves its last cell empty.
        for (std::size_t b = 0; b < f.costBands.size(); ++b) {
            const CostBand& band = f.costBands[b];
            s += "<tr><td>" + number(band.from, 3) + "</td><td>" + number(band.to, 3) +
                 "</td><td>" + percent(band.observedShare) + "</td><td>" +
                 percent(band.modelledShare) + "</td><td>" +
                 (b < c.costBands.size() ? percent(c.costBands[b].modelledShare) : "") +
                 "</td></tr>\n";
        }
        s += "</table></details>\n";
    }
    // The number in each title is the length of the list itself, so it stays right when fewer
    // residuals are available than usual.
    s += residualTable(d, c,
                       "I " + std::to_string(c.largestResiduals.size()) +
                           " residui maggiori tra luoghi (Pij (r) &minus; Fij)");
    s += residualTable(d, f,
                       "I " + std::to_string(f.largestResiduals.size()) +
                           " residui maggiori tra luoghi (FijCal &minus; Fij)");
    return s + "</section>\n";
}

std::string zoneSection(const FitDiagnostics& d) {
    std::string s = "<section><h2>Per zona</h2>\n<p class=\"note\">Attivit&agrave; "
                    "(<code>E</code> contro <code>Esim</code>, sommate sui settori) e residenti "
                    "occupati (<code>P</code> contro <code>Psim</code>, sommati sulle categorie "
                    "di occupati) di ogni zona; residuo = modellato &minus; osservato.</p>\n";
    // The section keeps its heading and explanation when there are no zones, and the early return
    // closes the element it opened.
    if (d.zones.empty())
        return s + "<p class=\"note\">Nessuna zona.</p></section>\n";
    s += "<div class=\"scroll\"><table><tr><th class=\"name\">Zona</th><th>E osservato</th>"
         "<th>E modellato</th><th>Residuo</th><th>P osservato</th><th>P modellato</th>"
         "<th>Residuo</th></tr>\n";
    // Both residuals follow the sign given in the note above: 90 modelled against 100 observed
    // shows -10.000.
    for (const ZoneFit& z : d.zones)
        s += "<tr><td class=\"name\">" + name(z.name) + "</td><td>" + number(z.observedE, 3) +
             "</td><td>" + number(z.modelledE, 3) + "</td><td>" +
             number(z.modelledE - z.observedE, 3) + "</td><td>" + number(z.observedP, 3) +
             "</td><td>" + number(z.modelledP, 3) + "</td><td>" +
             number(z.modelledP - z.observedP, 3) + "</td></tr>\n";
    return s + "</table></div></section>\n";
}

std::string coefficientSection(const FitDiagnostics& d) {
    const UnreadCoefficients& u = d.unreadCoefficients;
    // With nothing to report the whole section is absent, unlike the zone section, which stays
    // with a note.
    if (!u.any())
        return {};
    std::string s = "<section><h2>Coefficienti che il modello non legge</h2>\n<p "
                    "class=\"warning\">" +
                    std::to_string(u.count) +
                    " coppie di <code>Gamma</code> e <code>C</code>, entrambi diversi da 0, "
                    "stanno in blocchi che nessun passo legge: la sorgente della riga non genera "
                    "mai il settore della colonna, e le celle non hanno effetto. Le prime:</p>\n"
                    "<table><tr><th class=\"name\">Sorgente (riga)</th><th class=\"name\">"
                    "Settore (colonna)</th><th>Gamma</th><th>C</th></tr>\n";
    for (const UnreadCell& c : u.first)
        s += "<tr><td class=\"name\">" + name(c.rowName) + "</td><td class=\"name\">" +
             name(c.columnName) + "</td><td>" + number(c.gamma, 6) + "</td><td>" + number(c.c, 6) +
             "</td></tr>\n";
    return s + "</table></section>\n";
}

std::string definitionSection() {
    // This is fixed text that explains figures computed elsewhere, so a changed formula has to be
    // changed here as well. The number of cost bands is also written out, as 20, while flowSection
    // takes it from the list.
    return "<section id=\"definizioni\"><h2>Definizioni</h2>\n<p class=\"note\">F: un "
           "valore osservato (un flusso <code>Fij</code>, una cella di <code>E</code> o "
           "<code>P</code>), F&#770;: il valore modellato allo stesso posto, N: il numero di "
           "coppie o di celle, C: il costo <code>Cij</code> della coppia. Ogni somma &egrave; "
           "in double.</p>\n<ul>\n"
           "<li>cTot = &Sigma; F&middot;C, cTot (cal) = &Sigma; FijCal&middot;C; costo medio = "
           "&Sigma; F&middot;C / &Sigma; F.</li>\n"
           "<li>SRMSE = &radic;(&Sigma; (F &minus; F&#770;)&sup2; / N) / (&Sigma; F / N).</li>\n"
           "<li>R&sup2; = 1 &minus; SSres / SStot, SSres = &Sigma; (F &minus; F&#770;)&sup2;, "
           "SStot = &Sigma; (F &minus; F&#772;)&sup2; con F&#772; la media di F: 1 solo se "
           "F&#770; = F ovunque; pu&ograve; essere negativo.</li>\n"
           "<li>Correlazione al quadrato r&sup2; = (&Sigma; (F &minus; F&#772;)(F&#770; &minus; "
           "F&#770;&#772;))&sup2; / (SStot &middot; &Sigma; (F&#770; &minus; "
           "F&#770;&#772;)&sup2;): "
           "1 anche per F&#770; = 2F.</li>\n"
           "<li>Parte comune = 2 &Sigma; min(F, F&#770;) / (&Sigma; F + &Sigma; F&#770;): la "
           "quota dei flussi che modello e osservazione hanno in comune.</li>\n"
           "<li>Indice di S&oslash;rensen = media, sulle coppie con F + F&#770; &gt; 0, di "
           "2 min(F, F&#770;) / (F + F&#770;).</li>\n"
           "<li>Scarto di una cella = (F&#770; &minus; F) / max(|F|, 1); differenza di un "
           "totale = &Sigma; F&#770; / &Sigma; F &minus; 1.</li>\n"
           "<li>Quota di una fascia di costo = flusso delle coppie con costo nella fascia / "
           "flusso totale; 20 fasce uguali da 0 al costo massimo di una coppia con flusso.</li>"
           "\n</ul></section>\n";
}

// The cells of a column with the largest values, enough for a small plot.
svgchart::Series cellSeries(const ColumnFit& c) {
    // A copy is made because the selection below reorders the cells, and the column itself is
    // const.
    std::vector<CellFit> cells = c.points;
    constexpr std::size_t plotted = 2000;
    if (cells.size() > plotted) {
        // nth_element moves the 2000 cells with the largest observed plus modelled sum to the
        // front without sorting them, which costs less than a full sort. Their order does not
        // matter for a scatter plot, and resize drops the rest.
        std::nth_element(cells.begin(), cells.begin() + plotted, cells.end(),
                         [](const CellFit& a, const CellFit& b) {
                             return a.observed + a.modelled > b.observed + b.modelled;
                         });
        cells.resize(plotted);
    }
    svgchart::Series s{utf8Label(c.name), observedColour, {}};
    for (const CellFit& cell : cells)
        s.points.emplace_back(cell.observed, cell.modelled);
    return s;
}

std::string columnSection(const std::string& title, const std::string& note,
                          const std::string& nameHeader, const std::string& cellHeader,
                          const std::vector<ColumnFit>& columns) {
    // The title, the note and the two column headers are inserted as HTML; both callers pass
    // literals with their own entities and tags.
    std::string s = "<section><h2>" + title + "</h2>\n<p class=\"note\">" + note + "</p>\n";
    if (columns.empty())
        return s + "<p class=\"note\">Nessuna.</p></section>\n";
    s += "<div class=\"scroll\"><table><tr><th class=\"name\">" + nameHeader + "</th><th>" +
         cellHeader +
         "</th><th>Osservato</th><th>Modellato</th><th>Differenza</th><th>SRMSE</th>"
         "<th>R&sup2;</th><th>r&sup2;</th><th>Scarto massimo</th><th "
         "class=\"name\">dove</th></tr>\n";
    for (const ColumnFit& c : columns) {
        // A column with no observed total has no relative difference; the NaN becomes a dash in
        // signedPercent. A modelled 110 against an observed 100 gives +10.00 %.
        const double difference =
            c.observedTotal != 0 ? c.modelledTotal / c.observedTotal - 1.0 : std::nan("");
        // A negative maxGapRow means that no cell was chosen for the largest gap, so a dash takes
        // the place of the location name.
        s += "<tr><td class=\"name\">" + name(c.name) + "</td><td>" + std::to_string(c.cells) +
             "</td><td>" + number(c.observedTotal, 3) + "</td><td>" + number(c.modelledTotal, 3) +
             "</td><td>" + signedPercent(difference) + "</td>" + srmseCell(c.srmse) + r2Cell(c.r2) +
             "<td>" + number(c.correlation2, 4) + "</td><td>" + signedPercent(c.maxGap) +
             "</td><td class=\"name\">" +
             (c.maxGapRow < 0 ? std::string("&ndash;") : name(c.maxGapLocation)) + "</td></tr>\n";
    }
    s += "</table></div>\n" + gradeNote();
    std::string charts;
    // A column whose two totals are both 0 stays in the table but gets no plot. The plots are
    // gathered apart so that the container is written when at least one exists.
    for (const ColumnFit& c : columns)
        if (c.observedTotal != 0.0 || c.modelledTotal != 0.0)
            charts += svgchart::scatter({utf8Label(c.name), "osservato", "modellato", 270, 230},
                                        {cellSeries(c)});
    if (charts.empty())
        return s + "</section>\n";
    return s + "<div class=\"charts small\">\n" + charts + "</div></section>\n";
}

const char* stepColour(PressKind kind) {
    // Without a default, compilers that check enum switches can point out a kind added later; the
    // grey at the end serves values outside the cases. The legend in historySection needs one
    // fixed colour per kind, because later lines of the same kind are drawn without a name.
    switch (kind) {
    case PressKind::simulate:
        return "#2f855a";
    case PressKind::calibrateBeta:
        return "#dd6b20";
    case PressKind::calibrateW:
        return "#2b6cb0";
    case PressKind::fitBeta:
        return "#805ad5";
    }
    return "#555";
}

std::string historySection(const std::vector<PressRecord>& history) {
    std::string s = "<section><h2>Storia delle pressioni</h2>\n";
    // Without this return the charts and the table would be built from empty lists.
    if (history.empty())
        return s + "<p class=\"note\">Nessuna pressione in questa esecuzione.</p></section>\n";
    s += "<p class=\"note\">Ogni pressione di questa esecuzione, in ordine; variazione: per "
         "simulate il massimo su E e P di |nuovo &minus; vecchio| / max(|vecchio|, 1), per "
         "calibrate-w la massima variazione relativa di un peso, tolto il fattore comune della "
         "sua colonna, per calibrate-beta e fit-beta r = |cTotCal / cTot &minus; 1|.</p>\n";
    // One line per step: a new one where the press count starts again.
    std::vector<svgchart::Series> changes, betas;
    for (std::size_t n = 0; n < history.size(); ++n) {
        const PressRecord& r = history[n];
        // A line ends where the press number does not rise or the kind changes: presses 1, 2, 3,
        // 1, 2 of one kind give two lines, the second from n = 3. The test on n comes first, which
        // keeps n - 1 valid and makes sure both lists have a last element for back().
        if (n == 0 || r.press <= history[n - 1].press || r.kind != history[n - 1].kind) {
            const std::string label = pressStepName(r.kind);
            changes.push_back({label, stepColour(r.kind), {}});
            betas.push_back({label, stepColour(r.kind), {}});
        }
        // x is the place in the whole history counted from 1, not the press number of the step, so
        // successive lines stand side by side rather than on top of each other. In the example
        // above the second line starts at x = 4.
        const double x = static_cast<double>(n + 1);
        changes.back().points.emplace_back(x, r.change);
        betas.back().points.emplace_back(x, r.beta);
    }
    // The legend names each kind of step once; the other lines of a kind go
    // without a name.
    auto named = [](std::vector<svgchart::Series> series) {
        std::vector<std::string> seen;
        for (auto& one : series) {
            if (std::find(seen.begin(), seen.end(), one.name) != seen.end())
                one.name.clear();
            else
                seen.push_back(one.name);
        }
        return series;
    };
    s += "<div class=\"charts\">\n";
    s += svgchart::lines(
        {"Variazione per pressione", "pressione (in ordine)", "variazione", 540, 340},
        named(changes), true);
    s += svgchart::lines({"beta dopo ogni pressione", "pressione (in ordine)", "beta", 540, 340},
                         named(betas), false);
    s += "</div>\n<div class=\"scroll\"><table><tr><th class=\"name\">Passo</th><th>Pressione</th>"
         "<th>beta</th><th>cTot</th><th>cTot (cal)</th><th>Variazione</th></tr>\n";
    // The two totals are optional in a record; one that is absent leaves its cell empty, which
    // sets it apart from the dash of a value that is not finite.
    for (const PressRecord& r : history)
        s += "<tr><td class=\"name\">" + std::string(pressStepName(r.kind)) + "</td><td>" +
             std::to_string(r.press) + "</td><td>" + formatFixed(r.beta, 6) + "</td><td>" +
             (r.cTot ? number(*r.cTot, 3) : "") + "</td><td>" +
             (r.cTotCal ? number(*r.cTotCal, 3) : "") + "</td><td>" + scientific(r.change) +
             "</td></tr>\n";
    return s + "</table></div></section>\n";
}

} // namespace

// Gives code outside this unnamed namespace the same style sheet. The text is a constant of the
// program, so the pointer stays valid and must not be freed.
const char* reportStyleSheet() {
    return style;
}

namespace {

std::string today() {
    // The date is taken in UTC, so near midnight it may differ from the local one. gmtime_r fills
    // the caller's own tm instead of a shared static one, and a date such as 2000-01-31 needs 11
    // of the 16 bytes with its terminating zero.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

std::string header(const FitDiagnostics& d, const ReportSource& source) {
    // state and inputs are built as HTML: the parts from the source or the history are escaped one
    // by one, while the literals keep their tags and entities. Escaping the joined text would show
    // those tags on the page.
    std::string state = source.stateFile.empty()
                            ? std::string("Stato senza file")
                            : "Stato: " + escapeHtml(utf8Label(source.stateFile));
    state += ", " + escapeHtml(stateStepsText(d.history));
    // An empty observedBase means that the observed data come from the state under report, and the
    // header says so.
    std::string inputs = "Dati osservati: " + (source.observedBase.empty()
                                                   ? std::string("dallo stato stesso")
                                                   : escapeHtml(utf8Label(source.observedBase)));
    inputs += " &middot; costi in " +
              (source.costUnit.empty() ? std::string("unit&agrave; di <code>Cij</code> non dette")
                                       : escapeHtml(utf8Label(source.costUnit)));
    return "<header><h1>Ombrive' &ndash; rapporto di calibrazione</h1><p>" + state + "</p><p>" +
           inputs + "</p><p>" + today() + " &middot; Ombrive' " + programVersion() +
           "</p></header>\n";
}

} // namespace

std::string fitReportHtml(const FitDiagnostics& d, const ReportSource& source) {
    // The style sheet is placed in the head, so the saved page needs no second file beside it.
    // main is opened here and closed with the footer at the end.
    std::string page = "<!DOCTYPE html>\n<html lang=\"it\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>Ombrive' &ndash; rapporto di calibrazione</title>\n<style>" +
                       std::string(style) + "</style>\n</head>\n<body>\n" + header(d, source) +
                       "<main>\n";
    // The calls below append complete elements or an empty string, so a section can be moved or
    // removed without touching its neighbours.
    page += summary(d, source);
    page += flowSection(d, source);
    // The two column sections share one layout: the same table, grades and small plots, first for
    // sectors over locations and then for categories over zones.
    page += columnSection("Attivit&agrave; per settore",
                          "Attivit&agrave; osservate <code>E</code> contro <code>Esim</code> di un "
                          "passaggio di &laquo;Calib. W&raquo; sullo stato corrente, per ogni "
                          "settore sulle localit&agrave; dove il modello lo calcola. Scarto: "
                          "(modellato &minus; osservato) / max(|osservato|, 1).",
                          "Settore", "Localit&agrave;", d.activities);
    page += columnSection("Residenti per categoria",
                          "Residenti osservati <code>P</code> contro <code>Psim</code> dello "
                          "stesso passaggio, per ogni categoria di occupati sulle zone.",
                          "Categoria", "Zone", d.residents);
    page += zoneSection(d);
    page += coefficientSection(d);
    // Inserted as it stands, without escaping: the caller has to supply a finished HTML section,
    // and an empty string adds nothing.
    page += source.mapSection;
    page += historySection(d.history);
    // Comes last because the note under the graded tables sends the reader to the end of the page
    // for the definitions.
    page += definitionSection();
    page += "</main>\n<footer>Scritto da Ombrive' " + std::string(programVersion()) +
            ". Grafici disegnati nella pagina stessa; nulla viene caricato dalla rete.</footer>\n"
            "</body>\n</html>\n";
    return page;
}

} // namespace ombrive
