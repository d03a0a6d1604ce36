#include "batch/Sweep.h"

#include "base/NumberText.h"
#include "base/Utf8Text.h"
#include "batch/BatchCommandLine.h"
#include "batch/BatchRunner.h"
#include "io/CsvTable.h"
#include "io/SafeFileWriter.h"
#include "io/StateFile.h"
#include "io/TextFileAccess.h"
#include "model/BetaBox.h"
#include "model/MatrixCatalogue.h"
#include "session/NonFiniteCheck.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits.h>
#include <mutex>
#include <sstream>

namespace ombrive {

namespace {

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

std::string field(const std::string& label) {
    return csvField(utf8Label(label));
}

// Column totals of a one-layer matrix in double, rows ascending.
std::vector<double> columnTotals(const matrix& m) {
    std::vector<double> totals(static_cast<std::size_t>(m.cols()), 0.0);
    for (std::int32_t i = 0; i < m.rows(); ++i)
        for (std::int32_t j = 0; j < m.cols(); ++j)
            totals[static_cast<std::size_t>(j)] += m.element(i, j, 0);
    return totals;
}

// Row totals of a one-layer matrix in double, columns ascending.
std::vector<double> rowTotals(const matrix& m) {
    std::vector<double> totals(static_cast<std::size_t>(m.rows()), 0.0);
    for (std::int32_t i = 0; i < m.rows(); ++i)
        for (std::int32_t j = 0; j < m.cols(); ++j)
            totals[static_cast<std::size_t>(i)] += m.element(i, j, 0);
    return totals;
}

double sum(const std::vector<double>& values) {
    double total = 0.0;
    for (const double v : values)
        total += v;
    return total;
}

std::string summaryRow(const ModelState& state, const ScenarioResult& result) {
    std::string row = field(result.name) + "," + scenarioStatusName(result.status) + "," +
                      std::to_string(result.presses);
    if (result.status == ScenarioStatus::failed) {
        const std::size_t blanks = 3 + static_cast<std::size_t>(state.E.cols() + state.P.cols());
        return row + std::string(blanks, ',') + "\r\n";
    }
    const std::vector<double> e = columnTotals(state.E), p = columnTotals(state.P);
    row +=
        "," + roundTripText(state.beta) + "," + roundTripText(sum(e)) + "," + roundTripText(sum(p));
    for (const double v : e)
        row += "," + roundTripText(v);
    for (const double v : p)
        row += "," + roundTripText(v);
    return row + "\r\n";
}

// difference / reference, empty where the reference is 0.
std::string relativeText(double difference, double reference) {
    return reference == 0.0 ? std::string() : roundTripText(difference / reference);
}

bool smallerThan(double difference, double minDifference) {
    return minDifference > 0.0 && std::fabs(difference) < minDifference;
}

void addCellDifferences(std::string& rows, const std::string& lead, const char* name,
                        const matrix& reference, const matrix& now, const LabelArray& rowLabels,
                        const LabelArray& colLabels, double minDifference) {
    for (std::int32_t i = 0; i < now.rows(); ++i)
        for (std::int32_t j = 0; j < now.cols(); ++j) {
            const float r = reference.element(i, j, 0), s = now.element(i, j, 0);
            if (std::memcmp(&r, &s, sizeof r) == 0)
                continue;
            const double d = static_cast<double>(s) - static_cast<double>(r);
            if (smallerThan(d, minDifference))
                continue;
            rows += lead + name + "," + field(rowLabels.labelOrEmpty(static_cast<std::size_t>(i))) +
                    "," + field(colLabels.labelOrEmpty(static_cast<std::size_t>(j))) + "," +
                    roundTripText(r) + "," + roundTripText(s) + "," + roundTripText(d) + "," +
                    relativeText(d, r) + "\r\n";
        }
}

void addRowDifferences(std::string& rows, const std::string& lead, const char* name,
                       const matrix& reference, const matrix& now, const LabelArray& rowLabels,
                       double minDifference) {
    const std::vector<double> r = rowTotals(reference), s = rowTotals(now);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::memcmp(&r[i], &s[i], sizeof r[i]) == 0)
            continue;
        const double d = s[i] - r[i];
        if (smallerThan(d, minDifference))
            continue;
        rows += lead + name + "," + field(rowLabels.labelOrEmpty(i)) + "," + roundTripText(r[i]) +
                "," + roundTripText(s[i]) + "," + roundTripText(d) + "," + relativeText(d, r[i]) +
                "\r\n";
    }
}

