#include "platform/CReportWindow.h"
#include "platform/CWinApp.h"
#include "platform/UiDriver.h"

#include <gtest/gtest.h>

#include <cmath>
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

} // namespace

} // namespace ombrive
