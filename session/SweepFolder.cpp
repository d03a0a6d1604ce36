/*
 * Manages the results folder of a sweep so that the work can be split into slices and taken up
 * again after a stop. open() must come first: it makes the folders, takes the slice's lock,
 * compares the tables and sweep.json with the current base and scenarios, decides which rows are
 * still to run and opens the tables. write() then files one finished scenario at a time. The names
 * in summary.csv say what has been done, while the digests in sweep.json say whether those results
 * still match their definitions.
 */
#include "session/SweepFolder.h"
#include "base/Quoting.h"

#include "io/SafeFileWriter.h"
#include "io/StateFile.h"
#include "io/TextFileAccess.h"
#include "model/MatrixCatalogue.h"

#include <algorithm>

namespace ombrive {

namespace {

// Parent folders are made as well, and a folder that already exists is not an error, so a sweep
// can be taken up again in place.
IoResult makeFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return fileFailure("impossibile creare la cartella " + inQuotes(folder.string()) + " (" +
                           error.message() + ").");
    return IoResult();
}

// The names of every axis of every matrix: what the label files give.
std::string labelsText(const ModelState& base) {
    std::string text;
    // The cast is there because namedMatrix wants a state it could change; this function only
    // reads through it.
    auto& state = const_cast<ModelState&>(base);
    for (const MatrixEntry& entry : matrixCatalogue()) {
        const NamedMatrix m = namedMatrix(state, entry);
        for (const LabelArray* labels : {m.rows, m.cols, m.layers})
            for (std::size_t n = 0; labels && n < labels->size(); ++n)
                text += labels->labelOrEmpty(n) + '\n';
        // A zero character closes each matrix, so the same names divided differently give another
        // digest: "a" and "b" in one matrix do not read the same as "a" in one and "b" in the
        // next.
        text += '\0';
    }
    return text;
}

} // namespace

// Tells whether this slice writes the row of the named reference. The set is filled by takeSlice,
// so the answer counts only after open().
bool SweepFolder::writesRow(const std::string& name) const {
    return ownedReferences.count(name) > 0;
}

// Fills now with the digests of the present sweep and again with the names whose rows are out of
// date. done holds every name found in the summary, whichever slice wrote it; mine holds the names
// this slice answers for. An error means the folder belongs to other data and nothing in it should
// be reused.
IoResult SweepFolder::checkRecord(const ModelState& base, const SweepFolderRows& sweep,
                                  const std::set<std::string>& done,
                                  const std::set<std::string>& mine, std::set<std::string>& again,
                                  SweepRecord& now) {
    const std::filesystem::path path = settings.out / "sweep.json";
    std::string bytes;
    if (IoResult read = readWholeFile(base.stateFileName, bytes); !read)
        return read;
    // The digest covers the bytes of the base file on disk, so any change to that file counts as
    // another base.
    now.base = digestText(bytes);
    now.labels = digestText(labelsText(base));
    now.header = digestText(summaryHeader(base) + differencesHeader() + zonesHeader());
    for (const auto* list : {&sweep.references, &sweep.scenarios})
        for (const SweepFolderRow& r : *list)
            now.rows[r.name] = r.digest;

    const FirstLine header = readFirstLine(summary);
    if (!header.result)
        return header.result;
    std::string expected = summaryHeader(base);
    // Drops the two characters of the line end, since readFirstLine gives the line without them.
    // An empty first line passes: there is no header yet to disagree with.
    expected.resize(expected.size() - 2);
    if (!header.line.empty() && header.line != expected)
        return fileFailure(inQuotes(summary.string()) +
                           " ha altre colonne: è di un altro sweep o di un'altra area di "
                           "studio; usare un'altra cartella.");
    SweepRecordRead read = readSweepRecord(path);
    if (!read.result)
        return read.result;
    // A missing record is fine for a folder without results. With rows present there is nothing to
    // tell which base they came from, so the sweep is refused.
    if (!read.record) {
        if (!done.empty())
            return fileFailure(
                inQuotes(summary.string()) + " non ha accanto " + inQuotes(path.string()) +
                ", che dice da quale base e da quali scenari è scritto; usare un'altra cartella.");
        return IoResult();
    }
    const SweepRecord& was = *read.record;
    // Names the first difference found, in the order base, labels, header. It matters only if rows
    // exist; otherwise the old record is simply replaced by open().
    const char* changed = was.base != now.base       ? "un altro stato di base"
                          : was.labels != now.labels ? "altri nomi nei file di etichette"
                          : was.header != now.header ? "altre colonne delle tabelle"
                                                     : nullptr;
    if (changed && !done.empty())
        return fileFailure("i risultati in " + inQuotes(settings.out.string()) + " vengono da " +
                           changed + ": usare un'altra cartella.");
    for (const std::string& name : done) {
        const auto current = now.rows.find(name);
        if (current == now.rows.end())
            return fileFailure(inQuotes(summary.string()) + " ha lo scenario " + inQuotes(name) +
                               ", che il file degli scenari non ha: la cartella è di un "
                               "altro sweep; usare un'altra cartella.");
        const auto recorded = was.rows.find(name);
        // A row is out of date if its digest changed or was never recorded. For a row of this
        // slice the new digest stays in now, because the row is about to be replaced. For another
        // slice's row the entry is removed: recording the new digest beside the old row would make
        // it look current, while a missing entry makes that slice run it again.
        if (recorded == was.rows.end() || recorded->second != current->second) {
            again.insert(name);
            // Left out of the record until the slice that holds it runs it again.
            if (!mine.count(name))
                now.rows.erase(name);
        }
    }
    return IoResult();
}

