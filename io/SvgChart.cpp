/*
 * Draws scatter, grouped bar and line charts as SVG text built up in strings. Each chart function
 * first scans its points for the range, builds two Axis objects from it, and then appends the
 * opening tag, the grid, the data, the legend and the closing tag in that order, so later parts
 * are painted over earlier ones. Axis widens the range to round ends and is the one place where
 * values become pixels. Values that cannot be placed have to be filtered out before they reach it.
 * Titles, names and categories pass through escapeHtml on their way into the markup.
 */
#include "io/SvgChart.h"

#include "base/NumberText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ombrive {

namespace svgchart {

namespace {

// In pixels. The top holds up to two title lines, the left the tick labels and the turned axis
// title, the bottom the tick labels and the axis title below them.
constexpr double marginLeft = 64, marginRight = 16, marginTop = 34, marginBottom = 48;

std::string px(double v) {
    return formatFixed(v, 1);
}

// One axis: a range of values onto a range of pixels, linear or by decades.
class Axis {
  public:
    // low is placed at firstPixel and high at lastPixel. Vertical axes pass the bottom first,
    // since SVG's y grows downward. With logarithmic, low must be positive.
    Axis(double low, double high, bool logarithmic, double firstPixel, double lastPixel)
        : log(logarithmic), pixel0(firstPixel), pixel1(lastPixel) {
        // A single value 5 becomes 4 to 6 on a linear axis and 0.5 to 50 on a logarithmic one, so
        // map never divides by a zero span for it.
        if (!(low < high)) // one value, or none: a range around it
            low = log ? low / 10 : low - 1, high = log ? high * 10 : high + 1;
        if (log) {
            // The ends go out to whole decades: 3 to 450 becomes 1 to 1000.
            lo = std::pow(10.0, std::floor(std::log10(low)));
            hi = std::pow(10.0, std::ceil(std::log10(high)));
            // Two nearly equal values at a power of ten can have the same rounded logarithm, which
            // would leave an empty range.
            if (!(lo < hi))
                hi = lo * 10;
        } else {
            // For 0 to 437 the rough step 87.4 becomes 100, and the axis runs from 0 to 500 with
            // six ticks.
            step = niceStep((high - low) / 5);
            lo = std::floor(low / step) * step;
            hi = std::ceil(high / step) * step;
        }
    }

    // On a logarithmic axis v must be above 0; the callers drop other points first. Values outside
    // the range are not clamped.
    double map(double v) const {
        const double t = log ? (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo))
                             : (v - lo) / (hi - lo);
        return pixel0 + t * (pixel1 - pixel0);
    }

    std::vector<double> ticks() const {
        std::vector<double> values;
        if (log) {
            // lo and hi are computed powers of ten, so their logarithms are rounded to the nearest
            // integer, not truncated.
            const int first = static_cast<int>(std::lround(std::log10(lo)));
            const int last = static_cast<int>(std::lround(std::log10(hi)));
            // Over more than eight decades every second one gets a tick; with an odd number of
            // decades the last has none, as in 0, 2, 4, 6, 8 for exponents 0 to 9.
            const int every = last - first > 8 ? 2 : 1;
            for (int e = first; e <= last; e += every)
                values.push_back(std::pow(10.0, e));
        } else {
            // The half step of slack keeps the last tick when repeated addition lands a little
            // above hi. A remainder close to 0 is made exactly 0, so its label carries no stray
            // sign.
            for (double v = lo; v <= hi + step / 2; v += step)
                values.push_back(std::fabs(v) < step / 1e9 ? 0.0 : v);
        }
        return values;
    }

    // The tick's text as SVG content: 10 with a raised exponent on a
    // logarithmic axis, otherwise the value with the decimals the step needs.
    std::string label(double v) const {
        // 1, 10, 100 and 1000 are written out; other decades use the raised exponent. The result
        // contains markup and must not be escaped again.
        if (log) {
            const long e = std::lround(std::log10(v));
            if (e >= 0 && e <= 3)
                return formatFixed(v, 0);
            return "10<tspan dy=\"-5\" font-size=\"8\">" + std::to_string(e) + "</tspan>";
        }
        // A step of 0.05 gives ceil(1.30) = 2 decimals, and a step of 0.2 gives 1. Six is the most
        // shown.
        const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
        return groupedDigits(formatFixed(v, std::min(decimals, 6)));
    }

