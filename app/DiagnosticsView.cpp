/*
 * Turns the diagnostics of a fit into the notice, tables and charts of a report. diagnosticsView()
 * calls one builder for each table and chart, and the state serves only for row labels. Measured
 * figures in the tables pass through figureText(), where a value that is not finite becomes "-";
 * the charts take raw numbers, except that cost shares become percentages. The fit itself arrives
 * ready made: only residuals and those percentages are worked out here.
 */
#include "app/DiagnosticsView.h"

#include "base/NumberText.h"
#include "base/Utf8Text.h"
#include "session/RunTexts.h"

#include <cmath>
#include <limits>

namespace ombrive {

namespace {

// Totals and single flows or activities get three decimals, mean costs and measures of fit four;
// beta alone is written with six.
constexpr int totalDecimals = 3;
constexpr int fitDecimals = 4;

std::string label(const LabelArray& names, std::int32_t index) {
    return utf8Label(names.labelOrEmpty(static_cast<std::size_t>(index)));
}

// Log axes where the positive values span at least three decades.
bool spansDecades(const ReportChart& chart, bool onX) {
    // These starting values mean "no positive point yet": high stays 0 then, and the return below
    // answers false before it divides.
    double low = std::numeric_limits<double>::infinity(), high = 0.0;
    for (const ChartSeries& s : chart.series)
        for (const ChartPoint& p : s.points) {
            const double v = onX ? p.x : p.y;
            // Zero and negative values have no logarithm and are left out, so they neither force
            // nor prevent a log scale.
            if (v > 0.0 && std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
    // Values from 2 to 1500 give a ratio of 750 and stay linear; from 2 to 2000 the ratio is 1000
    // and the axis becomes logarithmic.
    return high > 0.0 && high / low >= 1000.0;
}

void chooseLogAxes(ReportChart& chart) {
    // Observed and modelled share one scale, so the diagonal stays y = x.
    const bool log = spansDecades(chart, true) || spansDecades(chart, false);
    // One axis with a wide span is enough to switch both: x from 5 to 400 is a ratio of 80, but y
    // from 0.1 to 300 is 3000, so both turn logarithmic.
    chart.logX = chart.logY = log;
}

// Puts two fits into one table: first f.flows with the totals and beta, then five rows from
// f.commuting, told apart by their "Pendolari Pij (r)" prefix. The cost totals appear twice, the
// second time as summed in double, so that digits lost in the float sums can be seen by comparing
// the rows.
ReportTable flowTable(const FitDiagnostics& f) {
    const FlowFit& flows = f.flows;
    ReportTable t{
        "Flussi Fij osservati e flussi modellati al beta corrente", {"Grandezza", "Valore"}, {}};
    t.rows = {
        {"beta", figureText(f.beta, 6)},
        {"cTot (costo totale osservato)", figureText(f.cTot, totalDecimals)},
        {"cTot (cal) (costo totale modellato)", figureText(f.cTotCal, totalDecimals)},
        {"Coppie di località", std::to_string(flows.pairs)},
        {"Flussi osservati, totale", figureText(flows.observedTotal, totalDecimals)},
        {"Flussi modellati, totale", figureText(flows.modelledTotal, totalDecimals)},
        {"Costo medio osservato", figureText(flows.observedMeanCost, fitDecimals)},
        {"Costo medio modellato", figureText(flows.modelledMeanCost, fitDecimals)},
        {"SRMSE", figureText(flows.srmse, fitDecimals)},
        {"R² = 1 − SSres / SStot", figureText(flows.r2, fitDecimals)},
        {"Indice di Sørensen (media sulle coppie)", figureText(flows.sorensen, fitDecimals)},
        {"Correlazione al quadrato r²", figureText(flows.correlation2, fitDecimals)},
        {"Parte comune 2·Σmin(F, F̂) / (ΣF + ΣF̂)", figureText(flows.commonPart, fitDecimals)},
        {"cTot in double", figureText(f.cTotAccurate, totalDecimals)},
        {"cTot (cal) in double", figureText(f.cTotCalAccurate, totalDecimals)},
        {"Coppie con flusso osservato", std::to_string(flows.observedPairs)},
    };
    const FlowFit& own = f.commuting;
    const std::vector<std::vector<std::string>> commuting = {
        {"Pendolari Pij (r), totale", figureText(own.modelledTotal, totalDecimals)},
        {"Pendolari Pij (r), costo medio", figureText(own.modelledMeanCost, fitDecimals)},
        {"Pendolari Pij (r), SRMSE", figureText(own.srmse, fitDecimals)},
        {"Pendolari Pij (r), R²", figureText(own.r2, fitDecimals)},
        {"Pendolari Pij (r), parte comune", figureText(own.commonPart, fitDecimals)},
    };
    t.rows.insert(t.rows.end(), commuting.begin(), commuting.end());
    return t;
}

// The largest residuals between places of the model's own commuters.
ReportTable residualTable(const FitDiagnostics& f, const ModelState& state) {
    ReportTable t{"Residui maggiori tra luoghi: pendolari Pij (r) e Fij osservati",
                  {"Origine", "Destinazione", "Osservato", "Modellato", "Residuo"},
                  {}};
    // Both ends of a pair are labelled from ERows, since origin and destination index the same
    // places. The residual is modelled minus observed: 120 observed and 90 modelled give -30. The
    // order is the one the list came in.
    for (const FlowPair& p : f.commuting.largestResiduals)
        t.rows.push_back({label(state.ERows, p.origin), label(state.ERows, p.destination),
                          figureText(p.observed, totalDecimals),
                          figureText(p.modelled, totalDecimals),
                          figureText(p.modelled - p.observed, totalDecimals)});
    return t;
}

ReportTable zoneTable(const FitDiagnostics& f) {
    ReportTable t{"Per zona: E e P osservati e simulati",
                  {"Zona", "E osservato", "E simulato", "Residuo E", "P osservato", "P simulato",
                   "Residuo P"},
                  {}};
    // Residuals have the same sign as in the table of pairs, so a positive one means that the
    // model puts too much into the zone.
    for (const ZoneFit& z : f.zones)
        t.rows.push_back({utf8Label(z.name), figureText(z.observedE, totalDecimals),
                          figureText(z.modelledE, totalDecimals),
                          figureText(z.modelledE - z.observedE, totalDecimals),
                          figureText(z.observedP, totalDecimals),
                          figureText(z.modelledP, totalDecimals),
                          figureText(z.modelledP - z.observedP, totalDecimals)});
    return t;
}

// Serves both sectors and occupations: what heads the column of names, and where heads the column
// that tells in which row the largest gap lies, a location for E and a zone for P.
ReportTable columnTable(const std::string& title, const std::string& what, const std::string& where,
                        const std::vector<ColumnFit>& columns) {
    ReportTable t{
        title,
        {what, "Celle", "Osservato", "Modellato", "SRMSE", "R²", "Scarto massimo", where, "r²"},
        {}};
    // The cells must follow the order of the headings above. A negative maxGapRow means that no
    // row holds a largest gap, and "-" stands in place of its name.
    for (const ColumnFit& c : columns)
        t.rows.push_back(
            {utf8Label(c.name), std::to_string(c.cells), figureText(c.observedTotal, totalDecimals),
             figureText(c.modelledTotal, totalDecimals), figureText(c.srmse, fitDecimals),
             figureText(c.r2, fitDecimals), figureText(c.maxGap, fitDecimals),
             c.maxGapRow < 0 ? "-" : utf8Label(c.maxGapLocation),
             figureText(c.correlation2, fitDecimals)});
    return t;
}

ReportChart flowChart(const FitDiagnostics& f, const ModelState& state) {
    ReportChart c;
    c.kind = ChartKind::scatter;
    c.tab = "Flussi";
    c.title = "Flussi tra località: osservati (Fij) e modellati (FijCal)";
    c.xTitle = "Fij osservato";
    c.yTitle = "FijCal modellato";
    c.diagonal = true;
    ChartSeries pairs{"Coppie di località", {}};
    // Only the pairs in largestPairs become points, so the chart can show fewer than the number of
    // pairs given in the flow table.
    for (const FlowPair& p : f.flows.largestPairs)
        pairs.points.push_back(
            {p.observed, p.modelled,
             label(state.ERows, p.origin) + " → " + label(state.ERows, p.destination)});
    c.series.push_back(std::move(pairs));
    // Has to come after the series is added: on a chart without points no span is found and the
    // axes would stay linear.
    chooseLogAxes(c);
    return c;
}

// Makes one series for each column, so that each sector or occupation has its own name in the
// chart. rowNames must be the labels that the cells' row numbers index: ERows for the activities,
// PRows for the residents.
ReportChart columnChart(const std::string& tab, const std::string& title, const std::string& x,
                        const std::string& y, const std::vector<ColumnFit>& columns,
                        const LabelArray& rowNames) {
    ReportChart c;
    c.kind = ChartKind::scatter;
    c.tab = tab;
    c.title = title;
    c.xTitle = x;
    c.yTitle = y;
    c.diagonal = true;
    for (const ColumnFit& column : columns) {
        ChartSeries s{utf8Label(column.name), {}};
        for (const CellFit& cell : column.points)
            s.points.push_back({cell.observed, cell.modelled, label(rowNames, cell.row)});
        c.series.push_back(std::move(s));
    }
    chooseLogAxes(c);
    return c;
}

// Bars are tied to their cost band by position alone: x is 0 throughout, and the nth point of a
// series belongs to the nth category. The categories come from f.flows, so the bands of
// f.commuting must be the same ones in the same order.
ReportChart costChart(const FitDiagnostics& f) {
    ReportChart c;
    c.kind = ChartKind::bars;
    c.tab = "Costi";
    c.title = "Distribuzione dei flussi per costo dello spostamento";
    c.xTitle = "Costo (Cij)";
    c.yTitle = "Quota dei flussi (%)";
    ChartSeries observed{"Osservati", {}}, modelled{"FijCal", {}}, own{"Pij (r)", {}};
    for (std::size_t n = 0; n < f.commuting.costBands.size(); ++n) {
        const double share = f.commuting.costBands[n].modelledShare;
        // A share of 0.125 becomes a bar of 12.5. One that is not finite becomes 0 and not a gap,
        // because leaving the point out would shift the bars after it to the wrong band.
        own.points.push_back({0.0, std::isfinite(share) ? 100.0 * share : 0.0, {}});
    }
    for (const CostBand& b : f.flows.costBands) {
        c.categories.push_back(formatFixed(b.from, 1) + "–" + formatFixed(b.to, 1));
        observed.points.push_back(
            {0.0, std::isfinite(b.observedShare) ? 100.0 * b.observedShare : 0.0, {}});
        modelled.points.push_back(
            {0.0, std::isfinite(b.modelledShare) ? 100.0 * b.modelledShare : 0.0, {}});
    }
    c.series = {std::move(observed), std::move(modelled), std::move(own)};
    return c;
}

// The switch has no default, so that a compiler which checks enum switches can point out a kind
// added later; the empty text after it is for a value outside the four.
const char* kindName(PressKind kind) {
    switch (kind) {
    case PressKind::simulate:
        return "Simula";
    case PressKind::calibrateBeta:
        return "Calib. Beta";
    case PressKind::calibrateW:
        return "Calib. W";
    case PressKind::fitBeta:
        return "Adatta beta";
    }
    return "";
}

// One line per stretch of presses of the same kind, in the order they came.
ReportChart convergenceChart(const std::vector<PressRecord>& history) {
    ReportChart c;
    c.kind = ChartKind::lines;
    c.tab = "Convergenza";
    c.title = history.empty() ? "Convergenza: nessuna pressione dall'avvio o dall'ultimo LOAD"
                              : "Convergenza delle pressioni dall'avvio o dall'ultimo LOAD";
    c.xTitle = "Pressione";
    c.yTitle = "Variazione, o r per beta";
    c.logY = true;
    // Presses of the kinds simulate, simulate, calibrateBeta, simulate give three series, with x
    // at 1 and 2, then 3, then 4. The position counts through the whole history, while the text of
    // the point gives the record's own number.
    for (std::size_t n = 0; n < history.size(); ++n) {
        const PressRecord& r = history[n];
        // The test of n == 0 comes first: it keeps history[n - 1] in range and makes sure that a
        // series exists before back() is used.
        if (n == 0 || history[n - 1].kind != r.kind)
            c.series.push_back({kindName(r.kind), {}});
        c.series.back().points.push_back(
            {static_cast<double>(n + 1), r.change,
             std::string(kindName(r.kind)) + ", " +
                 (r.kind == PressKind::fitBeta ? "valutazione " : "pressione ") +
                 std::to_string(r.press)});
    }
    return c;
}

} // namespace

// Used for figures that may have no value, so that the user reads "-" and not the text of a NaN or
// an infinity.
std::string figureText(double value, int decimals) {
    return std::isfinite(value) ? formatFixed(value, decimals) : std::string("-");
}

ReportView diagnosticsView(const FitDiagnostics& f, const ModelState& state) {
    ReportView view;
    if (f.observedReplaced)
        view.notice =
            "Attenzione: E è uguale a Esim bit per bit, cioè un \"Simula\" ha già messo i "
            "valori del modello al posto delle attività osservate, e qui il modello è "
            "confrontato con se stesso. Per calibrare, caricare di nuovo i dati osservati "
            "(LOAD).";
    // Added to the first notice and not put in its place, since both conditions can hold at once;
    // the space is needed only when there is a text before it.
    if (f.floatTotalsLost)
        view.notice +=
            (view.notice.empty() ? "" : " ") +
            sentence(lostTotalsText(f.cTot, f.cTotAccurate, f.cTotCal, f.cTotCalAccurate)) +
            " Le cifre qui usano le somme in double.";
    view.tables = {flowTable(f),
                   columnTable("Addetti per settore: E osservato e simulato", "Settore", "Località",
                               f.activities),
                   columnTable("Residenti per occupazione: P osservato e simulato", "Occupazione",
                               "Zona", f.residents),
                   zoneTable(f), residualTable(f, state)};
    // The label arrays differ on purpose: rows of E are looked up in ERows and rows of P in PRows,
    // and swapping them would name the wrong places.
    view.charts = {
        flowChart(f, state),
        columnChart("Addetti (E)", "Addetti per località e settore: osservati e simulati",
                    "E osservato", "E simulato", f.activities, state.ERows),
        columnChart("Residenti (P)", "Residenti per zona e occupazione: osservati e simulati",
                    "P osservato", "P simulato", f.residents, state.PRows),
        costChart(f), convergenceChart(f.history)};
    return view;
}

} // namespace ombrive
