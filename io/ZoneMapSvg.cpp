/*
 * Turns zone shapes and their values into one SVG string, and gives the same classes, colours and
 * texts to callers that draw the map themselves. Zone and unit values are pooled into one list,
 * from which classBounds derives the bounds; classOf then places a value among them and
 * classColour picks its palette entry. zoneMapSvg and mapColours both go through these steps, so
 * fills and legends agree. MapDrawing settles projection, bounds and decimals in its constructor,
 * and draw only reads them while it joins the layers from bottom to top.
 */
#include "io/ZoneMapSvg.h"

#include "base/NumberText.h"
#include "io/SvgChart.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace ombrive {

namespace zonemap {

namespace {

// Both palettes run from the lowest class to the highest and hold maxClasses entries each.
// classColour computes its index from maxClasses, so a change of length must be made in all three
// places.
const char* const sequentialColours[] = {"#ffffcc", "#c7e9b4", "#7fcdbb", "#41b6c4",
                                         "#1d91c0", "#225ea8", "#0c2c84"};
const char* const divergingColours[] = {"#b2182b", "#ef8a62", "#fddbc7", "#f7f7f7",
                                        "#d1e5f0", "#67a9cf", "#2166ac"};
// Limits the class count in classBounds as well as the palette index in classColour.
constexpr int maxClasses = 7;
// In pixels: a column at the right is kept for the legend and a strip at the top for the title;
// the map gets what is left.
constexpr double legendWidth = 190, margin = 12, titleHeight = 28;

// A tenth of a pixel is enough for drawing and keeps long outlines short.
std::string px(double v) {
    return formatFixed(v, 1);
}

// Run before any sorting or maximum: a NaN has no place in an order, and an infinity would stretch
// the bounds.
std::vector<double> finiteValues(const std::vector<double>& values) {
    std::vector<double> kept;
    for (double v : values)
        if (std::isfinite(v))
            kept.push_back(v);
    return kept;
}

// The colour of class n of count classes, spread over the palette so that
// the ends are always the palette's ends (and the middle of a diverging
// scheme its neutral colour).
std::string classColour(int n, int count, Scheme scheme) {
    const char* const* palette = scheme == Scheme::diverging ? divergingColours : sequentialColours;
    // A single class has no ends to spread between, and the division below would be by zero, so it
    // takes the middle entry.
    if (count <= 1)
        return palette[scheme == Scheme::diverging ? maxClasses / 2 : maxClasses / 2];
    // With 3 classes the indexes are 0, 3 and 6; with 5 they are 0, 1.5, 3, 4.5 and 6, rounded to
    // 0, 2, 3, 5 and 6.
    const double at = static_cast<double>(n) * (maxClasses - 1) / (count - 1);
    return palette[static_cast<int>(std::lround(at))];
}

// The decimals that tell the bounds apart.
int legendDecimals(const std::vector<double>& bounds) {
    // The narrowest class decides, since its two bounds are the first to look equal when rounded.
    double smallest = std::numeric_limits<double>::infinity();
    for (std::size_t n = 1; n < bounds.size(); ++n)
        smallest = std::min(smallest, bounds[n] - bounds[n - 1]);
    // Fewer than two bounds leave the infinity in place, and a map with one distinct value has a
    // gap of 0; neither has a usable logarithm, so both get two decimals.
    if (!std::isfinite(smallest) || smallest <= 0)
        return 2;
    if (smallest >= 10)
        return 0;
    // One digit more than the gap's leading one: a gap of 0.25 gives ceil(0.60) + 1 = 2 decimals,
    // a gap of 3 gives 0 + 1 = 1.
    return std::clamp(static_cast<int>(std::ceil(-std::log10(smallest))) + 1, 0, 6);
}

// Shared by tooltips and legends, so that a value reads the same in both. With one decimal,
// anything nearer to 0 than 0.05 is shown as plain zero.
std::string valueText(double v, int decimals) {
    if (!std::isfinite(v))
        return "nessun valore";
    // No "-0.0" for a value that rounds to zero.
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals))
        v = 0.0;
    return formatFixed(v, decimals);
}