    // The rounded ends of the axis, not the values given to the constructor; scatter draws its
    // diagonal between them.
    double low() const { return lo; }
    double high() const { return hi; }
    bool logarithmic() const { return log; }

  private:
    // Rounds up to 1, 2, 5 or 10 times a power of ten, so there are never more steps than the
    // rough size would give. Zero, negative and non-finite input yields 1, which keeps the
    // division by step valid.
    static double niceStep(double rough) {
        if (!(rough > 0) || !std::isfinite(rough))
            return 1;
        const double decade = std::pow(10.0, std::floor(std::log10(rough)));
        const double f = rough / decade;
        return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * decade;
    }

    // Thin spaces between groups of three digits: 381 140.
    static std::string groupedDigits(const std::string& text) {
        // The sign and the decimals stay out of the grouping.
        const std::size_t start = text[0] == '-' ? 1 : 0;
        std::size_t end = text.find('.');
        if (end == std::string::npos)
            end = text.size();
        std::string out = text;
        // Works from the right, so an insertion does not move the positions still to come. For
        // -1234 n starts at 5, one space goes in at 2, and the loop stops before a space could
        // follow the sign.
        for (std::size_t n = end; n > start + 3; n -= 3)
            out.insert(n - 3, "&#8201;");
        return out;
    }

