#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ombrive {

// Small charts as inline SVG for self-contained HTML pages: no script, no
// font or style from outside. Texts given here are escaped for HTML.
namespace svgchart {

struct Series {
    std::string name;   // in the legend, when two or more series have a name
    std::string colour; // a CSS colour
    std::vector<std::pair<double, double>> points;
};

struct Frame {
    std::string title, xLabel, yLabel;
    int width = 420, height = 340;
};

// Observed (x) against modelled (y) on equal axes with the line y = x.
// Axes are logarithmic when the positive values span more than two
// decades; points that a logarithmic axis cannot show (0 or below) are left
// out and counted in a note. Non-finite points are left out too.
std::string scatter(const Frame& frame, const std::vector<Series>& series);

// Bars of several series side by side for each category.
std::string groupedBars(const Frame& frame, const std::vector<std::string>& categories,
                        const std::vector<Series>& series);

// Lines through each series' points; y logarithmic when logY (values at or
// below 0 are skipped).
std::string lines(const Frame& frame, const std::vector<Series>& series, bool logY);

// &, <, >, " and ' as entities.
std::string escapeHtml(const std::string& text);

} // namespace svgchart

} // namespace ombrive