// The plane onto the drawing: uniform scale, north up.
class Projection {
  public:
    Projection(const MapBounds& b, double left, double top, double width, double height) {
        // An empty or flat extent counts as 1 unit, which keeps the divisions below defined.
        const double w = b.empty || b.width() <= 0 ? 1.0 : b.width();
        const double h = b.empty || b.height() <= 0 ? 1.0 : b.height();
        // The smaller ratio lets both directions fit, and the offsets below centre what is left
        // over. An area of 200 by 100 in a frame of 400 by 300 gets scale min(2, 3) = 2 and is
        // moved down by (300 - 200) / 2 = 50 pixels.
        scale = std::min(width / w, height / h);
        originX = b.minX;
        originY = b.maxY;
        offsetX = left + (width - w * scale) / 2;
        offsetY = top + (height - h * scale) / 2;
        // Without an extent in one direction all points share that coordinate, so they are put on
        // the middle of the frame instead of half a unit beside it.
        if (b.empty || b.width() <= 0)
            offsetX = left + width / 2, originX = b.minX;
        if (b.empty || b.height() <= 0)
            offsetY = top + height / 2, originY = b.maxY;
    }
    double x(double planeX) const { return offsetX + (planeX - originX) * scale; }
    // The subtraction is reversed because SVG's y grows downwards while the plane's grows to the
    // north; originY is therefore the highest y.
    double y(double planeY) const { return offsetY + (originY - planeY) * scale; }
    double pixelsPerUnit() const { return scale; }

  private:
    double scale = 1, originX = 0, originY = 0, offsetX = 0, offsetY = 0;
};

// Z closes the ring, so it looks the same whether or not the last point repeats the first.
std::string ringPath(const MapRing& ring, const Projection& p) {
    std::string d;
    for (std::size_t n = 0; n < ring.size(); ++n)
        d += (n == 0 ? "M" : "L") + px(p.x(ring[n].x)) + " " + px(p.y(ring[n].y));
    return d + "Z";
}

// Keeps references to the geometry and the content, so both must outlive the drawing. Everything
// after the constructor is const and returns text, which leaves draw free to join the parts in one
// expression.
class MapDrawing {
  public:
    // The 24 pixels taken from the height leave a strip under the map for the scale bar. At 640 by
    // 480 the map gets 426 by 404 pixels.
    MapDrawing(const ZoneGeometry& g, const MapContent& c)
        : geometry(g), content(c),
          projection(paddedBounds(g), margin, titleHeight + margin,
                     c.width - legendWidth - 2 * margin, c.height - titleHeight - 2 * margin - 24) {
        // Zones and units are classed together, so that one colour stands for the same range of
        // values in both.
        std::vector<double> all = content.zoneValues;
        all.insert(all.end(), content.unitValues.begin(), content.unitValues.end());
        bounds = classBounds(all, content.classes, content.scheme);
        decimals = legendDecimals(bounds);
    }

    // Later elements cover earlier ones: flows lie over the zones, and the unit symbols over the
    // ends of the flows.
    std::string draw() const {
        std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                          std::to_string(content.width) + "\" height=\"" +
                          std::to_string(content.height) + "\" viewBox=\"0 0 " +
                          std::to_string(content.width) + " " + std::to_string(content.height) +
                          "\" font-family=\"sans-serif\" font-size=\"11\" role=\"img\">\n";
        // The hatch for zones and units without a value. fillOf and legend refer to it by this id,
        // so the three must change together.
        svg += "<defs><pattern id=\"nessuno\" width=\"6\" height=\"6\" "
               "patternUnits=\"userSpaceOnUse\"><rect width=\"6\" height=\"6\" fill=\"#eeeeee\"/>"
               "<path d=\"M0 6L6 0\" stroke=\"#aaaaaa\" stroke-width=\"1\"/></pattern></defs>\n";
        svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
        svg += "<text x=\"" + px(margin) + "\" y=\"20\" font-size=\"14\" font-weight=\"bold\">" +
               svgchart::escapeHtml(content.title) + "</text>\n";
        svg += zones() + flows() + units() + scaleBar() + legend();
        return svg + "</svg>\n";
    }

  private:
    // The bounds as they are; the space around the map comes from the margins given to the
    // projection.
    static MapBounds paddedBounds(const ZoneGeometry& g) { return g.bounds(); }

    std::string fillOf(double value) const {
        if (content.zoneValues.empty() && content.unitValues.empty())
            return "#f2f2ee"; // an outline map, under flows
        // With no finite value at all the bounds are empty, every class is -1 and the whole map is
        // hatched.
        const int c = classOf(value, bounds);
        if (c < 0)
            return "url(#nessuno)";
        // The bounds enclose the classes, so there is one class fewer than there are bounds.
        return classColour(c, static_cast<int>(bounds.size()) - 1, content.scheme);
    }

