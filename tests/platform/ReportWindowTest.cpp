#include "platform/CReportWindow.h"
#include "platform/CWinApp.h"
#include "platform/UiDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

namespace ombrive {

namespace {

ReportChart manySeries(ChartKind kind, int count) {
    ReportChart c;
    c.kind = kind;
    c.tab = "Serie";
    for (int n = 0; n < count; ++n)
        c.series.push_back(
            {"serie " + std::to_string(n), {{1.0, 1.0 + n, ""}, {2.0, 2.0 + n, ""}}});
    return c;
}

class ReportWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureToolkit(); }
    std::vector<uiDriver::SeriesLook> shown(const ReportChart& chart) {
        ReportView view;
        view.charts = {chart};
        window.Create("Prova", nullptr);
        window.setView(view);
        return uiDriver::chartSeries(window, 0);
    }
    CReportWindow window;
};

// Thirty series, thirty colours; the thirty-first has the first's colour
// with dashes (lines) or another marker (points), so it is told apart too.
TEST_F(ReportWindowTest, ThirtyColoursThenDashesOrMarkers) {
    for (const ChartKind kind : {ChartKind::lines, ChartKind::scatter}) {
        const auto looks = shown(manySeries(kind, 31));
        ASSERT_EQ(looks.size(), 31u);
        std::set<std::uint32_t> colours;
        for (int n = 0; n < 30; ++n)
            colours.insert(looks[static_cast<std::size_t>(n)].colour);
        EXPECT_EQ(colours.size(), 30u);
        EXPECT_EQ(looks[30].colour, looks[0].colour);
        if (kind == ChartKind::lines)
            EXPECT_NE(looks[30].pen, looks[0].pen);
        else
            EXPECT_NE(looks[30].marker, looks[0].marker);
    }
}

TEST_F(ReportWindowTest, SeriesOfOneNameShareTheirLook) {
    ReportChart c = manySeries(ChartKind::lines, 3);
    c.series.push_back({"serie 0", {{3.0, 1.0, ""}}});
    const auto looks = shown(c);
    ASSERT_EQ(looks.size(), 4u);
    EXPECT_EQ(looks[3].colour, looks[0].colour);
    EXPECT_EQ(looks[3].pen, looks[0].pen);
    EXPECT_NE(looks[1].colour, looks[0].colour);
}

// A change of 0 shows on a logarithmic axis, under every other value;
// a negative value or a NaN does not.
TEST_F(ReportWindowTest, ZeroOnALogarithmicAxisIsDrawnOnItsFloor) {
    ReportChart c;
    c.kind = ChartKind::lines;
    c.tab = "Convergenza";
    c.logY = true;
    c.series = {
        {"Simula",
         {{1, 0.5, ""}, {2, 1e-3, ""}, {3, 0.0, ""}, {4, -1.0, ""}, {5, std::nan(""), ""}}}};
    const auto looks = shown(c);
    ASSERT_EQ(looks.size(), 1u);
    ASSERT_EQ(looks[0].points.size(), 3u);
    EXPECT_EQ(looks[0].points[2].first, 3.0);
    EXPECT_GT(looks[0].points[2].second, 0.0);
    EXPECT_LT(looks[0].points[2].second, 1e-3);
    const std::string tip = uiDriver::hoverChartPoint(window, 0, 0, 2);
    EXPECT_EQ(tip.substr(tip.rfind(':')), ": 0") << "its tooltip says what it is";
}

