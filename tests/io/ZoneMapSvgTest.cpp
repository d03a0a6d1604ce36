#include "io/ZoneMapSvg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ombrive {

namespace {

using zonemap::Scheme;

const double none = std::numeric_limits<double>::quiet_NaN();

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(ZoneMapClasses, BoundsAreQuantilesOrSymmetricAroundZero) {
    const struct {
        std::vector<double> values;
        int classes;
        Scheme scheme;
        std::vector<double> bounds;
    } cases[] = {
        {{5, 1, 4, 2, 3}, 4, Scheme::sequential, {1, 2, 3, 4, 5}},
        {{1, 1, 1, 9}, 3, Scheme::sequential, {1, 9}},
        {{7, 7}, 5, Scheme::sequential, {7, 7}},
        {{none, 2, INFINITY, 4}, 1, Scheme::sequential, {2, 4}},
        {{-1, 3, 0.5}, 3, Scheme::diverging, {-3, -1, 1, 3}},
        // An even count is made odd, so that 0 is in the middle of a class.
        {{-2, 1}, 2, Scheme::diverging, {-2, -2.0 / 3, 2.0 / 3, 2}},
        {{none}, 5, Scheme::sequential, {}},
    };
    for (const auto& c : cases) {
        const std::vector<double> got = zonemap::classBounds(c.values, c.classes, c.scheme);
        ASSERT_EQ(got.size(), c.bounds.size());
        for (std::size_t n = 0; n < got.size(); ++n)
            EXPECT_DOUBLE_EQ(got[n], c.bounds[n]) << n;
    }
}

TEST(ZoneMapClasses, EveryValueFallsInOneClassAndTheEndsInTheOuterOnes) {
    const std::vector<double> bounds = {0, 10, 20, 30};
    const struct {
        double value;
        int wanted;
    } cases[] = {{0, 0}, {9.99, 0}, {10, 1}, {25, 2}, {30, 2}, {-0.1, -1}, {30.1, -1}, {none, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(zonemap::classOf(c.value, bounds), c.wanted) << c.value;
    EXPECT_EQ(zonemap::classOf(1.0, {}), -1);
}

TEST(ZoneMapScale, TheBarIsARoundLengthOfAboutAQuarterOfTheMap) {
    const struct {
        double span, length;
        const char* text;
    } cases[] = {{48000, 10000, "10 km"}, {4000, 1000, "1 km"}, {90000, 20000, "20 km"},
                 {2500, 500, "500 m"},    {9, 2, "2 m"},        {6000, 1000, "1 km"}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(zonemap::scaleBarLength(c.span), c.length) << c.span;
        EXPECT_EQ(zonemap::distanceText(c.length), c.text);
    }
    EXPECT_EQ(zonemap::distanceText(1500), "1.5 km");
    EXPECT_DOUBLE_EQ(zonemap::scaleBarLength(0), 0);
}

ZoneGeometry twoZonesAndAUnit() {
    ZoneGeometry g;
    g.zones = {{{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}},
               {{{1000, 0}, {3000, 0}, {3000, 1000}, {1000, 1000}},
                {{1500, 200}, {1600, 200}, {1600, 300}}},
               {}};
    g.units = {MapPoint{500, 500}};
    return g;
}

// Each zone is one path with its name and value on hover, its holes drawn
// by the even-odd rule; a zone without a value is hatched, one without a
// shape is not drawn; the point unit is a symbol.
TEST(ZoneMapSvg, DrawsEachZoneWithItsValueAndAUnitAsASymbol) {
    zonemap::MapContent content;
    content.title = "E <totale>";
    content.zoneLabels = {"Alfa & C.", "Beta", "Gamma"};
    content.unitLabels = {"Porto"};
    content.zoneValues = {12.5, none, 3};
    const std::string svg = zonemap::zoneMapSvg(twoZonesAndAUnit(), content);
    EXPECT_EQ(count(svg, "</path>"), 2u);
    EXPECT_NE(svg.find("<title>Alfa &amp; C.: 12.5</title>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<title>Beta: nessun valore</title>"), std::string::npos);
    EXPECT_EQ(svg.find("Gamma"), std::string::npos);
    EXPECT_NE(svg.find("fill=\"url(#nessuno)\"><title>Beta"), std::string::npos);
    EXPECT_NE(svg.find("E &lt;totale&gt;"), std::string::npos);
    EXPECT_NE(svg.find("fill-rule=\"evenodd\""), std::string::npos);
    // Beta's hole is a second subpath of its path.
    EXPECT_EQ(count(svg, "Z"), 3u);
    EXPECT_NE(svg.find("<title>Porto</title></rect>"), std::string::npos);
    EXPECT_NE(svg.find("unità puntuale"), std::string::npos);
    // The legend: one entry per class plus the one for no value.
    EXPECT_NE(svg.find("3.0 – 12.5"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">nessun valore</text>"), std::string::npos);
}

// The scale bar says a length in the plane's metres that matches its drawn
// width: the 3 km wide map at 1 px per ... whatever the pixels, bar length
// over map width is 500 m over 3000 m.
TEST(ZoneMapSvg, TheScaleBarsDrawnLengthMatchesItsText) {
    zonemap::MapContent content;
    content.zoneValues = {1, 2, 3};
    content.width = 590; // 400 px for the map itself
    content.height = 1000;
    const std::string svg = zonemap::zoneMapSvg(twoZonesAndAUnit(), content);
    EXPECT_NE(svg.find(">500 m</text>"), std::string::npos) << svg;
    // The map is 3000 m over 566 px (590 - legend - margins): half the bar
    // is one rect of 250 m.
    const std::size_t bar = svg.find("class=\"scala\"");
    ASSERT_NE(bar, std::string::npos);
    const std::size_t width = svg.find("width=\"", bar) + 7;
    const double half = std::stod(svg.substr(width));
    EXPECT_NEAR(half, 250.0 * (590 - 190 - 24) / 3000.0, 0.1);
}

TEST(ZoneMapSvg, FlowsAreLinesWithWidthsByValueLeavingOutFlowsWithinAPlace) {
    zonemap::MapContent content;
    content.zoneLabels = {"Alfa", "Beta", "Gamma"};
    content.unitLabels = {"Porto"};
    content.flowSets = {{"osservati", "#000000", false, {{0, 1, 100}, {3, 1, 50}, {1, 1, 500}}},
                        {"modellati", "#ff0000", true, {{1, 2, 80}}}};
    const std::string svg = zonemap::zoneMapSvg(twoZonesAndAUnit(), content);
    // Alfa to Beta and Porto to Beta; Beta to itself and to Gamma (no shape)
    // are not drawn.
    EXPECT_EQ(count(svg, "<line x1"), 2u + 2u) << svg; // two in the legend
    EXPECT_NE(svg.find("osservati: Alfa → Beta"), std::string::npos);
    EXPECT_NE(svg.find("osservati: Porto → Beta"), std::string::npos);
    // Widths by value, against the largest of all sets (500).
    EXPECT_NE(svg.find("stroke-width=\"2.0\"><title>osservati: Alfa"), std::string::npos) << svg;
    EXPECT_NE(svg.find("stroke-width=\"1.4\"><title>osservati: Porto"), std::string::npos);
}

TEST(ZoneMapFlows, TheLargestFlowsComeFirstWithoutAPlacesFlowToItself) {
    const float values[] = {900, 5,   7, //
                            3,   900, 0, //
                            8,   1,   900};
    const auto flows = zonemap::largestFlows(values, 3, 3, 3);
    ASSERT_EQ(flows.size(), 3u);
    EXPECT_EQ(flows[0].from, 2u);
    EXPECT_EQ(flows[0].to, 0u);
    EXPECT_DOUBLE_EQ(flows[1].value, 7);
    EXPECT_DOUBLE_EQ(flows[2].value, 5);
    EXPECT_EQ(zonemap::largestFlows(values, 3, 3, 100).size(), 5u);
}

} // namespace

} // namespace ombrive
