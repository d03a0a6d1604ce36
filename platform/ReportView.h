#pragma once

#include <string>
#include <vector>

namespace ombrive {

// What a report window shows, as plain data: tables of text and charts of
// numbers. Texts are UTF-8; numbers are already what is to be drawn.

struct ReportTable {
    std::string title;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows; // each as long as the header
};

struct ChartPoint {
    double x = 0.0, y = 0.0;
    std::string label; // shown with the values when the pointer rests on it
};

struct ChartSeries {
    // Series of the same name share a look and one legend entry. Each name has
    // a colour of its own up to thirty; beyond, the colours come again with
    // dashes (lines) or another marker (points).
    std::string name;
    std::vector<ChartPoint> points;
};

enum class ChartKind {
    scatter, // points; with `diagonal` the line y = x under them
    bars,    // one bar per category and series: the y of the series' n-th point
    lines,   // each series a line through its points
};

struct ReportChart {
    ChartKind kind = ChartKind::scatter;
    std::string tab;   // the tab's name
    std::string title; // above the chart; also the default name of its file
    std::string xTitle, yTitle;
    // Points with a value below 0 are left out of a logarithmic axis, and so is
    // an x of 0; a y of 0 (a change of nothing) is drawn on the axis' floor.
    bool logX = false, logY = false;
    bool diagonal = false;
    std::vector<std::string> categories; // bars only
    std::vector<ChartSeries> series;
};

struct ReportView {
    std::string notice; // a warning above the tables; empty: none
    std::vector<ReportTable> tables;
    std::vector<ReportChart> charts;
};

} // namespace ombrive
