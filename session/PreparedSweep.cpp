/*
 * Checks the scenarios of a sweep against the base state, then runs them. prepareSweep passes each
 * scenario through prepareScenario, which resolves its edits, parses its steps and roots their
 * files, and unless the base is the comparison it adds one reference run for each distinct list of
 * steps. The prepared rows then feed the results folder, the comparison figures and
 * runPreparedSweep, which hands runSweepRows a callback to runScenario. Preparation has to come
 * first, because runScenario uses the resolved edits and rooted paths without checking them again.
 */
#include "session/PreparedSweep.h"
#include "base/Quoting.h"

#include "base/NumberText.h"
#include "base/Utf8Text.h"
#include "io/CsvTable.h"
#include "io/SafeFileWriter.h"
#include "io/StateFile.h"
#include "io/TextFileAccess.h"
#include "model/BetaBox.h"
#include "model/MatrixCatalogue.h"
#include "session/NonFiniteCheck.h"
#include "session/RunTexts.h"
#include "session/StepParser.h"
#include "session/StepRunner.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits.h>
#include <map>
#include <mutex>
#include <sstream>

namespace ombrive {

namespace {

// Refuses the names of entries in the results folder and those of the reference runs. With S for
// referenceName(0), it refuses "S", "S-12" and also a bare "S-", since no character after the
// hyphen is other than a digit; "S-1a" passes.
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
    // The additions come to 4 + 6 + 7 + 20 = 37 bytes, so where NAME_MAX is 255 a scenario name
    // may have up to 218.
    return name.size() + std::strlen(".OMB") + std::strlen(".tmp--") + 7 + 20;
}

std::string checkName(const std::string& name, const std::filesystem::path& out) {
    if (isReservedName(name))
        return "il nome " + inQuotes(name) + " è riservato ai file dello sweep.";
    // The message gives the longest name allowed by taking off the excess: with NAME_MAX 255, a
    // name of 230 bytes makes 267, 12 too many, so the text says 218.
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
    // PATH_MAX counts the terminating null, unlike NAME_MAX, so a path of exactly PATH_MAX bytes
    // is already too long.
    if (path >= PATH_MAX)
        return "i percorsi dei file dello scenario in " + inQuotes(out.string()) +
               " passerebbero i " + std::to_string(PATH_MAX) + " byte che il sistema ammette.";
    return {};
}

// The words of a scenario's steps, read as the batch tool reads the steps of
// its command line, without the tool's own options; a fault is the message.
FileResult<std::vector<SessionStep>> readSteps(const std::vector<std::string>& words) {
    // Every word is compared, even one meant as the argument of a step. Both spellings are caught,
    // the option alone and the one with "=".
    for (const std::string& w : words) {
        if (w == "--dir" || w.rfind("--dir=", 0) == 0)
            return fileFailure("--dir non è ammesso fra i passi di uno scenario.");
        if (w == "--history" || w.rfind("--history=", 0) == 0)
            return fileFailure("--history non è ammesso fra i passi di uno scenario.");
    }
    // A scenario may have no steps: it then consists of its edits and Beta text, and the parser is
    // not called.
    if (words.empty())
        return std::vector<SessionStep>{};
    const FileResult<ParsedSteps> parsed = parseSteps(words);
    if (!parsed)
        return fileFailure("passi non validi: " + parsed.message());
    if (const std::string fault = stepListFault(*parsed); !fault.empty())
        return fileFailure("passi non validi: " + fault);
    return parsed->steps;
}

// A file a step reads: from the study area unless it is absolute.
void rootRead(std::string& file, const SweepFolders& folders) {
    // An empty name stays empty; joined to the study area it would become the folder's own path
    // and no longer read as "no file given".
    if (!file.empty() && std::filesystem::path(file).is_relative())
        file = (folders.studyArea / file).string();
}

// A file a step writes: inside out/NAME/, so that no scenario file can write
// over what its runner may write elsewhere, nor two scenarios over each other.
std::string rootWrite(std::string& file, const std::string& name, const SweepFolders& folders) {
    // Returns the fault, or an empty text once file has been replaced by its rooted path. For
    // example, "maps/a.csv" in scenario N becomes out/N/maps/a.csv.
    const std::filesystem::path path(file);
    if (file.empty())
        return "un file da scrivere senza nome.";
    if (folders.out.empty())
        return "un passo che scrive " + inQuotes(file) +
               " vuole una cartella dei risultati, in cui scriverlo.";
    // Must be refused before the join below: joining an absolute path with the / operator drops
    // the folders on its left.
    if (path.is_absolute())
        return inQuotes(file) + ": un passo di uno scenario scrive solo nella cartella " +
               inQuotes((folders.out / name).string()) + ", con un percorso relativo.";
    // Compares whole path components, so "a..b.csv" is accepted, while "x/../y.csv" is refused
    // even though it would stay inside the folder.
    for (const auto& part : path)
        if (part == "..")
            return inQuotes(file) + ": \"..\" non è ammesso nei file che scrive uno scenario.";
    file = (folders.out / name / path).string();
    return {};
}

// Rewrites the step's file names in place and returns an empty text when there is no fault. It
// must run once per step, as a second pass could root an already rooted relative path again.
std::string rootFiles(SessionStep& step, const std::string& name, const SweepFolders& folders) {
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
        // The JSON file of a report is optional, whereas an empty main file is a fault in
        // rootWrite.
        return step.jsonFile.empty() ? std::string() : rootWrite(step.jsonFile, name, folders);
    default:
        return {};
    }
}

