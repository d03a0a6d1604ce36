/*
 * Creates the folder of a new study area from a zone file and small CSV files of sectors, units
 * and occupations. createStudyArea checks the target, then AreaBuilder::read gathers the names
 * into nine groups, and only when every source has been accepted is the folder made and
 * AreaBuilder::write run. Writing goes from label files to geometry to the state file, which is
 * built by reading the folder back, so it has to come last. Checks on the sources belong in the
 * reading half, as the writing half does not undo files.
 */
#include "io/NewStudyArea.h"

#include "base/NumberText.h"
#include "base/Utf8Text.h"
#include "io/CsvTable.h"
#include "io/SafeFileWriter.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "io/TextFileAccess.h"
#include "io/ZoneGeometryFile.h"
#include "model/ModelState.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

namespace ombrive {

namespace {

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

// Applied to the group column only, so names keep their case. The lambda takes an unsigned char
// because std::tolower is undefined for negative values, which bytes of accented letters can be.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The groups of the label files, by the names the sector and unit files use.
const std::map<std::string, std::size_t> sectorGroups = {
    {"ind", 1}, {"mot", 2}, {"simp", 5}, {"simppop", 6}, {"spop", 7}};
// The numbers of both maps index AreaBuilder's groups, where zones take 0 and occupations 8;
// together they cover 0 to 8, each group filled from one source.
const std::map<std::string, std::size_t> unitGroups = {{"enel", 3}, {"porto", 4}};

struct Unit {
    std::string name;
    std::size_t group;
    std::optional<MapPoint> at;
};

// The records of a small CSV file, with its separator found from the first
// line; the first record is dropped when isHeader says so.
IoResult readRecords(const std::string& path, std::size_t fields, std::vector<CsvRecord>& records) {
    std::string text;
    if (IoResult read = readWholeFile(path, text); !read)
        return read;
    const char separator = detectCsvSeparator(text.substr(0, text.find('\n')), fields);
    CsvParseOutcome parsed = parseCsv(text, separator);
    if (!parsed.error.empty())
        return fileFailure("file " + inQuotes(path) + ", riga " + std::to_string(parsed.errorLine) +
                           ": " + parsed.error);
    for (CsvRecord& r : parsed.records) {
        for (std::string& f : r.fields)
            f = trimmed(utf8Label(f));
        // Drops blank lines. A record like ",," has several empty fields and is kept. A header
        // line stays in as well: the sector and unit readers skip it themselves.
        if (!(r.fields.size() == 1 && r.fields[0].empty()))
            records.push_back(std::move(r));
    }
    return IoResult();
}

// read() has to succeed before write() is called, since write() uses the groups and units it
// collected. Sources and summary are held by reference and must outlive the builder.
class AreaBuilder {
  public:
    AreaBuilder(const NewAreaSources& in, NewAreaSummary& out) : sources(in), summary(out) {}

    IoResult read() {
        if (IoResult z = readZones(); !z)
            return z;
        if (IoResult s = readSectors(); !s)
            return s;
        if (!sources.unitsFile.empty())
            if (IoResult u = readUnits(); !u)
                return u;
        return readOccupations();
    }

    IoResult write(const std::filesystem::path& dir) {
        // A group without names still gets its file, holding the count 0, for instance both unit
        // groups when no units file is given.
        for (std::size_t n = 0; n < labelFileGroups.size(); ++n)
            if (IoResult w = writeLabelFile(dir / labelFileGroups[n].fileName, groups[n]); !w)
                return w;
        if (IoResult g = writeGeometry(dir); !g)
            return g;
        // Loading the folder just written shows that the label files can be read as an area. The
        // exceptions are turned into an IoResult here, because the callers look only at results.
        try {
            ModelState state(readStudyArea(dir));
            return saveStateFile(state, (dir / newAreaStateFile).string());
        } catch (const StudyAreaError& e) {
            return fileFailure(e.what());
        } catch (const std::bad_alloc&) {
            return fileFailure(studyAreaMemoryMessage());
        }
    }