// Names of files and folders the sweep itself keeps in --out: a scenario of
// that name would write over them.
bool isReservedName(const std::string& name) {
    static const char* const reserved[] = {
        "logs", "states", "locks", "summary.csv", "differences.csv", "zones.csv", "sweep.json"};
    for (const char* r : reserved)
        if (name == r)
            return true;
    const std::string stem = referenceName(0);
    if (name == stem)
        return true;
    return name.rfind(stem + "-", 0) == 0 &&
           name.find_first_not_of("0123456789", stem.size() + 1) == std::string::npos;
}

// The longest file name a scenario makes: states/NAME.OMB, written through a
// temporary beside it whose name adds ".tmp-", a process id and a serial
// number (at most 7 and 20 digits).
std::size_t longestFileName(const std::string& name) {
    return name.size() + std::strlen(".OMB") + std::strlen(".tmp--") + 7 + 20;
}

std::string checkName(const std::string& name, const std::filesystem::path& out) {
    if (isReservedName(name))
        return "il nome " + inQuotes(name) + " è riservato ai file dello sweep.";
    if (longestFileName(name) > NAME_MAX)
        return "il nome è lungo " + std::to_string(name.size()) +
               " byte: i file dello scenario avrebbero nomi oltre i " + std::to_string(NAME_MAX) +
               " byte che il sistema ammette; al massimo " +
               std::to_string(name.size() - (longestFileName(name) - NAME_MAX)) + " byte.";
    if (out.empty())
        return {};
    std::error_code error;
    const std::size_t path = std::filesystem::absolute(out, error).string().size() +
                             std::strlen("/states/") + longestFileName(name);
    if (path >= PATH_MAX)
        return "i percorsi dei file dello scenario in " + inQuotes(out.string()) +
               " passerebbero i " + std::to_string(PATH_MAX) + " byte che il sistema ammette.";
    return {};
}

// The words of a scenario's steps read as the batch tool reads its command line.
std::variant<std::vector<BatchStep>, std::string> readSteps(const std::vector<std::string>& words) {
    std::vector<const char*> argv = {"ombrive-batch"};
    for (const std::string& w : words) {
        if (w == "--dir" || w.rfind("--dir=", 0) == 0)
            return std::string("--dir non è ammesso fra i passi di uno scenario.");
        if (w == "--history" || w.rfind("--history=", 0) == 0)
            return std::string("--history non è ammesso fra i passi di uno scenario.");
        argv.push_back(w.c_str());
    }
    if (words.empty())
        return std::vector<BatchStep>{};
    BatchPlan plan;
    std::ostringstream help, errors;
    const CommandLineOutcome outcome =
        parseCommandLine(static_cast<int>(argv.size()), argv.data(), plan, help, errors);
    if (!outcome.run) {
        std::string text = errors.str().empty() ? help.str() : errors.str();
        text = text.substr(0, text.find('\n'));
        const std::string prefix = "ombrive-batch: ";
        if (text.rfind(prefix, 0) == 0)
            text = text.substr(prefix.size());
        return "passi non validi: " + text;
    }
    return plan.steps;
}

// A file a step reads: from the study area unless it is absolute.
void rootRead(std::string& file, const SweepFolders& folders) {
    if (!file.empty() && std::filesystem::path(file).is_relative())
        file = (folders.studyArea / file).string();
}

// A file a step writes: inside out/NAME/, so that no scenario file can write
// over what its runner may write elsewhere, nor two scenarios over each other.
std::string rootWrite(std::string& file, const std::string& name, const SweepFolders& folders) {
    const std::filesystem::path path(file);
    if (file.empty())
        return "un file da scrivere senza nome.";
    if (folders.out.empty())
        return "un passo che scrive " + inQuotes(file) +
               " vuole una cartella dei risultati, in cui scriverlo.";
    if (path.is_absolute())
        return inQuotes(file) + ": un passo di uno scenario scrive solo nella cartella " +
               inQuotes((folders.out / name).string()) + ", con un percorso relativo.";
    for (const auto& part : path)
        if (part == "..")
            return inQuotes(file) + ": \"..\" non è ammesso nei file che scrive uno scenario.";
    file = (folders.out / name / path).string();
    return {};
}