    // A list of values shorter than the zones reads as NaN past its end, so those zones are
    // hatched like any other without a value.
    double zoneValue(std::size_t z) const {
        return z < content.zoneValues.size() ? content.zoneValues[z]
                                             : std::numeric_limits<double>::quiet_NaN();
    }

    // A place without a label goes by its position counted from 1: index 4 becomes "5".
    std::string label(const std::vector<std::string>& labels, std::size_t n) const {
        return n < labels.size() ? labels[n] : std::to_string(n + 1);
    }

    // The even-odd rule makes a ring inside another one a hole, whichever way the rings turn.
    std::string zones() const {
        std::string svg = "<g stroke=\"#555555\" stroke-width=\"0.6\" fill-rule=\"evenodd\">\n";
        for (std::size_t z = 0; z < geometry.zones.size(); ++z) {
            if (!geometry.hasZone(z))
                continue;
            const std::string title = "<title>" +
                                      svgchart::escapeHtml(label(content.zoneLabels, z)) + ": " +
                                      valueText(zoneValue(z), decimals) + "</title>";
            const auto& rings = geometry.zones[z];
            // One ring of one point is a zone given as a point. It has no area to fill, so a
            // circle of fixed size carries its colour and title.
            if (rings.size() == 1 && rings.front().size() == 1) {
                const MapPoint p = rings.front().front();
                svg += "<circle cx=\"" + px(projection.x(p.x)) + "\" cy=\"" +
                       px(projection.y(p.y)) + "\" r=\"7\" fill=\"" + fillOf(zoneValue(z)) + "\">" +
                       title + "</circle>\n";
                continue;
            }
            // All rings of a zone go into one path: the even-odd rule works only within a path,
            // and separate paths would paint over the holes.
            std::string d;
            for (const MapRing& ring : rings)
                if (ring.size() >= 3)
                    d += ringPath(ring, projection);
            svg += "<path d=\"" + d + "\" fill=\"" + fillOf(zoneValue(z)) + "\">" + title +
                   "</path>\n";
        }
        return svg + "</g>\n";
    }

    // Locations count the zones first and then the units: with 10 zones, location 12 is the unit
    // at index 2. A location past the last unit, or a unit without a position, gives nothing.
    std::optional<MapPoint> anchor(std::size_t location) const {
        const std::size_t nZones = geometry.zones.size();
        if (location < nZones)
            return zoneAnchor(geometry, location);
        const std::size_t unit = location - nZones;
        return unit < geometry.units.size() ? geometry.units[unit] : std::nullopt;
    }

    // Follows the numbering of anchor. A unit without a label is counted among the units alone:
    // with 10 zones, location 12 is shown as "3".
    std::string locationLabel(std::size_t location) const {
        const std::size_t nZones = geometry.zones.size();
        return location < nZones ? label(content.zoneLabels, location)
                                 : label(content.unitLabels, location - nZones);
    }

    std::string flows() const {
        // Taken over all sets together, so that widths can be compared between sets and not just
        // within one.
        double largest = 0;
        for (const FlowSet& set : content.flowSets)
            for (const Flow& f : set.flows)
                if (std::isfinite(f.value))
                    largest = std::max(largest, std::fabs(f.value));
        // Without a nonzero finite flow there is nothing to scale by, and the width below would
        // divide by zero.
        if (!(largest > 0))
            return {};
        std::string svg = "<g stroke-linecap=\"round\" fill=\"none\">\n";
        for (const FlowSet& set : content.flowSets)
            for (const Flow& f : set.flows) {
                const auto a = anchor(f.from), b = anchor(f.to);
                // A line needs two different places with known positions. Flows left out here have
                // still counted towards the largest if they are finite.
                if (!a || !b || f.from == f.to || !std::isfinite(f.value))
                    continue;
                // From 0.8 pixels for a flow of 0, so that it can still be seen, to 6.8 for the
                // largest; half the largest gives 3.8. The sign is ignored.
                const double width = 0.8 + 6.0 * std::fabs(f.value) / largest;
                svg +=
                    "<line x1=\"" + px(projection.x(a->x)) + "\" y1=\"" + px(projection.y(a->y)) +
                    "\" x2=\"" + px(projection.x(b->x)) + "\" y2=\"" + px(projection.y(b->y)) +
                    "\" stroke=\"" + set.colour + "\" stroke-opacity=\"0.75\" stroke-width=\"" +
                    px(width) + "\"" + (set.dashed ? " stroke-dasharray=\"6 3\"" : "") +
                    "><title>" +
                    svgchart::escapeHtml(set.name + ": " + locationLabel(f.from) + " → " +
                                         locationLabel(f.to) + " " + valueText(f.value, decimals)) +
                    "</title></line>\n";
            }
        return svg + "</g>\n";
    }