  private:
    IoResult readZones() {
        auto names = readZoneNames(sources.zonesFile, sources.zoneField);
        if (!names)
            return IoResult(names.error());
        for (const std::string& z : *names)
            if (IoResult added = add(0, utf8Label(z), sources.zonesFile); !added)
                return added;
        if (groups[0].empty())
            return fileFailure("il file " + inQuotes(sources.zonesFile) +
                               " non nomina alcuna zona.");
        summary.zones = groups[0].size();
        return IoResult();
    }

    IoResult readSectors() {
        std::vector<CsvRecord> records;
        if (IoResult r = readRecords(sources.sectorsFile, 2, records); !r)
            return r;
        for (std::size_t n = 0; n < records.size(); ++n) {
            const CsvRecord& r = records[n];
            const std::string group = r.fields.size() >= 2 ? lower(r.fields[1]) : "";
            const auto at = sectorGroups.find(group);
            if (at == sectorGroups.end()) {
                // A first record whose second field is no group name, such as "nome,gruppo", is
                // taken as a header. A file without one works too: "Tessile,ind" is found in the
                // map at once. A first record with a single field is refused like any later one.
                if (n == 0 && r.fields.size() >= 2)
                    continue; // a header
                return fileFailure(
                    "file " + inQuotes(sources.sectorsFile) + ", riga " + std::to_string(r.line) +
                    ": il gruppo " + inQuotes(r.fields.size() >= 2 ? r.fields[1] : "") +
                    " non è ind, mot, simp, simppop o spop (i record sono nome,gruppo).");
            }
            if (IoResult added = add(at->second, r.fields[0], sources.sectorsFile); !added)
                return added;
            ++summary.sectors;
        }
        // The count goes up from what the caller's summary held, so the summary must come in with
        // zero for this test to work.
        if (summary.sectors == 0)
            return fileFailure("il file " + inQuotes(sources.sectorsFile) +
                               " non nomina alcun settore.");
        return IoResult();
    }

    IoResult readUnits() {
        std::vector<CsvRecord> records;
        if (IoResult r = readRecords(sources.unitsFile, 2, records); !r)
            return r;
        for (std::size_t n = 0; n < records.size(); ++n) {
            const CsvRecord& r = records[n];
            const std::string group = r.fields.size() >= 2 ? lower(r.fields[1]) : "";
            const auto at = unitGroups.find(group);
            if (at == unitGroups.end()) {
                if (n == 0 && r.fields.size() >= 2)
                    continue;
                return fileFailure("file " + inQuotes(sources.unitsFile) + ", riga " +
                                   std::to_string(r.line) + ": il gruppo " +
                                   inQuotes(r.fields.size() >= 2 ? r.fields[1] : "") +
                                   " non è enel o porto (i record sono nome,gruppo[,x,y]).");
            }
            if (IoResult added = add(at->second, r.fields[0], sources.unitsFile); !added)
                return added;
            Unit u{r.fields[0], at->second, std::nullopt};
            // A position needs both fields; with fewer than four the unit simply has none. Once
            // they are there each must be a number to its last character: "12,5" in a file
            // separated by semicolons stops after 2 of 4 characters and is refused, and so is an
            // empty x or y.
            if (r.fields.size() >= 4) {
                std::size_t usedX = 0, usedY = 0;
                const double x = parseLeadingNumber(r.fields[2], &usedX);
                const double y = parseLeadingNumber(r.fields[3], &usedY);
                if (usedX == 0 || usedX != r.fields[2].size() || usedY == 0 ||
                    usedY != r.fields[3].size())
                    return fileFailure("file " + inQuotes(sources.unitsFile) + ", riga " +
                                       std::to_string(r.line) +
                                       ": x e y devono essere numeri col punto decimale.");
                u.at = MapPoint{x, y};
            }
            units.push_back(u);
            ++summary.units;
        }
        return IoResult();
    }

    IoResult readOccupations() {
        if (sources.occupationsFile.empty()) {
            groups[8].push_back("Occupati");
        } else {
            std::vector<CsvRecord> records;
            if (IoResult r = readRecords(sources.occupationsFile, 1, records); !r)
                return r;
            // Every record is a category, the first one included: with names alone there is no
            // group column to tell a header by.
            for (const CsvRecord& r : records)
                if (IoResult added = add(8, r.fields[0], sources.occupationsFile); !added)
                    return added;
        }
        summary.occupations = groups[8].size();
        return IoResult();
    }