std::string rootFiles(BatchStep& step, const std::string& name, const SweepFolders& folders) {
    switch (step.kind) {
    case StepKind::load:
    case StepKind::importMatrix:
        rootRead(step.file, folders);
        return {};
    case StepKind::save:
    case StepKind::exportMatrix:
        return rootWrite(step.file, name, folders);
    case StepKind::report:
        rootRead(step.observedFile, folders);
        if (std::string fault = rootWrite(step.file, name, folders); !fault.empty())
            return fault;
        return step.jsonFile.empty() ? std::string() : rootWrite(step.jsonFile, name, folders);
    default:
        return {};
    }
}

// The folders inside out/NAME/ of the files a step writes.
void makeParentFolders(const BatchStep& step) {
    if (step.kind != StepKind::save && step.kind != StepKind::exportMatrix &&
        step.kind != StepKind::report)
        return;
    std::error_code error; // a folder that cannot be made fails the step, naming the file
    for (const std::string* file : {&step.file, &step.jsonFile})
        if (!file->empty())
            std::filesystem::create_directories(std::filesystem::path(*file).parent_path(), error);
}

// A scenario that cannot run, said before anything runs.
Unexpected<FileError> fault(std::string message) {
    return fileFailure(FileErrorKind::badScenario, std::move(message));
}

// Whether a step replaces the whole of a matrix before it reads it again, so
// that an edit of that matrix made before the step is lost.
bool replaces(const BatchStep& step, matrix ModelState::*values) {
    switch (step.kind) {
    case StepKind::simulate:
        // "Simula" replaces E by Esim and P by Psim.
        return values == &ModelState::E || values == &ModelState::P ||
               values == &ModelState::Esim || values == &ModelState::Psim ||
               values == &ModelState::PijR || values == &ModelState::Pij;
    case StepKind::calibrateW:
        return values == &ModelState::Esim || values == &ModelState::Psim ||
               values == &ModelState::PijR || values == &ModelState::Pij;
    case StepKind::calibrateBeta:
        return values == &ModelState::Oi || values == &ModelState::Dj;
    case StepKind::load:
        return values != &ModelState::Pij && values != &ModelState::PijR &&
               values != &ModelState::Esim && values != &ModelState::Psim;
    default:
        return false;
    }
}

void warnAboutLostEdits(const PreparedScenario& p, std::vector<std::string>& warnings) {
    const std::string where = "scenario " + inQuotes(p.scenario.name) + ": ";
    for (std::size_t n = 0; n < p.edits.size(); ++n) {
        const MatrixEntry* entry = findMatrixEntry(p.edits[n].matrixName);
        if (!entry)
            continue;
        for (std::size_t k = 0; k < p.steps.size(); ++k)
            if (replaces(p.steps[k], entry->values)) {
                warnings.push_back(
                    where + "la modifica " + std::to_string(n + 1) + " di " + entry->title +
                    " viene sostituita dal passo " + std::to_string(k + 1) + " (" +
                    p.shownSteps[k] + "), che riscrive " + entry->title +
                    (p.steps[k].kind == StepKind::simulate &&
                             (entry->values == &ModelState::E || entry->values == &ModelState::P)
                         ? ": vale solo come punto di partenza."
                         : "."));
                break;
            }
    }
    if (p.scenario.betaText)
        for (std::size_t k = 0; k < p.steps.size(); ++k)
            if (p.steps[k].kind == StepKind::load) {
                warnings.push_back(where + "il testo Beta viene sostituito dal passo " +
                                   std::to_string(k + 1) + " (" + p.shownSteps[k] + ").");
                break;
            }
}

} // namespace

