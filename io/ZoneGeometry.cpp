/*
 * Works out the bounding box, signed ring area and label anchor of zones held as plain rings of
 * points. The anchor goes through the area twice: absolute areas pick the ring, so orientation has
 * no say, and the signed area then scales the centroid, so the signs cancel. One-point rings,
 * which stand for point zones, take the path for rings without area.
 */
#include "io/ZoneGeometry.h"

#include <algorithm>
#include <cmath>

namespace ombrive {

void MapBounds::add(MapPoint p) {
    // One NaN or infinite coordinate would otherwise spoil the box.
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return;
    // The first point sets all four sides; starting from the zero defaults would stretch the box
    // to the origin.
    if (empty) {
        minX = maxX = p.x;
        minY = maxY = p.y;
        empty = false;
        return;
    }
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
}

MapBounds ZoneGeometry::bounds() const {
    MapBounds b;
    for (const auto& rings : zones)
        for (const MapRing& ring : rings)
            for (MapPoint p : ring)
                b.add(p);
    for (const auto& unit : units)
        if (unit)
            b.add(*unit);
    return b;
}

double ringArea(const MapRing& ring) {
    // Shoelace sum: the square (0,0), (1,0), (1,1), (0,1) adds 0 + 1 + 1 + 0 = 2, so its area is
    // 1.
    double twice = 0.0;
    for (std::size_t n = 0; n < ring.size(); ++n) {
        const MapPoint a = ring[n], b = ring[(n + 1) % ring.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2.0;
}

namespace {

MapPoint ringCentroid(const MapRing& ring) {
    const double area = ringArea(ring);
    // Without area the division below has no meaning; the mean of a one-point ring is the point
    // itself.
    if (std::fabs(area) < 1e-12) {
        MapPoint mean;
        for (MapPoint p : ring) {
            mean.x += p.x / static_cast<double>(ring.size());
            mean.y += p.y / static_cast<double>(ring.size());
        }
        return mean;
    }
    // Relative to the first point, so that large projected coordinates lose
    // no digits in the products.
    const MapPoint o = ring.front();
    double cx = 0.0, cy = 0.0;
    for (std::size_t n = 0; n < ring.size(); ++n) {
        const MapPoint a{ring[n].x - o.x, ring[n].y - o.y};
        const MapPoint b{ring[(n + 1) % ring.size()].x - o.x, ring[(n + 1) % ring.size()].y - o.y};
        const double cross = a.x * b.y - b.x * a.y;
        cx += (a.x + b.x) * cross;
        cy += (a.y + b.y) * cross;
    }
    return {o.x + cx / (6.0 * area), o.y + cy / (6.0 * area)};
}

} // namespace

std::optional<MapPoint> zoneAnchor(const ZoneGeometry& geometry, std::size_t zone) {
    if (!geometry.hasZone(zone))
        return std::nullopt;
    const MapRing* largest = nullptr;
    for (const MapRing& ring : geometry.zones[zone])
        if (!ring.empty() &&
            (largest == nullptr || std::fabs(ringArea(ring)) > std::fabs(ringArea(*largest))))
            largest = &ring;
    if (largest == nullptr)
        return std::nullopt;
    return ringCentroid(*largest);
}

} // namespace ombrive