// Works on scenarios first up to but not including last. Slices need not consult each other about
// references: with slices 0 to 2 and 3 to 5 and a reference used by scenarios 2 and 4, the first
// slice owns it, and the second sees the earlier use at 2 and leaves it.
std::set<std::string> SweepFolder::takeSlice(const SweepFolderRows& sweep, std::size_t first,
                                             std::size_t last) {
    // A reference's row is written by the slice that holds the first
    // scenario compared with it.
    std::set<std::string> mine;
    for (std::size_t n = first; n < last; ++n) {
        const SweepFolderRow& s = sweep.scenarios[n];
        mine.insert(s.name);
        if (!s.reference.empty() &&
            std::none_of(sweep.scenarios.begin(), sweep.scenarios.begin() + static_cast<long>(n),
                         [&s](const SweepFolderRow& e) { return e.reference == s.reference; }))
            ownedReferences.insert(s.reference);
    }
    mine.insert(ownedReferences.begin(), ownedReferences.end());
    return mine;
}

IoResult SweepFolder::chooseRows(const SweepFolderRows& sweep, const std::set<std::string>& present,
                                 const std::set<std::string>& done, std::size_t first,
                                 std::size_t last) {
    std::set<std::string> neededNames;
    auto consider = [&](const SweepFolderRow& p) -> IoResult {
        // Tests present rather than done, so even a row that is out of date is replaced only with
        // --resume.
        if (present.count(p.name) && !settings.resume)
            return fileFailure(inQuotes(summary.string()) + " ha già lo scenario " +
                               inQuotes(p.name) +
                               ": usare --resume per continuare, o un'altra cartella.");
        if (done.count(p.name))
            return IoResult();
        rows.push_back(p.name);
        if (!p.reference.empty())
            neededNames.insert(p.reference);
        return IoResult();
    };
    for (const SweepFolderRow& r : sweep.references)
        if (ownedReferences.count(r.name))
            if (IoResult ok = consider(r); !ok)
                return ok;
    for (std::size_t n = first; n < last; ++n)
        if (IoResult ok = consider(sweep.scenarios[n]); !ok)
            return ok;
    // A reference has to be computed if a chosen row is compared with it or if its own row is
    // still to be written. It can thus be needed although its row is done: when a stopped sweep
    // left one scenario to run, that scenario still needs its reference's results.
    for (const SweepFolderRow& r : sweep.references)
        if (neededNames.count(r.name) || (ownedReferences.count(r.name) && !done.count(r.name)))
            needed.push_back(r.name);
    return IoResult();
}