    // step is set for linear axes only; a logarithmic axis leaves it at 1 and does not use it.
    double lo = 0, hi = 1, step = 1;
    bool log = false;
    double pixel0, pixel1;
};

// Whether the positive values span more than two decades.
bool spansDecades(double smallestPositive, double largest) {
    // A ratio of exactly 100 stays linear. Without positive values scatter passes infinity and 0,
    // whose ratio is 0, so the answer is false.
    return smallestPositive > 0 && largest / smallestPositive > 100;
}

// Characters of a UTF-8 text (its code points).
std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped, so "è", two bytes long, counts
    // once.
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// About how many characters of a bold sans-serif font of this size fit in
// the width.
std::size_t fitting(double width, double fontSize) {
    // Takes 0.6 of the font size as the mean character width: 464 pixels at size 13 give 59
    // characters. The result is at least 1.
    return static_cast<std::size_t>(std::max(1.0, width / (0.6 * fontSize)));
}

// The title in whole words over at most two lines of `room` characters;
// a line that still does not fit is squeezed by the caller, never cut.
std::vector<std::string> titleLines(const std::string& title, std::size_t room) {
    std::vector<std::string> lines(1);
    std::size_t start = 0;
    // The last word sets start to size + 1, which ends the loop. An empty title passes once and
    // gives one empty line.
    while (start <= title.size()) {
        std::size_t end = title.find(' ', start);
        if (end == std::string::npos)
            end = title.size();
        const std::string word = title.substr(start, end - start);
        std::string& line = lines.back();
        // A first word longer than room stays on the first line, since that line is still empty.
        // Once there are two lines, all remaining words join the second, however long it grows.
        if (!line.empty() && characters(line) + 1 + characters(word) > room && lines.size() < 2)
            lines.push_back(word);
        else
            line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    return lines;
}

// Tries one line at size 13, then up to two at size 11 with baselines at 13 and 25, both above the
// plot area.
std::string titleText(const Frame& f) {
    const double room = f.width - 16.0;
    const std::string head = "<text class=\"title\" x=\"" + px(f.width / 2.0) +
                             "\" text-anchor=\"middle\" font-weight=\"600\" ";
    if (characters(f.title) <= fitting(room, 13.0))
        return head + "y=\"18\" font-size=\"13\">" + escapeHtml(f.title) + "</text>\n";
    std::string s;
    const std::vector<std::string> lines = titleLines(f.title, fitting(room, 11.0));
    for (std::size_t n = 0; n < lines.size(); ++n) {
        // textLength makes the viewer fit the line into room. It is set only on lines estimated as
        // too long, because it would stretch a short one.
        const bool squeezed = characters(lines[n]) > fitting(room, 11.0);
        s += head + "y=\"" + px(13.0 + 12.0 * static_cast<double>(n)) + "\" font-size=\"11\"" +
             (squeezed ? " textLength=\"" + px(room) + "\" lengthAdjust=\"spacingAndGlyphs\""
                       : std::string()) +
             ">" + escapeHtml(lines[n]) + "</text>\n";
    }
    return s;
}

// The viewBox has the same numbers as width and height, so one unit is one pixel at natural size.
// The svg element is left open: each chart function appends the closing tag.
std::string open(const Frame& f) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 " +
           std::to_string(f.width) + " " + std::to_string(f.height) + "\" width=\"" +
           std::to_string(f.width) + "\" height=\"" + std::to_string(f.height) +
           "\" role=\"img\" aria-label=\"" + escapeHtml(f.title) +
           "\" font-family=\"system-ui, 'Segoe UI', 'DejaVu Sans', sans-serif\" "
           "font-size=\"11\">\n" +
           titleText(f);
}

// Grid, ticks and axis titles of a plot area.
std::string axes(const Frame& f, const Axis& x, const Axis& y, bool xTicks = true) {
    // The edges must match the pixel ranges the callers gave to x and y, or the grid would not
    // line up with the data.
    const double left = marginLeft, right = f.width - marginRight, top = marginTop,
                 bottom = f.height - marginBottom;
    std::string s = "<rect x=\"" + px(left) + "\" y=\"" + px(top) + "\" width=\"" +
                    px(right - left) + "\" height=\"" + px(bottom - top) +
                    "\" fill=\"#fbfbfd\" stroke=\"#c9ccd3\"/>\n";
    for (double v : y.ticks()) {
        const double p = y.map(v);
        s += "<line x1=\"" + px(left) + "\" x2=\"" + px(right) + "\" y1=\"" + px(p) + "\" y2=\"" +
             px(p) + "\" stroke=\"#e3e5ea\"/>\n<text x=\"" + px(left - 6) + "\" y=\"" + px(p + 4) +
             "\" text-anchor=\"end\" fill=\"#555\">" + y.label(v) + "</text>\n";
    }
    // groupedBars turns these off and writes category names in the same place.
    if (xTicks)
        for (double v : x.ticks()) {
            const double p = x.map(v);
            s += "<line x1=\"" + px(p) + "\" x2=\"" + px(p) + "\" y1=\"" + px(top) + "\" y2=\"" +
                 px(bottom) + "\" stroke=\"#e3e5ea\"/>\n<text x=\"" + px(p) + "\" y=\"" +
                 px(bottom + 15) + "\" text-anchor=\"middle\" fill=\"#555\">" + x.label(v) +
                 "</text>\n";
        }
    s += "<text x=\"" + px((left + right) / 2) + "\" y=\"" + px(f.height - 10.0) +
         "\" text-anchor=\"middle\" fill=\"#333\">" + escapeHtml(f.xLabel) + "</text>\n";
    // The shift comes before the rotation, so the text turns about its own anchor at the middle of
    // the left margin.
    s += "<text transform=\"translate(14 " + px((top + bottom) / 2) +
         ") rotate(-90)\" text-anchor=\"middle\" fill=\"#333\">" + escapeHtml(f.yLabel) +
         "</text>\n";
    return s;
}

// With fewer than two named series there is nothing to tell apart, and the result is empty.
// Otherwise the rows start inside the plot area at the top left, 15 pixels apart, and unnamed
// series take no row.
std::string legend(const Frame& f, const std::vector<Series>& series) {
    std::size_t named = 0;
    for (const Series& one : series)
        named += one.name.empty() ? 0 : 1;
    if (named < 2)
        return {};
    std::string s;
    double y = marginTop + 14;
    for (const Series& one : series) {
        if (one.name.empty())
            continue;
        s += "<rect x=\"" + px(marginLeft + 10) + "\" y=\"" + px(y - 8) +
             "\" width=\"10\" height=\"10\" rx=\"2\" fill=\"" + one.colour + "\"/>\n<text x=\"" +
             px(marginLeft + 25) + "\" y=\"" + px(y + 1) + "\" fill=\"#333\">" +
             escapeHtml(one.name) + "</text>\n";
        y += 15;
    }
    (void)f;
    return s;
}

} // namespace