// The folders inside out/NAME/ of the files a step writes.
void makeParentFolders(const SessionStep& step) {
    // Only the kinds whose files rootFiles sends through rootWrite get folders; a missing folder
    // of a file to be read is not created.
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
    // prepareScenario keeps only the message of the failures it meets and wraps it here, so they
    // all reach the caller with the kind badScenario.
    return fileFailure(FileErrorKind::badScenario, std::move(message));
}

// Whether a step replaces the whole of a matrix before it reads it again, so
// that an edit of that matrix made before the step is lost.
bool replaces(const SessionStep& step, matrix ModelState::*values) {
    switch (step.kind) {
    case StepKind::simulate:
        // "Simula" replaces E by Esim and P by Psim.
        return values == &ModelState::E || values == &ModelState::P ||
               values == &ModelState::Esim || values == &ModelState::Psim ||
               values == &ModelState::PijR || values == &ModelState::Pij;
    // Unlike simulate, this leaves E and P out, so an edit of either one gives no warning here.
    case StepKind::calibrateW:
        return values == &ModelState::Esim || values == &ModelState::Psim ||
               values == &ModelState::PijR || values == &ModelState::Pij;
    case StepKind::calibrateBeta:
        return values == &ModelState::Oi || values == &ModelState::Dj;
    case StepKind::load:
        return values != &ModelState::Pij && values != &ModelState::PijR &&
               values != &ModelState::Esim && values != &ModelState::Psim;
    // The other kinds, importMatrix among them, do not count as replacing a matrix, so they give
    // no warning.
    default:
        return false;
    }
}

// Gives at most one warning per edit, for the first step that replaces its matrix. With an edit of
// E and two simulate steps, only step 1 is named, and the text adds that the edit still serves as
// a starting point.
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
    // Only a load counts as replacing the Beta text; other steps that set beta give no warning.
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
    // The checker is used only for check, never to run a step, and whatever it prints is dropped.
    StepRunner checker(base, ignored);
    const std::string where = "scenario " + inQuotes(scenario.name) + ": ";
    // The four empty braces are edits, steps, shownSteps and reference, in the order of the
    // struct's fields; a field added before digest needs its place here too.
    PreparedScenario p{scenario, {}, {}, {}, {}, digestText(scenario.definition)};
    for (std::size_t n = 0; n < scenario.edits.size(); ++n) {
        auto edit = resolveEdit(base, scenario.edits[n]);
        if (!edit)
            return fault(where + "modifica " + std::to_string(n + 1) + ": " + edit.message());
        p.edits.push_back(*edit);
    }
    auto steps = readSteps(scenario.steps);
    if (!steps)
        return fault(where + steps.message());
    p.steps = std::move(*steps);
    for (std::size_t n = 0; n < p.steps.size(); ++n) {
        // Taken before rootFiles changes the file names, so that messages show the step as the
        // user wrote it.
        p.shownSteps.push_back(p.steps[n].describe());
        const std::string step = "passo " + std::to_string(n + 1) + " (" + p.shownSteps[n] + "): ";
        // The check sees the base without the scenario's edits, and the file names before they are
        // rooted.
        if (IoResult checked = checker.check(p.steps[n]); !checked)
            return fault(where + step + checked.message());
        if (std::string rooted = rootFiles(p.steps[n], scenario.name, folders); !rooted.empty())
            return fault(where + step + rooted);
    }
    return p;
}

