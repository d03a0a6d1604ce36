#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ombrive {

// Where the zones and the point units of a study area lie, as plain data in
// one projected plane: what the reports, the batch tool, the desktop program
// and the Python package all draw from. Coordinates are in the units of the
// plane (metres for every projection the reader makes itself).
struct MapPoint {
    double x = 0.0, y = 0.0;
};

// A closed ring of a polygon, the last point not repeating the first. A
// zone's rings are drawn with the even-odd rule: holes are rings inside
// rings, whatever their orientation.
using MapRing = std::vector<MapPoint>;

struct MapBounds {
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    bool empty = true;
    void add(MapPoint p);
    double width() const { return maxX - minX; }
    double height() const { return maxY - minY; }
};

struct ZoneGeometry {
    // Per zone, in the order of the zone labels; empty for a zone with no
    // shape. A zone given as a point has one ring of one point.
    std::vector<std::vector<MapRing>> zones;
    // Per point unit (enel units, then porto units); none for a unit with no
    // position.
    std::vector<std::optional<MapPoint>> units;
    std::string crsName;        // the plane's name; empty when the file named none
    std::string crsWkt;         // the plane as WKT, for writing it back; empty when none
    double metresPerUnit = 1.0; // 0 when the plane's unit is unknown
    std::string sourceFile;
    std::string zoneField; // the attribute that named the zones

    bool hasZone(std::size_t zone) const { return zone < zones.size() && !zones[zone].empty(); }
    MapBounds bounds() const;
};

// A point inside or near a zone for labels and flow lines: the centroid of
// its largest ring, or the point of a point zone. Nothing for no shape.
std::optional<MapPoint> zoneAnchor(const ZoneGeometry& geometry, std::size_t zone);

// The signed area of a ring (positive counter-clockwise).
double ringArea(const MapRing& ring);

} // namespace ombrive