// Both kinds of quote are replaced, so the result fits in attributes as well as in text. Apply it
// once: a second pass would turn "&amp;" into "&amp;amp;". UTF-8 bytes pass through unchanged.
std::string escapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Both axes get the same range, taken from x and y values together, so equal pairs lie on the
// dashed diagonal.
std::string scatter(const Frame& f, const std::vector<Series>& series) {
    // largest and lowest start at 0, so a linear chart always includes 0; smallest tracks positive
    // values only, for the logarithmic choice.
    double smallest = std::numeric_limits<double>::infinity(), largest = 0, lowest = 0;
    std::size_t shown = 0;
    for (const Series& s : series)
        for (const auto& [x, y] : s.points)
            for (double v : {x, y})
                if (std::isfinite(v)) {
                    if (v > 0)
                        smallest = std::min(smallest, v);
                    largest = std::max(largest, v);
                    lowest = std::min(lowest, v);
                }
    // One negative value forces linear axes, while zeros do not. With 0, 3 and 450 the ratio is
    // 150, the axes run from 1 to 1000, and points with a 0 are left out and counted below the
    // plot.
    const bool log = lowest >= 0 && spansDecades(smallest, largest);
    const double low = log ? smallest : lowest;
    // When all values are 0, or there are none, the range becomes 0 to 1.
    const double high = largest > low ? largest : low + 1;
    const Axis x(low, high, log, marginLeft, f.width - marginRight);
    const Axis y(low, high, log, f.height - marginBottom, marginTop);
    std::string s = open(f) + axes(f, x, y);
    // The line of a perfect fit.
    s += "<line x1=\"" + px(x.map(x.low())) + "\" y1=\"" + px(y.map(y.low())) + "\" x2=\"" +
         px(x.map(x.high())) + "\" y2=\"" + px(y.map(y.high())) +
         "\" stroke=\"#888\" stroke-dasharray=\"4 3\"/>\n";
    std::size_t hidden = 0;
    for (const Series& one : series) {
        s += "<g fill=\"" + one.colour + "\" fill-opacity=\"0.55\" stroke=\"" + one.colour +
             "\" stroke-opacity=\"0.9\" stroke-width=\"0.6\">\n";
        for (const auto& [vx, vy] : one.points) {
            if (!std::isfinite(vx) || !std::isfinite(vy) || (log && (vx <= 0 || vy <= 0))) {
                ++hidden;
                continue;
            }
            s += "<circle cx=\"" + px(x.map(vx)) + "\" cy=\"" + px(y.map(vy)) + "\" r=\"2.8\"/>";
            // A line break after every eighth circle keeps the lines of the output short; shown
            // runs on across the series.
            if (++shown % 8 == 0)
                s += "\n";
        }
        s += "</g>\n";
    }
    s += legend(f, series);
    if (hidden > 0)
        s += "<text x=\"" + px(f.width - marginRight - 4) + "\" y=\"" +
             px(f.height - marginBottom - 6) + "\" text-anchor=\"end\" fill=\"#777\">" +
             std::to_string(hidden) +
             (hidden == 1 ? " punto a 0 non mostrato" : " punti a 0 non mostrati") + "</text>\n";
    return s + "</svg>\n";
}