FileResult<PreparedScenario> prepareScenario(ModelState& base, const Scenario& scenario,
                                             const SweepFolders& folders) {
    std::ostringstream ignored;
    BatchRunner checker(base, ignored);
    const std::string where = "scenario " + inQuotes(scenario.name) + ": ";
    PreparedScenario p{scenario, {}, {}, {}, {}, digestText(scenario.definition)};
    for (std::size_t n = 0; n < scenario.edits.size(); ++n) {
        auto edit = resolveEdit(base, scenario.edits[n]);
        if (!edit)
            return fault(where + "modifica " + std::to_string(n + 1) + ": " + edit.message());
        p.edits.push_back(*edit);
    }
    auto steps = readSteps(scenario.steps);
    if (auto* message = std::get_if<std::string>(&steps))
        return fault(where + *message);
    p.steps = std::get<std::vector<BatchStep>>(steps);
    for (std::size_t n = 0; n < p.steps.size(); ++n) {
        p.shownSteps.push_back(p.steps[n].describe());
        const std::string step = "passo " + std::to_string(n + 1) + " (" + p.shownSteps[n] + "): ";
        if (IoResult checked = checker.check(p.steps[n]); !checked)
            return fault(where + step + checked.message());
        if (std::string rooted = rootFiles(p.steps[n], scenario.name, folders); !rooted.empty())
            return fault(where + step + rooted);
    }
    return p;
}

namespace {

Scenario referenceScenario(std::size_t n, const std::vector<std::string>& steps) {
    Scenario s;
    s.name = referenceName(n);
    s.steps = steps;
    nlohmann::json definition;
    definition["name"] = s.name;
    definition["steps"] = steps;
    s.definition = definition.dump();
    return s;
}

} // namespace

std::string referenceName(std::size_t n) {
    return n == 0 ? "riferimento" : "riferimento-" + std::to_string(n + 1);
}

const char* scenarioStatusName(ScenarioStatus status) {
    switch (status) {
    case ScenarioStatus::ok:
        return "ok";
    case ScenarioStatus::notSettled:
        return "not-settled";
    case ScenarioStatus::failed:
        return "failed";
    }
    return "failed";
}

FileResult<PreparedSweep> prepareSweep(ModelState& base, const ScenarioSet& set,
                                       const SweepFolders& folders, bool compareWithBase) {
    PreparedSweep sweep;
    std::vector<std::vector<std::string>> stepLists;
    for (const Scenario& scenario : set.scenarios) {
        if (std::string named = checkName(scenario.name, folders.out); !named.empty())
            return fault("scenario " + inQuotes(scenario.name) + ": " + named);
        auto one = prepareScenario(base, scenario, folders);
        if (!one)
            return one.error();
        PreparedScenario p = std::move(*one);
        warnAboutLostEdits(p, sweep.warnings);
        if (!compareWithBase) {
            auto known = std::find(stepLists.begin(), stepLists.end(), scenario.steps);
            if (known == stepLists.end()) {
                stepLists.push_back(scenario.steps);
                known = stepLists.end() - 1;
                const std::size_t n = static_cast<std::size_t>(known - stepLists.begin());
                auto reference =
                    prepareScenario(base, referenceScenario(n, scenario.steps), folders);
                if (!reference)
                    return reference.error();
                sweep.references.push_back(std::move(*reference));
            }
            p.reference = referenceName(static_cast<std::size_t>(known - stepLists.begin()));
        }
        sweep.scenarios.push_back(std::move(p));
    }
    return sweep;
}

ScenarioResult runScenario(ModelState& state, const PreparedScenario& prepared, std::ostream& log) {
    ScenarioResult result;
    result.name = prepared.scenario.name;
    for (const ResolvedEdit& edit : prepared.edits)
        applyEdit(state, edit);
    if (prepared.scenario.betaText)
        readBackBeta(state, *prepared.scenario.betaText);
    BatchRunner runner(state, log);
    for (std::size_t n = 0; n < prepared.steps.size(); ++n) {
        const BatchStep& step = prepared.steps[n];
        makeParentFolders(step);
        IoResult outcome = IoResult();
        try {
            outcome = runner.run(step);
        } catch (const std::bad_alloc&) {
            outcome = fileFailure("memoria insufficiente.");
        }
        const StepTally tally = runner.lastTally();
        result.presses += tally.presses;
        if (tally.unsettled && result.status == ScenarioStatus::ok)
            result.status = ScenarioStatus::notSettled;
        if (!outcome) {
            result.status = ScenarioStatus::failed;
            result.message = "passo " + std::to_string(n + 1) + " (" + prepared.shownSteps[n] +
                             "): " + outcome.message();
            break;
        }
    }
    if (result.status != ScenarioStatus::failed) {
        // Every matrix a load replaces, and beta: what the scenario leaves.
        StepEffect everything;
        everything.kind = StepEffect::load;
        const std::vector<std::string> found = nonFiniteWarnings(state, everything);
        if (!found.empty()) {
            result.status = ScenarioStatus::failed;
            result.message = "dopo i passi " + found.front();
        }
    }
    result.summary = summaryRow(state, result);
    return result;
}