    // Squares of 10 pixels centred on the unit's position, whatever the scale of the map.
    std::string units() const {
        std::string svg = "<g stroke=\"#222222\" stroke-width=\"1\">\n";
        for (std::size_t u = 0; u < geometry.units.size(); ++u) {
            if (!geometry.units[u])
                continue;
            const double x = projection.x(geometry.units[u]->x);
            const double y = projection.y(geometry.units[u]->y);
            // A unit past the end of the values is a plain dark symbol with its name alone; a unit
            // whose value is NaN is hatched and titled as having none.
            const bool valued = u < content.unitValues.size();
            const double value =
                valued ? content.unitValues[u] : std::numeric_limits<double>::quiet_NaN();
            const std::string fill = valued ? fillOf(value) : std::string("#333333");
            svg += "<rect x=\"" + px(x - 5) + "\" y=\"" + px(y - 5) +
                   "\" width=\"10\" height=\"10\" fill=\"" + fill + "\"><title>" +
                   svgchart::escapeHtml(label(content.unitLabels, u)) +
                   (valued ? ": " + valueText(value, decimals) : std::string()) +
                   "</title></rect>\n";
        }
        return svg + "</g>\n";
    }

    std::string scaleBar() const {
        const MapBounds b = geometry.bounds();
        // An area with no east-west extent has no width from which to choose a length.
        if (b.empty || !(b.width() > 0))
            return {};
        // An area 10000 units wide gets a bar of 2000 units, drawn at the map's own scale.
        const double unitLength = scaleBarLength(b.width());
        const double pixels = unitLength * projection.pixelsPerUnit();
        const double x = margin, y = content.height - margin - 6;
        // Without a known size in metres the length is given in units of the plane, since a text
        // in metres would be invented.
        const std::string text = geometry.metresPerUnit > 0
                                     ? distanceText(unitLength * geometry.metresPerUnit)
                                     : formatFixed(unitLength, 0) + " unità del piano";
        // A dark half and a white half, so that half the distance can be read as well.
        std::string svg = "<g class=\"scala\">";
        svg += "<rect x=\"" + px(x) + "\" y=\"" + px(y - 4) + "\" width=\"" + px(pixels / 2) +
               "\" height=\"4\" fill=\"#222222\"/>";
        svg += "<rect x=\"" + px(x + pixels / 2) + "\" y=\"" + px(y - 4) + "\" width=\"" +
               px(pixels / 2) + "\" height=\"4\" fill=\"#ffffff\" stroke=\"#222222\"/>";
        svg += "<text x=\"" + px(x + pixels + 6) + "\" y=\"" + px(y) + "\">" + text + "</text>";
        return svg + "</g>\n";
    }

