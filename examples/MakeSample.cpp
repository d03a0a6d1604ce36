// Writes the sample study area: the nine label files and the state file
// sample.OMB. The values are invented but hang together: the activities E
// and the residents P are the model's own fixed point for the weights W, the
// costs Cij and the starting beta; the observed flows Fij are the commuters of
// that same run. The zones get made-up shapes around their places, the point
// units their positions, in zone.gpkg. Usage: ombrive-make-sample FOLDER

#include "io/SafeFileWriter.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "io/ZoneGeometryFile.h"
#include "model/BetaBox.h"
#include "model/ModelOperations.h"
#include "model/ModelState.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace ombrive {

namespace {

struct Zone {
    const char* name;
    double x, y;       // km east and north of Civitavecchia's centre
    double population; // residents
    double industry;   // basic manufacturing jobs
    double publicJobs; // public offices serving more than the zone itself
};

// Twelve municipalities on the coast north of Rome and around Lake Bracciano.
const std::array<Zone, 12> zones = {{
    {"Civitavecchia", 0.0, 0.0, 52000, 3600, 900},
    {"Tarquinia", -3.1, 17.9, 16500, 1800, 200},
    {"Montalto di Castro", -15.6, 28.7, 9000, 1200, 0},
    {"Allumiere", 8.9, 7.1, 4000, 300, 0},
    {"Tolfa", 11.5, 6.3, 5000, 400, 0},
    {"Santa Marinella", 4.7, -6.4, 19000, 500, 0},
    {"Cerveteri", 24.8, -10.8, 37000, 1400, 0},
    {"Ladispoli", 23.0, -15.4, 41000, 1200, 0},
    {"Bracciano", 31.4, 1.2, 19000, 800, 250},
    {"Anguillara Sabazia", 39.2, -0.4, 19000, 700, 0},
    {"Manziana", 27.3, 4.2, 7500, 300, 0},
    {"Monte Romano", 8.5, 19.4, 2000, 160, 0},
}};

struct Unit {
    const char* name;
    double x, y;
    double jobs;
};
const Unit powerPlant = {"Centrale di Torrevaldaliga", -3.0, 4.1, 420};
const Unit port = {"Porto di Civitavecchia", -0.9, 0.2, 1350};

const std::vector<std::string> indNames = {"Industria manifatturiera", "Costruzioni"};
const std::vector<std::string> motNames = {"Trasporti e logistica"};
const std::vector<std::string> simpNames = {"Servizi alle imprese", "Credito e assicurazioni"};
const std::vector<std::string> simppopNames = {"Commercio all'ingrosso"};
const std::vector<std::string> spopNames = {"Commercio al dettaglio", "Servizi alla persona"};
const std::vector<std::string> occupNames = {"Operai", "Impiegati", "Dirigenti e quadri"};

// Positions on the extended sector axis (the order of the label files).
enum Sector {
    manufacturing,
    construction,
    transport,
    plant,
    harbour,
    businessServices,
    finance,
    wholesale,
    retail,
    personalServices,
    publicAdministration,
    workers,
    clerks,
    managers,
    notEmployed,
    sectorCount
};
const Sector employed[] = {workers, clerks, managers};

// The decay of the run that made the observations, per minute of travel, and
// the rough first guess the sample is saved with, for "Calib. Beta" to refine.
const float generatingBeta = 0.1f;
const float firstGuessBeta = 0.15f;

std::string labelFile(const std::vector<std::string>& names) {
    std::string text = std::to_string(names.size()) + "\n";
    for (const auto& n : names)
        text += n + "\n";
    return text;
}

bool writeText(const std::filesystem::path& path, const std::string& text) {
    SafeFileWriter writer(path);
    if (!writer.opened()) {
        std::fprintf(stderr, "%s\n", writer.openError().message().c_str());
        return false;
    }
    writer.stream() << text;
    const IoResult done = writer.commit();
    if (!done)
        std::fprintf(stderr, "%s\n", done.message().c_str());
    return done.ok();
}

bool writeLabelFiles(const std::filesystem::path& dir) {
    std::vector<std::string> zoneNames;
    for (const Zone& z : zones)
        zoneNames.push_back(z.name);
    // In the order of labelFileGroups.
    const std::vector<std::string> names[] = {zoneNames,         indNames,    motNames,
                                              {powerPlant.name}, {port.name}, simpNames,
                                              simppopNames,      spopNames,   occupNames};
    for (std::size_t n = 0; n < labelFileGroups.size(); ++n)
        if (!writeText(dir / labelFileGroups[n].fileName, labelFile(names[n])))
            return false;
    return true;
}

void put(matrix& m, int i, int j, double value) {
    m.element(i, j, 0) = static_cast<float>(value);
}

// Locations: the zones, then the power plant, then the port.
const int plantLocation = static_cast<int>(zones.size());
const int portLocation = plantLocation + 1;

double population(int location) {
    return location < plantLocation ? zones[static_cast<std::size_t>(location)].population : 0.0;
}

std::array<double, 2> position(int location) {
    if (location == plantLocation)
        return {powerPlant.x, powerPlant.y};
    if (location == portLocation)
        return {port.x, port.y};
    const Zone& z = zones[static_cast<std::size_t>(location)];
    return {z.x, z.y};
}

// Generalised travel time in minutes: a fixed part for parking and walking,
// then the crow-fly distance stretched by the road network at about 45 km/h.
double travelMinutes(int from, int to) {
    if (from == to) {
        // Trips inside a municipality grow with its size; inside a plant or
        // the port they are short walks.
        return from < plantLocation ? 3.0 + std::sqrt(population(from)) / 60.0 : 2.0;
    }
    const auto a = position(from);
    const auto b = position(to);
    const double km = std::hypot(a[0] - b[0], a[1] - b[1]);
    return 3.0 + 1.35 * km * 60.0 / 45.0;
}

void fillCosts(ModelState& s) {
    for (int i = 0; i < s.layout.nLoc; ++i)
        for (int j = 0; j < s.layout.nLoc; ++j)
            put(s.Cij, i, j, std::round(travelMinutes(i, j) * 10.0) / 10.0);
}

// Jobs that arise independently of the area's own demand.
void fillExogenousActivity(ModelState& s) {
    for (int i = 0; i < plantLocation; ++i) {
        const Zone& z = zones[static_cast<std::size_t>(i)];
        put(s.D, i, manufacturing, z.industry);
        put(s.D, i, construction, std::round(0.012 * z.population));
        put(s.D, i, transport, i == 0 ? 900.0 : std::round(0.006 * z.population));
        put(s.D, i, publicAdministration, z.publicJobs);
    }
    put(s.D, plantLocation, plant, powerPlant.jobs);
    put(s.D, portLocation, harbour, port.jobs);
}

// Gamma: induced jobs of the target per unit of the source. C: the share of
// that demand met inside the area (the rest goes to Rome and beyond).
void fillCoefficients(ModelState& s) {
    struct Link {
        Sector source, target;
        double gamma;
    };
    const Link links[] = {
        {harbour, manufacturing, 0.08},
        {plant, manufacturing, 0.05},
        {construction, manufacturing, 0.05},
        {manufacturing, construction, 0.02},
        {manufacturing, transport, 0.06},
        {construction, transport, 0.03},
        {harbour, transport, 0.45},
        {plant, transport, 0.03},
        {wholesale, transport, 0.10},
        {retail, transport, 0.02},
        {manufacturing, businessServices, 0.07},
        {construction, businessServices, 0.05},
        {transport, businessServices, 0.06},
        {plant, businessServices, 0.10},
        {harbour, businessServices, 0.08},
        {businessServices, businessServices, 0.02},
        {finance, businessServices, 0.03},
        {wholesale, businessServices, 0.04},
        {manufacturing, finance, 0.02},
        {construction, finance, 0.02},
        {transport, finance, 0.02},
        {plant, finance, 0.02},
        {harbour, finance, 0.02},
        {businessServices, finance, 0.03},
        {wholesale, finance, 0.03},
        {manufacturing, wholesale, 0.03},
        {construction, wholesale, 0.02},
        {harbour, wholesale, 0.05},
        {retail, wholesale, 0.08},
    };
    for (const Link& l : links)
        put(s.Gamma, l.source, l.target, l.gamma);
    // Residents: employed ones spend a little more than the others.
    for (Sector r : {workers, clerks, managers, notEmployed}) {
        const bool inWork = r != notEmployed;
        put(s.Gamma, r, construction, 0.010);
        put(s.Gamma, r, wholesale, inWork ? 0.006 : 0.004);
        put(s.Gamma, r, retail, inWork ? 0.040 : 0.034);
        put(s.Gamma, r, personalServices, inWork ? 0.026 : 0.020);
        put(s.Gamma, r, publicAdministration, 0.032);
    }
    for (int r = manufacturing; r <= publicAdministration; ++r)
        put(s.Gamma, r, publicAdministration, 0.005);

    const double localShare[publicAdministration + 1] = {
        0.6125, 0.95, 0.8475, 1.0, 1.0, 0.7350, 0.6875, 0.7025, 0.8650, 0.9125, 1.0};
    for (int r = 0; r < sectorCount; ++r)
        for (int t = 0; t <= publicAdministration; ++t)
            put(s.C, r, t, localShare[t]);
}

// Delta: the share of each sector's workers in each occupation. Tfr: the share
// of them who live inside the area.
void fillWorkforce(ModelState& s) {
    const double shares[publicAdministration + 1][3] = {
        {0.68, 0.24, 0.08}, {0.78, 0.16, 0.06}, {0.62, 0.30, 0.08}, {0.55, 0.33, 0.12},
        {0.58, 0.32, 0.10}, {0.15, 0.65, 0.20}, {0.05, 0.70, 0.25}, {0.40, 0.48, 0.12},
        {0.35, 0.55, 0.10}, {0.45, 0.47, 0.08}, {0.20, 0.65, 0.15}};
    const double livingHere[3] = {0.92, 0.85, 0.70};
    for (int sector = 0; sector <= publicAdministration; ++sector)
        for (int o = 0; o < 3; ++o) {
            put(s.Delta, sector, o, shares[sector][o]);
            const bool unit = sector == plant || sector == harbour;
            put(s.Tfr, sector, o, livingHere[o] - (unit && o == 2 ? 0.10 : 0.0));
        }
}

// The pull of each location for each sector and resident category.
void fillWeights(ModelState& s) {
    const double industrialLand[12] = {3.0, 1.5, 1.2, 0.3, 0.3, 0.3, 1.0, 0.8, 0.6, 0.3, 0.3, 0.3};
    for (int i = 0; i < s.layout.nLoc; ++i)
        for (int k = 0; k < s.layout.nSectExt; ++k)
            put(s.W, i, k, 0.0);
    for (int i = 0; i < plantLocation; ++i) {
        const double pop = population(i) / 10000.0;
        const bool centre = i == 0;
        const bool town = i == 1 || i == 8;
        const double services = pop * (centre ? 1.5 : town ? 1.2 : 1.0);
        put(s.W, i, manufacturing, industrialLand[i]);
        put(s.W, i, construction, pop);
        put(s.W, i, transport, centre ? 4.0 : pop / 2.0);
        for (Sector k : {businessServices, finance, wholesale})
            put(s.W, i, k, services);
        put(s.W, i, retail, pop);
        put(s.W, i, personalServices, pop);
        put(s.W, i, publicAdministration, pop * (centre ? 2.0 : 1.0));
        const bool industrialTown = i == 0 || i == 1 || i == 2 || i == 7;
        const bool greenTown = i == 5 || i == 8 || i == 9;
        put(s.W, i, workers, pop * (industrialTown ? 1.2 : 1.0));
        put(s.W, i, clerks, pop);
        put(s.W, i, managers, pop * (greenTown ? 1.5 : 1.0));
        put(s.W, i, notEmployed, pop);
    }
    put(s.W, plantLocation, plant, 1.0);
    put(s.W, portLocation, harbour, 1.0);
}

// Residents outside work: children, the retired and the unemployed.
void fillNotEmployed(ModelState& s) {
    for (int i = 0; i < plantLocation; ++i)
        put(s.T, i, 0, std::round(0.55 * population(i)));
}

float largestChange(const matrix& before, const matrix& after) {
    float change = 0.0f;
    for (std::size_t n = 0; n < before.layerSize(); ++n)
        change = std::max(change, std::fabs(after.layerData(0)[n] - before.layerData(0)[n]));
    return change;
}

// Runs "Simula" until the activities stop moving: E and P end at the fixed
// point of the model for the current inputs.
int settle(ModelState& s) {
    s.E = s.D;
    matrix previous(s.E.rows(), s.E.cols(), 1);
    for (int run = 1; run <= 200; ++run) {
        previous = s.E;
        simulate(s);
        if (largestChange(previous, s.E) < 1e-3f)
            return run;
    }
    return -1;
}

void roundToWhole(matrix& m) {
    for (std::size_t n = 0; n < m.layerSize(); ++n)
        m.layerData(0)[n] = std::round(m.layerData(0)[n]);
}

// Commuters from their zone of residence (row) to their workplace (column):
// the residents of the settled run, summed over the occupations and counted
// in whole people, as a census would.
void fillObservedFlows(ModelState& s) {
    for (int home = 0; home < s.layout.nZones; ++home)
        for (int work = 0; work < s.layout.nLoc; ++work) {
            double commuters = 0.0;
            for (int o = 0; o < s.layout.nOccup; ++o)
                commuters += s.PijR.element(home, work, o);
            put(s.Fij, home, work, std::round(commuters));
        }
    for (int i = 0; i < s.layout.nLoc; ++i) {
        double out = 0.0, in = 0.0;
        for (int j = 0; j < s.layout.nLoc; ++j) {
            out += s.Fij.element(i, j, 0);
            in += s.Fij.element(j, i, 0);
        }
        put(s.Oi, i, 0, out);
        put(s.Dj, i, 0, in);
    }
}

// The land of the sample, km east and north of Civitavecchia's centre: the
// coast from Montalto's shore to past Ladispoli, then a made-up inland edge.
const std::vector<MapPoint> land = {{-26, 21},   {-12, 14}, {-6, 8},     {-3.8, 4.3}, {-1.5, 0.5},
                                    {1, -2},     {4, -7.5}, {10, -10.5}, {17, -13.5}, {22.5, -16.3},
                                    {28, -19.5}, {34, -22}, {46, -12},   {46, 14},    {20, 30},
                                    {-6, 36},    {-26, 34}};

// The part of ring on the side of the line between own and other that is
// nearer own (Sutherland-Hodgman against one half-plane).
MapRing nearerHalf(const MapRing& ring, MapPoint own, MapPoint other) {
    const MapPoint middle{(own.x + other.x) / 2, (own.y + other.y) / 2};
    const MapPoint away{other.x - own.x, other.y - own.y};
    auto side = [&](MapPoint p) { return (p.x - middle.x) * away.x + (p.y - middle.y) * away.y; };
    MapRing kept;
    for (std::size_t n = 0; n < ring.size(); ++n) {
        const MapPoint a = ring[n], b = ring[(n + 1) % ring.size()];
        const double sa = side(a), sb = side(b);
        if (sa <= 0)
            kept.push_back(a);
        if ((sa < 0 && sb > 0) || (sa > 0 && sb < 0)) {
            const double t = sa / (sa - sb);
            kept.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
        }
    }
    return kept;
}

// Civitavecchia's centre on the UTM zone 33N plane (metres).
constexpr double originEast = 235083, originNorth = 4665069;

MapPoint onPlane(MapPoint km) {
    return {originEast + km.x * 1000, originNorth + km.y * 1000};
}

// Each municipality is the land nearer its centre than any other's.
ZoneGeometry sampleGeometry() {
    ZoneGeometry g;
    g.crsWkt = "EPSG:32633";
    for (const Zone& z : zones) {
        MapRing cell = land;
        for (const Zone& other : zones)
            if (&other != &z)
                cell = nearerHalf(cell, {z.x, z.y}, {other.x, other.y});
        for (MapPoint& p : cell)
            p = onPlane(p);
        g.zones.push_back({cell});
    }
    g.units = {onPlane({powerPlant.x, powerPlant.y}), onPlane({port.x, port.y})};
    return g;
}

bool writeGeometry(const std::filesystem::path& dir) {
    std::vector<std::string> zoneNames;
    for (const Zone& z : zones)
        zoneNames.push_back(z.name);
    const IoResult written =
        writeZoneGeoPackage((dir / zoneGeometryFileNames[0]).string(), sampleGeometry(), zoneNames,
                            {powerPlant.name, port.name}, {});
    if (!written)
        std::fprintf(stderr, "%s\n", written.message().c_str());
    return written.ok();
}

} // namespace

} // namespace ombrive

