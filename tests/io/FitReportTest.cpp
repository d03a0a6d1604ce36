// The calibration report's page: titles kept whole, the figures named and
// defined, nothing drawn for a group with nothing to show.
#include "io/FitReportHtml.h"
#include "io/SvgChart.h"
#include "model/FitDiagnostics.h"
#include "tests/support/SyntheticArea.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

namespace ombrive {

namespace {

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A title longer than its chart goes over two lines, every word kept; one
// that fits stays one line at the usual size.
TEST(FitReport, ChartTitlesAreNotCut) {
    const std::string title = "WT manufacturing wholesale transport and storage services";
    const std::string svg = svgchart::scatter({title, "osservato", "modellato", 270, 230},
                                              {{"s", "#000", {{1.0, 2.0}}}});
    const std::regex line("<text class=\"title\"[^>]*>([^<]*)</text>");
    std::string joined;
    int lines = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), line); it != std::sregex_iterator();
         ++it, ++lines)
        joined += (joined.empty() ? "" : " ") + (*it)[1].str();
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(joined, title);
    const std::string shortOne =
        svgchart::scatter({"Costruzioni", "x", "y", 270, 230}, {{"s", "#000", {{1.0, 2.0}}}});
    EXPECT_EQ(count(shortOne, "<text class=\"title\""), 1u);
    EXPECT_EQ(count(shortOne, "font-size=\"13\">Costruzioni</text>"), 1u);
}

// Start-up: no flows, no activities: the page says so and draws no empty
// chart, and every figure it shows is defined at the foot of the page.
TEST(FitReport, NothingToShowDrawsNoChart) {
    auto s = std::make_unique<ModelState>(syntheticStudyArea({3, 2, 0, 0, 0, 0, 0, 0, 1}));
    const FitDiagnostics d = computeFitDiagnostics(*s);
    ReportSource source{"stato.OMB", ""};
    source.costUnit = "minuti";
    const std::string page = fitReportHtml(d, source);
    EXPECT_EQ(count(page, "<svg"), 0u) << "no flows, no activity, no press";
    EXPECT_NE(page.find("Stato: stato.OMB, come caricato"), std::string::npos);
    EXPECT_NE(page.find("costi in minuti"), std::string::npos);
    for (const char* defined : {"SRMSE = ", "R&sup2; = 1 &minus; SSres / SStot", "Parte comune = ",
                                "Indice di S&oslash;rensen = ", "Correlazione al quadrato"})
        EXPECT_NE(page.find(defined, page.find("id=\"definizioni\"")), std::string::npos)
            << defined;
}

} // namespace

} // namespace ombrive