// Up to as many series as a screen has room for, each shows in the legend
// by its whole name and whole, the last as much as the first.
TEST_F(ReportWindowTest, EveryLegendEntryIsWhole) {
    for (const ChartKind kind : {ChartKind::lines, ChartKind::scatter, ChartKind::bars})
        for (const int count : {2, 5, 22, 31}) {
            ReportChart c = manySeries(kind, count);
            if (kind == ChartKind::bars)
                c.categories = {"zona A", "zona B"};
            ReportView view;
            view.charts = {c};
            CReportWindow shownWindow;
            shownWindow.Create("Prova", nullptr);
            shownWindow.setView(view);
            const auto entries = uiDriver::legendEntries(shownWindow, 0);
            std::set<std::string> names;
            for (const auto& [name, whole] : entries) {
                EXPECT_TRUE(whole) << name << " of " << count << " is clipped";
                names.insert(name);
            }
            std::set<std::string> expected;
            for (const ChartSeries& s : c.series)
                expected.insert(s.name);
            EXPECT_EQ(names, expected) << count << " series, kind " << static_cast<int>(kind);
        }
}

// Many series of many points, and a long table: the view of a large area.
constexpr int pointsPerSeries = 1000;
ReportView largeView(double shift) {
    ReportView view;
    ReportChart c;
    c.kind = ChartKind::scatter;
    c.tab = "Addetti";
    for (int n = 0; n < 31; ++n) {
        ChartSeries s{"settore " + std::to_string(n), {}};
        for (int k = 0; k < pointsPerSeries; ++k)
            s.points.push_back({1.0 + k, 1.0 + k * (1.0 + 0.01 * n) + shift, ""});
        c.series.push_back(std::move(s));
    }
    view.charts = {c};
    ReportTable t{"Per zona", {"Zona", "Valore"}, {}};
    for (int k = 0; k < 3000; ++k)
        t.rows.push_back({"Z" + std::to_string(k), std::to_string(k + shift)});
    view.tables = {t};
    return view;
}

struct Drawn {
    std::vector<uiDriver::SeriesLook> series;
    std::vector<std::string> cells;
};

Drawn drawnView(CReportWindow& w) {
    Drawn d{uiDriver::chartSeries(w, 0), {}};
    for (int row = 0; row < w.tableRows(0); ++row)
        d.cells.push_back(w.cellText(0, row, 0) + "|" + w.cellText(0, row, 1));
    return d;
}

void expectSameDrawing(const Drawn& shown, const Drawn& expected) {
    ASSERT_EQ(shown.series.size(), expected.series.size());
    for (std::size_t n = 0; n < shown.series.size(); ++n) {
        EXPECT_EQ(shown.series[n].colour, expected.series[n].colour) << n;
        EXPECT_EQ(shown.series[n].marker, expected.series[n].marker) << n;
        EXPECT_EQ(shown.series[n].points, expected.series[n].points) << n;
    }
    EXPECT_EQ(shown.cells, expected.cells);
}

// Drawn all at once, as a window that never gave the event loop a turn.
Drawn drawnAtOnce(const ReportView& view) {
    CReportWindow w;
    w.Create("Prova", nullptr);
    w.setView(view);
    w.finishPainting();
    return drawnView(w);
}

// Runs the event loop until the window has drawn everything, noting how many
// points each turn found drawn; gives up after many turns.
std::vector<std::size_t> turnsUntilDrawn(CReportWindow& w) {
    std::vector<std::size_t> seen;
    bool probing = true;
    std::function<void()> probe = [&] {
        seen.push_back(uiDriver::pointsDrawn(w));
        if (w.painting())
            uiDriver::afterDelay(0, probe);
        else
            probing = false;
    };
    uiDriver::afterDelay(0, probe);
    for (int turn = 0; probing && turn < 100000; ++turn)
        uiDriver::processEvents();
    return seen;
}