ScenarioResult failedScenario(const ModelState& base, const std::string& name,
                              const std::string& message) {
    ScenarioResult result{name, ScenarioStatus::failed, 0, message, {}};
    result.summary = summaryRow(base, result);
    return result;
}

Comparison compareStates(const ModelState& reference, const ModelState& scenario,
                         const std::string& scenarioName, const std::string& referenceName,
                         double minDifference) {
    Comparison c;
    const std::string lead = field(scenarioName) + "," + field(referenceName) + ",";
    addCellDifferences(c.differences, lead, "E", reference.E, scenario.E, scenario.ERows,
                       scenario.ECols, minDifference);
    addCellDifferences(c.differences, lead, "P", reference.P, scenario.P, scenario.PRows,
                       scenario.PCols, minDifference);
    addRowDifferences(c.zones, lead, "E", reference.E, scenario.E, scenario.ERows, minDifference);
    addRowDifferences(c.zones, lead, "P", reference.P, scenario.P, scenario.PRows, minDifference);
    return c;
}

std::string summaryHeader(const ModelState& base) {
    std::string header = "name,status,presses,beta,E_total,P_total";
    for (std::int32_t j = 0; j < base.E.cols(); ++j)
        header += "," + field(base.ECols.labelOrEmpty(static_cast<std::size_t>(j)));
    for (std::int32_t j = 0; j < base.P.cols(); ++j)
        header += "," + field(base.PCols.labelOrEmpty(static_cast<std::size_t>(j)));
    return header + "\r\n";
}

std::string differencesHeader() {
    return "scenario,reference,matrix,location,column,reference_value,scenario_value,difference,"
           "relative_difference\r\n";
}

std::string zonesHeader() {
    return "scenario,reference,matrix,location,reference_value,scenario_value,difference,"
           "relative_difference\r\n";
}

std::uint64_t scenarioBytes(const ModelState& base) {
    return static_cast<std::uint64_t>(matrixBytes(base.layout)) + (1u << 20);
}

std::pair<std::size_t, std::size_t> shardRange(std::size_t count, int shard, int shards) {
    const auto m = static_cast<std::size_t>(shards), k = static_cast<std::size_t>(shard);
    return {(k - 1) * count / m, k * count / m};
}

double secondsLeft(double meanSeconds, std::size_t left, int jobs, double runningSeconds) {
    if (left == 0)
        return 0.0;
    const double atOnce = static_cast<double>(
        std::min<std::size_t>(left, static_cast<std::size_t>(std::max(jobs, 1))));
    return std::max(0.0, (meanSeconds * static_cast<double>(left) - runningSeconds) / atOnce);
}

namespace {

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
    auto& state = const_cast<ModelState&>(base);
    for (const MatrixEntry& entry : matrixCatalogue()) {
        const NamedMatrix m = namedMatrix(state, entry);
        for (const LabelArray* labels : {m.rows, m.cols, m.layers})
            for (std::size_t n = 0; labels && n < labels->size(); ++n)
                text += labels->labelOrEmpty(n) + '\n';
        text += '\0';
    }
    return text;
}

} // namespace

bool SweepFolder::writesRow(const std::string& name) const {
    return ownedReferences.count(name) > 0;
}

