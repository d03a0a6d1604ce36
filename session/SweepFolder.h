#pragma once

#include "base/FileError.h"
#include "io/SweepFiles.h"
#include "model/ModelState.h"
#include "session/SweepTables.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ombrive {

// One row of a sweep as its results folder knows it: its name, the row it is
// compared with (empty: the loaded base, or none for a reference run) and a
// digest of its definition, what a resume compares.
struct SweepFolderRow {
    std::string name, reference, digest;
};

// Every row of a sweep: the reference runs and the scenarios, in the file's
// order.
struct SweepFolderRows {
    std::vector<SweepFolderRow> references, scenarios;
};

// The results folder of one sweep: its lock, its record, its tables. Opening
// it decides which rows still have to run.
class SweepFolder {
  public:
    struct Settings {
        std::filesystem::path out;
        std::string scenarioFile; // for the lock: who holds the folder
        int shard = 1, shards = 1;
        bool resume = false, saveStates = false;
    };

    // Makes the folder, takes its lock and checks its record: a folder of
    // another sweep, or one whose base, names or columns changed since, is
    // refused naming what differs; a scenario whose definition changed runs
    // again. todo() then holds the rows to run.
    IoResult open(const Settings& settings, const ModelState& base, const SweepFolderRows& sweep);

    // The rows this slice still has to write, in the file's order: the
    // reference runs first.
    const std::vector<std::string>& todo() const { return rows; }
    // The reference runs the scenarios of todo() are compared with.
    const std::vector<std::string>& referencesNeeded() const { return needed; }
    // Whether this slice writes the row of a reference run.
    bool writesRow(const std::string& name) const;

    // Writes one row: its log, its state (--save-states), its rows of
    // differences and zones, then its summary row, the mark of a row done.
    IoResult write(const ScenarioResult& result, const Comparison& comparison,
                   const std::string& log, const ModelState* state);

    const std::filesystem::path& summaryPath() const { return summary; }
    const std::filesystem::path& differencesPath() const { return differences; }
    const std::filesystem::path& zonesPath() const { return zones; }

  private:
    // The names of the rows this slice writes; notes the reference runs it owns.
    std::set<std::string> takeSlice(const SweepFolderRows& sweep, std::size_t first,
                                    std::size_t last);
    IoResult chooseRows(const SweepFolderRows& sweep, const std::set<std::string>& present,
                        const std::set<std::string>& done, std::size_t first, std::size_t last);
    IoResult checkRecord(const ModelState& base, const SweepFolderRows& sweep,
                         const std::set<std::string>& done, const std::set<std::string>& mine,
                         std::set<std::string>& again, SweepRecord& now);

    Settings settings;
    std::filesystem::path summary, differences, zones;
    SweepFolderLock lock;
    AppendedTable summaryTable, differencesTable, zonesTable;
    std::mutex appending;
    std::vector<std::string> rows, needed;
    std::set<std::string> ownedReferences;
};

} // namespace ombrive