    std::string legend() const {
        const double x = content.width - legendWidth + margin / 2;
        // The position of the next entry. Each block below moves it on by what it has drawn, so
        // the blocks depend on their order.
        double y = titleHeight + margin + 4;
        std::string svg = "<g class=\"legenda\">\n";
        // Is -1 when there are no bounds, and then the loop below draws nothing.
        const int count = static_cast<int>(bounds.size()) - 1;
        for (int c = count - 1; c >= 0; --c) {
            svg += "<rect x=\"" + px(x) + "\" y=\"" + px(y) +
                   "\" width=\"16\" height=\"12\" stroke=\"#555555\" stroke-width=\"0.6\" "
                   "fill=\"" +
                   classColour(c, count, content.scheme) + "\"/>";
            svg += "<text x=\"" + px(x + 22) + "\" y=\"" + px(y + 10) + "\">" +
                   valueText(bounds[static_cast<std::size_t>(c)], decimals) + " – " +
                   valueText(bounds[static_cast<std::size_t>(c) + 1], decimals) + "</text>\n";
            y += 17;
        }
        bool anyMissing = false;
        // Only zones with a shape count, since the others are not on the map. An outline map has
        // no values and so needs no entry for missing ones.
        for (std::size_t z = 0; z < geometry.zones.size() && !content.zoneValues.empty(); ++z)
            anyMissing = anyMissing || (geometry.hasZone(z) && classOf(zoneValue(z), bounds) < 0);
        // The second case is a map whose values are all non-finite: the entry then stands in for
        // the missing classes.
        if (anyMissing || (count <= 0 && !content.zoneValues.empty())) {
            svg += "<rect x=\"" + px(x) + "\" y=\"" + px(y) +
                   "\" width=\"16\" height=\"12\" stroke=\"#555555\" stroke-width=\"0.6\" "
                   "fill=\"url(#nessuno)\"/><text x=\"" +
                   px(x + 22) + "\" y=\"" + px(y + 10) + "\">nessun valore</text>\n";
            y += 17;
        }
        if (std::any_of(geometry.units.begin(), geometry.units.end(),
                        [](const auto& u) { return u.has_value(); })) {
            // White stands for a symbol whose fill varies with its class; the dark fill is the one
            // that units draws when there are no values.
            const bool valued = !content.unitValues.empty();
            svg += "<rect x=\"" + px(x + 3) + "\" y=\"" + px(y + 1) +
                   "\" width=\"10\" height=\"10\" fill=\"" + (valued ? "#ffffff" : "#333333") +
                   "\" stroke=\"#222222\"/><text x=\"" + px(x + 22) + "\" y=\"" + px(y + 10) +
                   "\">" + (valued ? "unità puntuale, nel colore" : "unità puntuale") + "</text>\n";
            // The text is too long for the column and takes a second line, so this entry moves the
            // position by 13 + 17 pixels.
            if (valued) {
                y += 13;
                svg += "<text x=\"" + px(x + 22) + "\" y=\"" + px(y + 10) +
                       "\">della sua classe</text>\n";
            }
            y += 17;
        }
        for (const FlowSet& set : content.flowSets) {
            if (set.flows.empty())
                continue;
            svg += "<line x1=\"" + px(x) + "\" y1=\"" + px(y + 6) + "\" x2=\"" + px(x + 16) +
                   "\" y2=\"" + px(y + 6) + "\" stroke=\"" + set.colour + "\" stroke-width=\"3\"" +
                   (set.dashed ? " stroke-dasharray=\"6 3\"" : "") + "/><text x=\"" + px(x + 22) +
                   "\" y=\"" + px(y + 10) + "\">" + svgchart::escapeHtml(set.name) + "</text>\n";
            y += 17;
        }
        return svg + "</g>\n";
    }

    const ZoneGeometry& geometry;
    const MapContent& content;
    Projection projection;
    // From the lowest to the highest; empty when no value is finite.
    std::vector<double> bounds;
    int decimals = 2;
};

} // namespace

std::vector<double> classBounds(const std::vector<double>& values, int classes, Scheme scheme) {
    std::vector<double> kept = finiteValues(values);
    if (kept.empty())
        return {};
    // More classes than palette entries would give neighbouring classes the same colour.
    classes = std::clamp(classes, 1, maxClasses);
    if (scheme == Scheme::diverging) {
        double m = 0;
        for (double v : kept)
            m = std::max(m, std::fabs(v));
        // When all values are 0 the bounds would all coincide; -1 to 1 keeps them apart, with 0 in
        // the middle class.
        if (m == 0)
            m = 1;
        // An odd count, so that one class holds 0 in its middle.
        if (classes % 2 == 0)
            ++classes;
        // For values -3 and 6 and 4 classes, m is 6 and the count becomes 5: the bounds are -6,
        // -3.6, -1.2, 1.2, 3.6 and 6. The count stays within the palette, as maxClasses is odd.
        std::vector<double> bounds;
        for (int n = 0; n <= classes; ++n)
            bounds.push_back(-m + 2.0 * m * n / classes);
        return bounds;
    }
    std::sort(kept.begin(), kept.end());
    std::vector<double> bounds;
    for (int n = 0; n <= classes; ++n) {
        // Quantiles by nearest rank, so each bound is a value that occurs. For 1, 2, 3, 4, 100 and
        // 2 classes the ranks are 0, 2 and 4 and the bounds 1, 3 and 100.
        const double at = static_cast<double>(n) * static_cast<double>(kept.size() - 1) / classes;
        const double q = kept[static_cast<std::size_t>(std::lround(at))];
        // Repeated quantiles are dropped, so the bounds rise strictly: 0, 0, 0, 0, 5 with 2
        // classes leaves 0 and 5, a single class.
        if (bounds.empty() || q > bounds.back())
            bounds.push_back(q);
    }
    if (bounds.size() == 1) // one value: one class around it
        bounds.push_back(bounds.front());
    return bounds;
}