namespace {

// A reference run has the steps alone, with no edits and no Beta text, so comparing a scenario
// with it shows what those changes did.
Scenario referenceScenario(std::size_t n, const std::vector<std::string>& steps) {
    Scenario s;
    s.name = referenceName(n);
    s.steps = steps;
    nlohmann::json definition;
    definition["name"] = s.name;
    definition["steps"] = steps;
    // The JSON object keeps its keys sorted, so the same name and steps give the same text, and
    // with it the same digest when a sweep is resumed.
    s.definition = definition.dump();
    return s;
}

} // namespace

FileResult<PreparedSweep> prepareSweep(ModelState& base, const ScenarioSet& set,
                                       const SweepFolders& folders, bool compareWithBase) {
    PreparedSweep sweep;
    std::vector<std::vector<std::string>> stepLists;
    for (const Scenario& scenario : set.scenarios) {
        // Only the scenarios' names are checked; the reference runs prepared below bear names that
        // isReservedName would refuse.
        if (std::string named = checkName(scenario.name, folders.out); !named.empty())
            return fault("scenario " + inQuotes(scenario.name) + ": " + named);
        auto one = prepareScenario(base, scenario, folders);
        if (!one)
            return one.error();
        PreparedScenario p = std::move(*one);
        warnAboutLostEdits(p, sweep.warnings);
        if (!compareWithBase) {
            // Step lists are compared word by word as given. Three scenarios with steps A, B and A
            // make references 0 and 1, and the third shares reference 0; the same steps spelled
            // differently get a run of their own.
            auto known = std::find(stepLists.begin(), stepLists.end(), scenario.steps);
            if (known == stepLists.end()) {
                stepLists.push_back(scenario.steps);
                // push_back may move the elements and invalidate known, so it is set again.
                known = stepLists.end() - 1;
                const std::size_t n = static_cast<std::size_t>(known - stepLists.begin());
                auto reference =
                    prepareScenario(base, referenceScenario(n, scenario.steps), folders);
                if (!reference)
                    return reference.error();
                // References are added in the order of stepLists, so an index into one is an index
                // into the other and also the number in the reference's name.
                sweep.references.push_back(std::move(*reference));
            }
            p.reference = referenceName(static_cast<std::size_t>(known - stepLists.begin()));
        }
        sweep.scenarios.push_back(std::move(p));
    }
    return sweep;
}

// Changes state in place and stops at the first step that fails. The edits and the Beta text go in
// before the steps, so that a step can use or replace them.
ScenarioResult runScenario(ModelState& state, const PreparedScenario& prepared, std::ostream& log) {
    ScenarioResult result;
    result.name = prepared.scenario.name;
    for (const ResolvedEdit& edit : prepared.edits)
        applyEdit(state, edit);
    if (prepared.scenario.betaText)
        readBackBeta(state, *prepared.scenario.betaText);
    StepRunner runner(state, log);
    for (std::size_t n = 0; n < prepared.steps.size(); ++n) {
        const SessionStep& step = prepared.steps[n];
        makeParentFolders(step);
        IoResult outcome = IoResult();
        // Running out of memory fails this row with a message instead of ending the sweep; other
        // exceptions pass through.
        try {
            outcome = runner.run(step);
        } catch (const std::bad_alloc&) {
            outcome = fileFailure("memoria insufficiente.");
        }
        // Read after a failed step too, so that its presses are still counted.
        const StepTally tally = runner.lastTally();
        result.presses += tally.presses;
        // notSettled does not stop the run; a later failure overrides it, while later settled
        // steps do not clear it.
        if (tally.unsettled && result.status == ScenarioStatus::ok)
            result.status = ScenarioStatus::notSettled;
        // A halted step may still report success, so the halt is turned into a failure here and
        // the steps after it are not run.
        if (outcome && tally.halt) {
            runner.takeNotice(); // a sweep does not go on with the next steps
            outcome = fileFailure(haltText(*tally.halt, tally.haltedPress));
        }
        if (!outcome) {
            result.status = ScenarioStatus::failed;
            result.message = "passo " + std::to_string(n + 1) + " (" + prepared.shownSteps[n] +
                             "): " + outcome.message();
            break;
        }
    }
    // Skipped after a failure, so that the message of the failed step is kept.
    if (result.status != ScenarioStatus::failed) {
        // Every matrix a load replaces, and beta: what the scenario leaves.
        StepEffect everything;
        // With this kind nonFiniteWarnings looks at E, P, W and beta, but not at Pij.
        everything.kind = StepEffect::load;
        const std::vector<std::string> found = nonFiniteWarnings(state, everything);
        if (!found.empty()) {
            // Replaces notSettled as well as ok; only the first warning goes into the message.
            result.status = ScenarioStatus::failed;
            result.message = "dopo i passi " + found.front();
        }
    }
    // Made for failed rows too, from the state as the last step left it.
    result.summary = summaryRow(state, result);
    return result;
}

