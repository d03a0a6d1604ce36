#pragma once

#include "io/ZoneGeometry.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ombrive {

// Maps of values by zone as inline SVG for self-contained pages and files:
// no script, no font or style from outside. Every zone carries its name and
// value as a title, which browsers show on hover.
namespace zonemap {

// Sequential: low to high in one hue. Diverging: classes symmetric around 0,
// for a residual or a change, negative values red, positive blue.
enum class Scheme { sequential, diverging };

// Flows between locations, the zones first, then the point units.
struct Flow {
    std::size_t from = 0, to = 0;
    double value = 0.0;
};

struct FlowSet {
    std::string name;   // in the legend
    std::string colour; // a CSS colour
    bool dashed = false;
    std::vector<Flow> flows;
};

struct MapContent {
    std::string title;
    std::vector<std::string> zoneLabels, unitLabels;
    // Per zone; NaN for no value (drawn hatched grey). Empty: outlines only.
    std::vector<double> zoneValues;
    // Per point unit, coloured with the zones' classes; empty: plain symbols.
    std::vector<double> unitValues;
    Scheme scheme = Scheme::sequential;
    int classes = 5;
    std::vector<FlowSet> flowSets;
    int width = 640, height = 480;
};

// The bounds of the classes, from the lowest to the highest: classes + 1
// values for sequential quantile classes (fewer when values repeat), or the
// symmetric bounds -m .. m of a diverging scheme, m the largest |value|.
// Non-finite values are left out; no finite value gives no bounds.
std::vector<double> classBounds(const std::vector<double>& values, int classes, Scheme scheme);

// The class of a value among bounds (0 = lowest); -1 for no class.
int classOf(double value, const std::vector<double>& bounds);

// A round length (1, 2 or 5 times a power of ten) of about a quarter of span.
double scaleBarLength(double span);

// The scale bar's text for a length in metres: "500 m", "20 km".
std::string distanceText(double metres);

std::string zoneMapSvg(const ZoneGeometry& geometry, const MapContent& content);

// The colours of a map as the SVG has them, for a front end that draws the
// map itself: per zone and per point unit its fill ("" for no value) and
// its value as shown, and the legend (colour, text), highest class first.
struct MapColours {
    std::vector<std::string> zoneFills, unitFills;
    std::vector<std::string> zoneTexts, unitTexts;
    std::vector<std::pair<std::string, std::string>> legend;
};
MapColours mapColours(const MapContent& content);

// The largest count flows of a place-to-place matrix layer (rows x cols,
// row-major), leaving out a place's flow to itself, largest first.
std::vector<Flow> largestFlows(const float* values, std::size_t rows, std::size_t cols,
                               std::size_t count);

} // namespace zonemap

} // namespace ombrive