int classOf(double value, const std::vector<double>& bounds) {
    // Fewer than two bounds enclose no class, and the search below needs a first and a last one to
    // leave out.
    if (!std::isfinite(value) || bounds.size() < 2)
        return -1;
    if (value < bounds.front() || value > bounds.back())
        return -1;
    // Only the inner bounds are searched, so the highest bound belongs to the last class, while a
    // value on an inner bound goes to the class above it. With bounds 0, 10, 20, the value 9 is in
    // class 0, and 10 and 20 are in class 1.
    const auto above = std::upper_bound(bounds.begin() + 1, bounds.end() - 1, value);
    return static_cast<int>(above - bounds.begin()) - 1;
}

double scaleBarLength(double span) {
    // Written as a negation so that NaN is caught too.
    if (!(span > 0) || !std::isfinite(span))
        return 0;
    const double rough = span / 4;
    // For a span of 10000, rough is 2500 and power 1000: 5000 is too long, so the result is 2000.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double step : {5.0, 2.0, 1.0})
        if (step * power <= rough)
            return step * power;
    // Reached only when rounding leaves the power just above rough.
    return power;
}

std::string distanceText(double metres) {
    // Whole kilometres from 10 km on and for exact thousands, otherwise one decimal: 1500 gives
    // "1.5 km", 2000 gives "2 km".
    if (metres >= 1000)
        return formatFixed(metres / 1000, metres >= 10000 || std::fmod(metres, 1000) == 0 ? 0 : 1) +
               " km";
    return formatFixed(metres, metres >= 1 ? 0 : 2) + " m";
}

std::string zoneMapSvg(const ZoneGeometry& geometry, const MapContent& content) {
    return MapDrawing(geometry, content).draw();
}

// Repeats the steps of MapDrawing's constructor and legend, so a change to one must be made in the
// other. It works without the geometry: fills and texts follow the order of the values, including
// zones that have no shape.
MapColours mapColours(const MapContent& content) {
    std::vector<double> all = content.zoneValues;
    all.insert(all.end(), content.unitValues.begin(), content.unitValues.end());
    const std::vector<double> bounds = classBounds(all, content.classes, content.scheme);
    const int decimals = legendDecimals(bounds);
    const int count = static_cast<int>(bounds.size()) - 1;
    MapColours colours;
    auto fill = [&](double v) {
        const int c = classOf(v, bounds);
        // An empty string where the SVG has its hatch, whose id means nothing outside that
        // drawing.
        return c < 0 ? std::string() : classColour(c, count, content.scheme);
    };
    for (double v : content.zoneValues) {
        colours.zoneFills.push_back(fill(v));
        colours.zoneTexts.push_back(valueText(v, decimals));
    }
    for (double v : content.unitValues) {
        colours.unitFills.push_back(fill(v));
        colours.unitTexts.push_back(valueText(v, decimals));
    }
    for (int c = count - 1; c >= 0; --c)
        colours.legend.emplace_back(
            classColour(c, count, content.scheme),
            valueText(bounds[static_cast<std::size_t>(c)], decimals) + " – " +
                valueText(bounds[static_cast<std::size_t>(c) + 1], decimals));
    return colours;
}

std::vector<Flow> largestFlows(const float* values, std::size_t rows, std::size_t cols,
                               std::size_t count) {
    std::vector<Flow> all;
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) {
            const double v = values[i * cols + j];
            // Zeros, negative and non-finite values are left out along with the diagonal, so fewer
            // than count flows may come back.
            if (i != j && std::isfinite(v) && v > 0)
                all.push_back({i, j, v});
        }
    // Asking for more flows than there are would put the sort's middle past the end.
    const std::size_t kept = std::min(count, all.size());
    // Sorts only the part that is kept, which is cheaper than ordering every pair of a large
    // matrix. Equal flows come in no particular order.
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept), all.end(),
                      [](const Flow& a, const Flow& b) { return a.value > b.value; });
    all.resize(kept);
    return all;
}

} // namespace zonemap

} // namespace ombrive