IoResult SweepFolder::checkRecord(const ModelState& base, const PreparedSweep& sweep,
                                  const std::set<std::string>& done,
                                  const std::set<std::string>& mine, std::set<std::string>& again,
                                  SweepRecord& now) {
    const std::filesystem::path path = settings.out / "sweep.json";
    std::string bytes;
    if (IoResult read = readWholeFile(base.stateFileName, bytes); !read)
        return read;
    now.base = digestText(bytes);
    now.labels = digestText(labelsText(base));
    now.header = digestText(summaryHeader(base) + differencesHeader() + zonesHeader());
    for (const auto* list : {&sweep.references, &sweep.scenarios})
        for (const PreparedScenario& p : *list)
            now.rows[p.scenario.name] = p.digest;

    const FirstLine header = readFirstLine(summary);
    if (!header.result)
        return header.result;
    std::string expected = summaryHeader(base);
    expected.resize(expected.size() - 2);
    if (!header.line.empty() && header.line != expected)
        return fileFailure(inQuotes(summary.string()) +
                           " ha altre colonne: è di un altro sweep o di un'altra area di "
                           "studio; usare un'altra cartella.");
    SweepRecordRead read = readSweepRecord(path);
    if (!read.result)
        return read.result;
    if (!read.record) {
        if (!done.empty())
            return fileFailure(
                inQuotes(summary.string()) + " non ha accanto " + inQuotes(path.string()) +
                ", che dice da quale base e da quali scenari è scritto; usare un'altra cartella.");
        return IoResult();
    }
    const SweepRecord& was = *read.record;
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
        if (recorded == was.rows.end() || recorded->second != current->second) {
            again.insert(name);
            // Left out of the record until the slice that holds it runs it again.
            if (!mine.count(name))
                now.rows.erase(name);
        }
    }
    return IoResult();
}

std::set<std::string> SweepFolder::takeSlice(const PreparedSweep& sweep, std::size_t first,
                                             std::size_t last) {
    // A reference's row is written by the slice that holds the first
    // scenario compared with it.
    std::set<std::string> mine;
    for (std::size_t n = first; n < last; ++n) {
        const PreparedScenario& s = sweep.scenarios[n];
        mine.insert(s.scenario.name);
        if (!s.reference.empty() &&
            std::none_of(sweep.scenarios.begin(), sweep.scenarios.begin() + static_cast<long>(n),
                         [&s](const PreparedScenario& e) { return e.reference == s.reference; }))
            ownedReferences.insert(s.reference);
    }
    mine.insert(ownedReferences.begin(), ownedReferences.end());
    return mine;
}

IoResult SweepFolder::chooseRows(const PreparedSweep& sweep, const std::set<std::string>& present,
                                 const std::set<std::string>& done, std::size_t first,
                                 std::size_t last) {
    std::set<std::string> neededNames;
    auto consider = [&](const PreparedScenario& p) -> IoResult {
        if (present.count(p.scenario.name) && !settings.resume)
            return fileFailure(inQuotes(summary.string()) + " ha già lo scenario " +
                               inQuotes(p.scenario.name) +
                               ": usare --resume per continuare, o un'altra cartella.");
        if (done.count(p.scenario.name))
            return IoResult();
        rows.push_back(&p);
        if (!p.reference.empty())
            neededNames.insert(p.reference);
        return IoResult();
    };
    for (const PreparedScenario& r : sweep.references)
        if (ownedReferences.count(r.scenario.name))
            if (IoResult ok = consider(r); !ok)
                return ok;
    for (std::size_t n = first; n < last; ++n)
        if (IoResult ok = consider(sweep.scenarios[n]); !ok)
            return ok;
    for (const PreparedScenario& r : sweep.references)
        if (neededNames.count(r.scenario.name) ||
            (ownedReferences.count(r.scenario.name) && !done.count(r.scenario.name)))
            needed.push_back(&r);
    return IoResult();
}

IoResult SweepFolder::open(const Settings& given, const ModelState& base,
                           const PreparedSweep& sweep) {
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
    for (const auto* list : {&sweep.references, &sweep.scenarios})
        for (const PreparedScenario& p : *list)
            if (!mine.count(p.scenario.name))
                keep.insert(p.scenario.name);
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
    if (settings.saveStates && state && result.status != ScenarioStatus::failed)
        if (IoResult saved =
                saveStateFile(*state, (settings.out / "states" / (result.name + ".OMB")).string());
            !saved)
            return saved;
    // One open file of each table for every thread: its lock is the
    // process's, so the threads take turns here.
    std::lock_guard<std::mutex> turn(appending);
    if (IoResult w = differencesTable.append(comparison.differences); !w)
        return w;
    if (IoResult w = zonesTable.append(comparison.zones); !w)
        return w;
    return summaryTable.append(result.summary);
}

} // namespace ombrive