// A large view comes slice by slice: between two slices the event loop runs
// other work (here a probe, for the user the input and the repaints), and
// what is drawn in the end is what drawing it at once gives.
TEST_F(ReportWindowTest, ALargeViewIsDrawnBetweenTurnsOfTheEventLoop) {
    const ReportView view = largeView(0.0);
    window.Create("Prova", nullptr);
    window.setView(view);
    EXPECT_TRUE(window.painting());
    EXPECT_EQ(uiDriver::pointsDrawn(window), 0u) << "setView leaves the points to the slices";
    const std::vector<std::size_t> seen = turnsUntilDrawn(window);
    EXPECT_FALSE(window.painting());
    const std::size_t total = 31u * pointsPerSeries;
    std::size_t partial = 0;
    for (std::size_t n = 0; n < seen.size(); ++n) {
        if (seen[n] > 0 && seen[n] < total)
            ++partial;
        if (n > 0) {
            EXPECT_GE(seen[n], seen[n - 1]);
        }
    }
    EXPECT_GT(partial, 10u) << "the probe ran while the points were coming";
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), total);
    expectSameDrawing(drawnView(window), drawnAtOnce(view));
}

// A new view while one is being drawn: what is left of the old one is
// dropped, and nothing of it shows over the new one, however the turns fall.
TEST_F(ReportWindowTest, ANewViewStopsTheDrawingOfTheOldOne) {
    const ReportView oldView = largeView(0.0), newView = largeView(0.5);
    const Drawn expected = drawnAtOnce(newView);
    for (const int turns : {0, 1, 20}) {
        CReportWindow w;
        w.Create("Prova", nullptr);
        w.setView(oldView);
        for (int turn = 0; turn < turns; ++turn)
            uiDriver::processEvents();
        w.setView(newView);
        turnsUntilDrawn(w);
        EXPECT_FALSE(w.painting());
        expectSameDrawing(drawnView(w), expected);
    }
}

// The tooltip of a point or a bar stays while the pointer moves on it and
// while it rests there (the toolkit's tooltip event), and goes when the
// pointer leaves it.
TEST_F(ReportWindowTest, ATooltipStaysWhileThePointerIsOnItsItem) {
    ReportChart points;
    points.kind = ChartKind::scatter;
    points.tab = "Punti";
    points.xTitle = "x";
    points.yTitle = "y";
    points.series = {{"serie", {{1.0, 1.0, "primo"}, {5.0, 2.5, "secondo"}, {9.0, 4.0, "terzo"}}}};
    ReportChart bars;
    bars.kind = ChartKind::bars;
    bars.tab = "Barre";
    bars.categories = {"0–1", "1–2", "2–3"};
    bars.series = {{"Osservati", {{0, 30.0, ""}, {0, 50.0, ""}, {0, 20.0, ""}}},
                   {"Modellati", {{0, 25.0, ""}, {0, 55.0, ""}, {0, 20.0, ""}}}};
    ReportView view;
    view.charts = {points, bars};
    window.Create("Prova", nullptr);
    window.setView(view);
    struct Case {
        int chart, series, item;
        std::string tip; // the start of the tooltip
    };
    for (const Case& c : {Case{0, 0, 1, "secondo"}, Case{1, 1, 1, "1–2\nModellati: 55"},
                          Case{1, 0, 0, "0–1\nOsservati: 30"}}) {
        const std::string onIt = uiDriver::movePointerOnChart(window, c.chart, c.series, c.item);
        EXPECT_EQ(onIt.rfind(c.tip, 0), 0u) << onIt;
        EXPECT_EQ(uiDriver::restPointerOnChart(window, c.chart), onIt) << c.tip;
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 1}}) {
            EXPECT_EQ(uiDriver::movePointerOnChart(window, c.chart, c.series, c.item, dx, dy), onIt)
                << c.tip << " moved by " << dx << ", " << dy;
            EXPECT_EQ(uiDriver::restPointerOnChart(window, c.chart), onIt)
                << c.tip << " resting after a move by " << dx << ", " << dy;
        }
        EXPECT_EQ(uiDriver::movePointerOffChart(window, c.chart), "") << c.tip;
        EXPECT_EQ(uiDriver::restPointerOnChart(window, c.chart), "") << c.tip;
    }
}

} // namespace

} // namespace ombrive