using namespace ombrive;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Uso: %s CARTELLA\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // A GeoPackage records when it was written; a fixed date keeps the
    // sample's bytes the same at every regeneration.
    setenv("OGR_CURRENT_DATE", "2027-01-01T00:00:00.000Z", 1);
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error || !writeLabelFiles(dir)) {
        std::fprintf(stderr, "Impossibile scrivere le etichette in %s\n", dir.string().c_str());
        return 1;
    }
    ModelState s(readStudyArea(dir));
    fillCosts(s);
    fillExogenousActivity(s);
    fillCoefficients(s);
    fillWorkforce(s);
    fillWeights(s);
    fillNotEmployed(s);
    readBackBeta(s, betaBoxText(generatingBeta));

    const int runs = settle(s);
    if (runs < 0) {
        std::fprintf(stderr, "Il modello non converge sui dati del campione\n");
        return 1;
    }
    fillObservedFlows(s);
    roundToWhole(s.E);
    roundToWhole(s.P);
    readBackBeta(s, betaBoxText(firstGuessBeta));

    const std::string stateFile = (dir / "sample.OMB").string();
    const IoResult saved = saveStateFile(s, stateFile);
    if (!saved) {
        std::fprintf(stderr, "%s\n", saved.message().c_str());
        return 1;
    }
    if (!writeGeometry(dir))
        return 1;
    std::printf("%s: %d zone, punto fisso dopo %d simulazioni\n", stateFile.c_str(),
                s.layout.nZones, runs);
    return 0;
}