// The order matters. The lock comes before the tables are read, so the decisions rest on a folder
// this slice holds. sweep.json is rewritten only after the checks and the choice of rows, so a
// refused sweep leaves the old record alone. Old rows are removed before the tables are opened for
// new ones.
IoResult SweepFolder::open(const Settings& given, const ModelState& base,
                           const SweepFolderRows& sweep) {
    settings = given;
    summary = settings.out / "summary.csv";
    differences = settings.out / "differences.csv";
    zones = settings.out / "zones.csv";
    for (const char* sub : {"", "logs", "states"})
        if (IoResult made = makeFolder(settings.out / sub); !made)
            return made;
    const auto [first, last] = shardRange(sweep.scenarios.size(), settings.shard, settings.shards);
    if (IoResult taken = lock.take(settings.out, settings.shard, settings.shards, first, last,
                                   sweep.scenarios.size(), settings.scenarioFile);
        !taken)
        return taken;
    const std::set<std::string> mine = takeSlice(sweep, first, last);
    TableNames names = readTableNames(summary);
    if (!names.result)
        return names.result;
    std::set<std::string> again;
    SweepRecord record;
    if (IoResult checked = checkRecord(base, sweep, names.names, mine, again, record); !checked)
        return checked;
    std::set<std::string> done, keep;
    for (const std::string& name : names.names)
        if (!again.count(name))
            done.insert(name);
    if (IoResult chosen = chooseRows(sweep, names.names, done, first, last); !chosen)
        return chosen;
    if (IoResult written = writeSweepRecord(settings.out / "sweep.json", record); !written)
        return written;

    // Rows of this slice's scenarios that were running when a sweep stopped,
    // or whose definition changed since; another slice, which may be running
    // now, clears its own.
    for (const std::string& name : names.names)
        if (!again.count(name) || !mine.count(name))
            keep.insert(name);
    // write() fills the summary last, so another slice's scenario may have rows in the other two
    // tables without being in the summary yet. Keeping every name outside this slice protects
    // them; the same kind of leftover from this slice is dropped.
    for (const auto* list : {&sweep.references, &sweep.scenarios})
        for (const SweepFolderRow& r : *list)
            if (!mine.count(r.name))
                keep.insert(r.name);
    if (settings.resume)
        for (const auto* table : {&summary, &differences, &zones})
            if (IoResult kept = keepTableRows(*table, keep); !kept)
                return kept;
    if (IoResult opened = summaryTable.open(summary, summaryHeader(base)); !opened)
        return opened;
    if (IoResult opened = differencesTable.open(differences, differencesHeader()); !opened)
        return opened;
    return zonesTable.open(zones, zonesHeader());
}

IoResult SweepFolder::write(const ScenarioResult& result, const Comparison& comparison,
                            const std::string& log, const ModelState* state) {
    // Whole or not at all, and never through a pipe or a device that took
    // the log's name.
    SafeFileWriter file(settings.out / "logs" / (result.name + ".txt"));
    if (!file.opened())
        return file.openError();
    file.stream() << log;
    if (IoResult written = file.commit(); !written)
        return written;
    // A failed scenario gets its log and table rows but no state file.
    if (settings.saveStates && state && result.status != ScenarioStatus::failed)
        if (IoResult saved =
                saveStateFile(*state, (settings.out / "states" / (result.name + ".OMB")).string());
            !saved)
            return saved;
    // One open file of each table for every thread: its lock is the
    // process's, so the threads take turns here.
    std::lock_guard<std::mutex> turn(appending);
    // The summary row goes last because it marks the scenario as done. If the sweep stops or an
    // append fails before it, the next --resume finds no such name in the summary, clears the
    // partial rows and runs the scenario again.
    if (IoResult w = differencesTable.append(comparison.differences); !w)
        return w;
    if (IoResult w = zonesTable.append(comparison.zones); !w)
        return w;
    return summaryTable.append(result.summary);
}

} // namespace ombrive
