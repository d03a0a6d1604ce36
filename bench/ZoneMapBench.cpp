// Maps of large study areas: reading the zones' shapes through GDAL and
// drawing one choropleth as SVG, for areas of a few hundred to several
// thousand zones, each a ring of 64 vertices (the detail of generalised
// municipal boundaries). "zones_per_s" is the rate.
//   build/bench/zone_map_bench
#include "io/ZoneGeometryFile.h"
#include "io/ZoneMapSvg.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace ombrive {

namespace {

constexpr int verticesPerZone = 64;

// A square grid of round zones 1 km apart on a UTM plane.
ZoneGeometry gridOfZones(int zones, std::vector<std::string>& labels) {
    ZoneGeometry g;
    g.crsWkt = "EPSG:32633";
    const int side = static_cast<int>(std::ceil(std::sqrt(zones)));
    for (int z = 0; z < zones; ++z) {
        const double cx = 230000 + 1000.0 * (z % side), cy = 4660000 + 1000.0 * (z / side);
        MapRing ring;
        for (int v = 0; v < verticesPerZone; ++v) {
            const double a = 2 * M_PI * v / verticesPerZone;
            ring.push_back({cx + 480 * std::cos(a), cy + 480 * std::sin(a)});
        }
        g.zones.push_back({ring});
        labels.push_back("Z" + std::to_string(z));
    }
    return g;
}

void BM_DrawChoropleth(benchmark::State& state) {
    const int zones = static_cast<int>(state.range(0));
    zonemap::MapContent content;
    const ZoneGeometry g = gridOfZones(zones, content.zoneLabels);
    for (int z = 0; z < zones; ++z)
        content.zoneValues.push_back(std::fmod(z * 7.3, 101.0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string svg = zonemap::zoneMapSvg(g, content);
        bytes = svg.size();
        benchmark::DoNotOptimize(svg.data());
    }
    state.counters["zones_per_s"] =
        benchmark::Counter(zones, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["svg_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_DrawChoropleth)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_ReadGeoPackage(benchmark::State& state) {
    const int zones = static_cast<int>(state.range(0));
    std::vector<std::string> labels;
    const ZoneGeometry g = gridOfZones(zones, labels);
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("ombrive-bench-" + std::to_string(::getpid()) + ".gpkg");
    if (!writeZoneGeoPackage(file.string(), g, labels, {}, {})) {
        state.SkipWithError("the GeoPackage could not be written");
        return;
    }
    for (auto _ : state) {
        const auto read = readZoneGeometry(file.string(), labels, {});
        if (!read) {
            state.SkipWithError("the GeoPackage could not be read");
            break;
        }
        benchmark::DoNotOptimize(read->geometry.zones.data());
    }
    std::filesystem::remove(file);
    state.counters["zones_per_s"] =
        benchmark::Counter(zones, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadGeoPackage)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace ombrive