// For a reference run the reference field is empty, as prepareScenario leaves it.
SweepFolderRows sweepRows(const PreparedSweep& sweep) {
    SweepFolderRows rows;
    for (const PreparedScenario& r : sweep.references)
        rows.references.push_back({r.scenario.name, r.reference, r.digest});
    for (const PreparedScenario& s : sweep.scenarios)
        rows.scenarios.push_back({s.scenario.name, s.reference, s.digest});
    return rows;
}

SweepFigures sweepFigures(const ModelState& base, const PreparedSweep& sweep) {
    SweepFigures f;
    f.baseFile = base.stateFileName;
    for (std::int32_t j = 0; j < base.E.cols(); ++j)
        f.sectors.push_back(base.ECols.labelOrEmpty(static_cast<std::size_t>(j)));
    for (std::int32_t j = 0; j < base.P.cols(); ++j)
        f.categories.push_back(base.PCols.labelOrEmpty(static_cast<std::size_t>(j)));
    f.baseActivities = columnTotalsInDouble(base.E);
    f.baseResidents = columnTotalsInDouble(base.P);
    // An empty value means that the scenario is compared with the base.
    for (const PreparedScenario& s : sweep.scenarios)
        f.referenceOf[s.scenario.name] = s.reference;
    return f;
}

SweepRunOutcome runPreparedSweep(const ModelState& base, SweepFolder& folder,
                                 const PreparedSweep& sweep, const SweepRunSettings& settings,
                                 SweepEvents& events) {
    SweepRunPlan plan{base,
                      folder,
                      {},
                      {},
                      {},
                      folder.todo(),
                      settings.asked,
                      settings.guess,
                      settings.minDifference};
    // Holds pointers into sweep, and the callback below captures this vector by reference, so
    // neither may be used after this call returns.
    std::vector<const PreparedScenario*> rows;
    std::map<std::string, std::size_t> position;
    for (const auto* list : {&sweep.references, &sweep.scenarios})
        for (const PreparedScenario& p : *list) {
            // rows and plan.rows grow together, so one index serves both, with the references
            // first: one reference and two scenarios get 0, 1 and 2. Names must be unique, or a
            // later row would take over the position of an earlier one.
            position[p.scenario.name] = rows.size();
            rows.push_back(&p);
            plan.rows.push_back({p.scenario.name, p.reference, list == &sweep.references});
        }
    // at throws for a name that is not in sweep, so folder has to be set up with the rows of this
    // same sweep.
    for (const std::string& name : folder.referencesNeeded())
        plan.references.push_back(position.at(name));
    // The folder's list can name reference runs too; these are left out here, as they go into the
    // plan through referencesNeeded.
    for (const std::string& name : folder.todo())
        if (!plan.rows[position.at(name)].isReference)
            plan.scenarios.push_back(position.at(name));
    // The index n that the callback receives is a position in rows, the same numbering as in the
    // plan's lists.
    return runSweepRows(
        plan,
        [&rows](ModelState& state, std::size_t n, std::ostream& log) {
            return runScenario(state, *rows[n], log);
        },
        events);
}

} // namespace ombrive