    // Every name of the area once: the groups share the axes of the matrices.
    IoResult add(std::size_t group, const std::string& name, const std::string& file) {
        if (name.empty())
            return fileFailure("il file " + inQuotes(file) + " ha un nome vuoto.");
        // The set spans all groups, so a sector cannot share a name with a zone either. Names are
        // compared exactly, case included, and the file blamed is the one read later.
        if (!usedNames.insert(name).second)
            return fileFailure("il nome " + inQuotes(name) + " del file " + inQuotes(file) +
                               " c'è già nell'area: ogni zona, settore, unità e "
                               "categoria ha un nome suo.");
        groups[group].push_back(name);
        return IoResult();
    }

    static IoResult writeLabelFile(const std::filesystem::path& path,
                                   const std::vector<std::string>& names) {
        SafeFileWriter writer(path);
        if (!writer.opened())
            return writer.openError();
        writer.stream() << names.size() << "\n";
        for (const std::string& n : names)
            writer.stream() << n << "\n";
        return writer.commit();
    }

    // The zones' shapes and the units' positions, when the zones have shapes.
    IoResult writeGeometry(const std::filesystem::path& dir) {
        std::vector<std::string> unitLabels = groups[3];
        unitLabels.insert(unitLabels.end(), groups[4].begin(), groups[4].end());
        auto read = readZoneGeometry(sources.zonesFile, groups[0], unitLabels, {sources.zoneField});
        // A failed read is no error here: the area is created without geometry and
        // summary.geometryWritten is left as it was.
        if (!read)
            return IoResult(); // a table of names only
        ZoneGeometry& g = read->geometry;
        const bool anyShape = std::any_of(g.zones.begin(), g.zones.end(),
                                          [](const auto& rings) { return !rings.empty(); });
        if (!anyShape)
            return IoResult();
        for (const Unit& u : units) {
            const auto at = std::find(unitLabels.begin(), unitLabels.end(), u.name);
            // unitLabels lists group 3 and then group 4, and g.units is indexed the same way: with
            // two names in group 3, the first of group 4 is at index 2. A unit without a position
            // of its own leaves the entry from the zone file.
            if (u.at && at != unitLabels.end())
                g.units[static_cast<std::size_t>(at - unitLabels.begin())] = u.at;
        }
        summary.warnings = read->warnings;
        if (IoResult w = writeZoneGeoPackage((dir / zoneGeometryFileNames[0]).string(), g,
                                             groups[0], unitLabels, {});
            !w)
            return w;
        summary.geometryWritten = true;
        return IoResult();
    }

    const NewAreaSources& sources;
    NewAreaSummary& summary;
    // In the order of labelFileGroups.
    std::vector<std::string> groups[9];
    std::set<std::string> usedNames;
    std::vector<Unit> units;
};

} // namespace

IoResult createStudyArea(const std::filesystem::path& dir, const NewAreaSources& sources,
                         NewAreaSummary& summary) {
    std::error_code error;
    if (std::filesystem::exists(dir, error) && !std::filesystem::is_directory(dir, error))
        return fileFailure(inQuotes(dir.string()) + " non è una cartella.");
    if (hasLabelFiles(dir))
        return fileFailure("la cartella " + inQuotes(dir.string()) +
                           " ha già delle etichette di un'area di studio: non viene "
                           "toccata (si sceglie una cartella nuova o vuota).");
    AreaBuilder builder(sources, summary);
    // Reading comes before the folder is created, so refused sources leave no new folder behind.
    if (IoResult read = builder.read(); !read)
        return read;
    std::filesystem::create_directories(dir, error);
    // The error code is tested, not the return value, because create_directories also returns
    // false, without an error, when the folder already exists.
    if (error)
        return fileFailure("impossibile creare la cartella " + inQuotes(dir.string()) + " (" +
                           reasonText(error) + ").");
    return builder.write(dir);
}

} // namespace ombrive