// A point belongs to the category at its own index; its first member is not used. Series shorter
// than categories simply have no bar in the rest.
std::string groupedBars(const Frame& f, const std::vector<std::string>& categories,
                        const std::vector<Series>& series) {
    // Bars grow from 0, up or down: changes may be negative.
    double largest = 0, smallest = 0;
    for (const Series& one : series)
        for (const auto& point : one.points)
            if (std::isfinite(point.second)) {
                largest = std::max(largest, point.second);
                smallest = std::min(smallest, point.second);
            }
    const double left = marginLeft, right = f.width - marginRight;
    // This axis only fills the parameter of axes, which draws no x ticks here; the bars are placed
    // from slot.
    const Axis x(0, static_cast<double>(std::max<std::size_t>(1, categories.size())), false, left,
                 right);
    // Without a nonzero value the range would be empty, so it becomes 0 to 1.
    const Axis y(smallest, largest > smallest ? largest : smallest + 1, false,
                 f.height - marginBottom, marginTop);
    std::string s = open(f) + axes(f, x, y, false);
    // The maximum with 1 avoids dividing by zero when there are no categories, and likewise for
    // series below.
    const double slot =
        (right - left) / static_cast<double>(std::max<std::size_t>(1, categories.size()));
    // The bars share 80% of the slot, with 10% free on each side. A slot of 100 pixels and two
    // series give bars of 40, the first starting 10 into the slot.
    const double bar = slot * 0.8 / static_cast<double>(std::max<std::size_t>(1, series.size()));
    // Above ten categories every fourth is labelled, and the last one too: of 24, those at 0, 4,
    // 8, 12, 16, 20 and 23.
    const std::size_t labelEvery = categories.size() > 10 ? 4 : 1;
    for (std::size_t c = 0; c < categories.size(); ++c) {
        const double start = left + slot * static_cast<double>(c) + slot * 0.1;
        for (std::size_t k = 0; k < series.size(); ++k) {
            if (c >= series[k].points.size())
                continue;
            const double v = series[k].points[c].second;
            if (!std::isfinite(v) || v == 0)
                continue;
            // The smaller pixel is the upper edge. A positive bar ends at the 0 line, a negative
            // one starts there, and the height is never negative.
            const double top = std::min(y.map(v), y.map(0)), bottom = std::max(y.map(v), y.map(0));
            s += "<rect x=\"" + px(start + bar * static_cast<double>(k)) + "\" y=\"" + px(top) +
                 "\" width=\"" + px(bar) + "\" height=\"" + px(bottom - top) + "\" fill=\"" +
                 series[k].colour + "\"><title>" +
                 escapeHtml(series[k].name + ", " + categories[c]) + "</title></rect>\n";
        }
        if (c % labelEvery == 0 || c + 1 == categories.size())
            s += "<text x=\"" + px(left + slot * (static_cast<double>(c) + 0.5)) + "\" y=\"" +
                 px(f.height - marginBottom + 15) + "\" text-anchor=\"middle\" fill=\"#555\">" +
                 escapeHtml(categories[c]) + "</text>\n";
    }
    return s + legend(f, series) + "</svg>\n";
}

// Points are joined in the order given, without sorting. Unlike the other charts, the range
// follows the data and need not include 0.
std::string lines(const Frame& f, const std::vector<Series>& series, bool logY) {
    double xLow = std::numeric_limits<double>::infinity(), xHigh = -xLow;
    double yLow = std::numeric_limits<double>::infinity(), yHigh = -yLow;
    for (const Series& one : series)
        for (const auto& [vx, vy] : one.points) {
            // The drawing loop repeats this test. The two must stay alike, or a point could be
            // drawn that the axis range did not take into account.
            if (!std::isfinite(vx) || !std::isfinite(vy) || (logY && vy <= 0))
                continue;
            xLow = std::min(xLow, vx), xHigh = std::max(xHigh, vx);
            yLow = std::min(yLow, vy), yHigh = std::max(yHigh, vy);
        }
    // xLow is still infinite only if no point was usable; the empty chart then gets 0 to 1, or 1
    // to 10 on a logarithmic y axis.
    if (!std::isfinite(xLow))
        xLow = 0, xHigh = 1, yLow = logY ? 1 : 0, yHigh = logY ? 10 : 1;
    const Axis x(xLow, xHigh, false, marginLeft, f.width - marginRight);
    const Axis y(yLow, yHigh, logY, f.height - marginBottom, marginTop);
    std::string s = open(f) + axes(f, x, y);
    for (const Series& one : series) {
        std::string path, dots;
        std::size_t count = 0;
        for (const auto& [vx, vy] : one.points) {
            if (!std::isfinite(vx) || !std::isfinite(vy) || (logY && vy <= 0))
                continue;
            // A skipped point leaves no gap: the line runs straight from the point before it to
            // the one after.
            path += (path.empty() ? "M" : " L") + px(x.map(vx)) + " " + px(y.map(vy));
            dots += "<circle cx=\"" + px(x.map(vx)) + "\" cy=\"" + px(y.map(vy)) + "\" r=\"2.4\"/>";
            ++count;
        }
        // A series without usable points draws nothing, but if it has a name it still counts in
        // the legend.
        if (count == 0)
            continue;
        s += "<path d=\"" + path + "\" fill=\"none\" stroke=\"" + one.colour +
             "\" stroke-width=\"1.8\"/>\n";
        // Beyond 80 points the dots would crowd the line, so only the path is drawn.
        if (count <= 80)
            s += "<g fill=\"" + one.colour + "\">" + dots + "</g>\n";
    }
    return s + legend(f, series) + "</svg>\n";
}

} // namespace svgchart

} // namespace ombrive
