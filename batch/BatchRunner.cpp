/*
 * Carries out the steps of a batch run on one ModelState and prints what they report. runBatch
 * enters the study folder, builds the state, has check look at every step and then passes the
 * steps one by one to run, which turns exhausted memory or system resources into an ordinary
 * failure and dispatches on the step's kind. Steps leave warnings in a shared list that runBatch
 * empties after each one. Matrix steps look their matrix up again by name and rely on check having
 * found it before. Relative file names depend on the working directory, so the folder must be
 * entered before anything is read.
 */
#include "batch/BatchRunner.h"

#include "batch/BatchCommandLine.h"
#include "batch/NonFiniteCheck.h"
#include "batch/StudyAreaInfo.h"
#include "io/BetaBox.h"
#include "io/MatrixFiles.h"
#include "io/MatrixOmxFile.h"
#include "io/MatrixTextFile.h"
#include "io/NumberText.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "model/FitDiagnostics.h"
#include "model/MatrixCatalogue.h"
#include "model/ModelOperations.h"

#include <filesystem>
#include <new>
#include <ostream>
#include <system_error>

namespace ombrive {

namespace {

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Changes the working directory of the whole process, after which relative names in the steps
// resolve inside dir. An empty dir keeps the current one.
IoResult enterStudyArea(const std::filesystem::path& dir) {
    if (IoResult checked = checkStudyAreaFolder(dir); !checked || dir.empty())
        return checked;
    std::error_code error;
    std::filesystem::current_path(dir, error);
    if (error)
        return IoResult::failure("impossibile entrare nella cartella " + quoted(dir.string()) +
                                 " (" + error.message() + ").");
    return IoResult::success();
}

} // namespace

// Looks only at matrix imports and exports, the steps whose name and layer can be tested against
// the state without touching a file. Other kinds pass here and report their faults when run.
IoResult BatchRunner::check(const BatchStep& step) {
    if (step.kind != StepKind::importMatrix && step.kind != StepKind::exportMatrix)
        return IoResult::success();
    // With all matrices asked for there is no single name or layer to test.
    if (step.allMatrices)
        return IoResult::success();
    // Modelled flows are computed at export and borrow the names and size of Fij, so an export is
    // checked against Fij. An import is looked up under the name as given.
    const auto m = findMatrix(state, step.matrixName == modelledFlowsName &&
                                             step.kind == StepKind::exportMatrix
                                         ? "Fij"
                                         : step.matrixName);
    if (!m)
        return IoResult::failure(unknownMatrixMessage(step.matrixName));
    // Layers count from 0: a matrix with 3 layers accepts 2 and refuses 3.
    if (step.layer >= m->values->layers())
        return IoResult::failure(missingLayerMessage(*m, step.layer));
    return IoResult::success();
}

IoResult BatchRunner::run(const BatchStep& step) {
    // Cleared for every step, so that no figures carry over from the one before; only the pressing
    // kinds then set a number of presses.
    tally = StepTally{};
    const bool pressing = step.kind == StepKind::simulate || step.kind == StepKind::calibrateW ||
                          step.kind == StepKind::calibrateBeta;
    if (pressing)
        tally.presses = step.presses;
    // Whatever runs out inside a step ends that step, never the process: the
    // run then stops, so nothing is written from a state left half-done.
    try {
        return runUnguarded(step);
    } catch (const std::bad_alloc&) {
        return IoResult::failure(outOfMemoryMessage(knownNeed(step)));
    } catch (const std::system_error& e) {
        // std::filesystem::filesystem_error derives from std::system_error, so a throwing file
        // system call also ends here.
        return IoResult::failure("risorse del sistema esaurite (" + std::string(e.what()) + ").");
    }
}

// The bytes a step is known to need, for the out-of-memory message; 0 when no figure is known.
double BatchRunner::knownNeed(const BatchStep& step) const {
    // A load reads the whole file into copies before it changes anything.
    if (step.kind == StepKind::load)
        return static_cast<double>(stateFileSize(state.layout));
    return 0.0;
}

IoResult BatchRunner::runUnguarded(const BatchStep& step) {
    switch (step.kind) {
    case StepKind::load:
        return load(step);
    case StepKind::save:
        return save(step);
    case StepKind::beta:
        readBackBeta(state, step.text);
        return IoResult::success();
    case StepKind::simulate:
    case StepKind::calibrateW:
    case StepKind::calibrateBeta:
        return pressButton(step);
    case StepKind::fitBeta:
        return fitBetaStep(step);
    case StepKind::report:
        return report(step);
    case StepKind::importMatrix:
        return importMatrix(step);
    case StepKind::exportMatrix:
        return exportMatrix(step);
    case StepKind::info:
        out << (step.json ? studyAreaJson(state) : studyAreaText(state));
        return IoResult::success();
    }
    // Reached by a step kind that has no case above, which thus fails instead of passing as done.
    return IoResult::failure("passo sconosciuto.");
}

IoResult BatchRunner::load(const BatchStep& step) {
    return loadStateLikeDesktop(state, step.file, &warnings);
}

IoResult BatchRunner::save(const BatchStep& step) {
    return saveStateLikeDesktop(state, step.file);
}

IoResult BatchRunner::importOmx(const BatchStep& step) {
    const NamedMatrix m = *findMatrix(state, step.matrixName);
    OmxImportOptions options;
    // Layer 0 is a real layer, so a step that chose none is marked with -1.
    options.layer = step.layerChosen ? step.layer : -1;
    options.name = step.omxName;
    options.byIndex = step.byIndex;
    const OmxLoadResult result = loadMatrixOmx(*m.values, omxViewOf(m), step.file, options);
    if (result)
        return IoResult::success();
    std::string message = result.message();
    // The hint about --by-index is added only when the labels were what differed, the case that
    // option deals with.
    if (result.labelsDiffer())
        message += " Per leggere i valori per posizione, senza confrontare le etichette: "
                   "--by-index.";
    return IoResult::failure(message);
}

// given, when not null, is a matrix computed by the caller and replaces the lookup by name. A step
// for all matrices ignores it.
IoResult BatchRunner::exportOmx(const BatchStep& step, const NamedMatrix* given) {
    std::vector<OmxExport> sources;
    if (step.allMatrices) {
        // Takes the catalogue entries that have a button and run location by location; entries
        // with another axis are left out of the file.
        for (const MatrixEntry& entry : matrixCatalogue())
            if (entry.buttonId != 0 && entry.rowAxis == MatrixAxis::location &&
                entry.colAxis == MatrixAxis::location) {
                const NamedMatrix m = namedMatrix(state, entry);
                sources.push_back({m.values, omxViewOf(m), -1});
            }
    } else {
        const NamedMatrix m = given ? *given : *findMatrix(state, step.matrixName);
        sources.push_back({m.values, omxViewOf(m), step.layerChosen ? step.layer : -1});
    }
    return saveMatrixOmx(step.file, sources);
}

IoResult BatchRunner::importMatrix(const BatchStep& step) {
    if (step.form == MatrixForm::omx)
        return importOmx(step);
    const NamedMatrix m = *findMatrix(state, step.matrixName);
    MatrixFileOptions options;
    options.separator = step.separator;
    options.byPosition = step.byPosition;
    options.allowNonFinite = step.allowNonFinite;
    InexactValues inexact;
    // The loader fills inexact through this pointer, so it is declared here to outlive the call
    // and be read afterwards.
    options.text.inexact = &inexact;
    options.text.strict = step.strict;
    const TextFileResult result = loadMatrixFileWith(m, step.file, step.form, step.layer, options);
    // Runs on success and failure alike: a file that was accepted may still hold values read
    // inexactly.
    warnAboutInexactValues(inexact, step);
    if (result)
        return IoResult::success();
    std::string message = matrixFileFailureText(result, step.file, m);
    // This hint and the two below are tested independently, so one message can end with more than
    // one of them.
    if (result.error().kind == FileErrorKind::nonFiniteValue)
        message += " Per accettare nan e infiniti (uno stato che li contiene già): "
                   "--allow-nonfinite.";
    const FileErrorKind kind = result.error().kind;
    if (kind == FileErrorKind::inexactValue || kind == FileErrorKind::missingRows ||
        kind == FileErrorKind::extraValues || kind == FileErrorKind::extraRows)
        message += " Con --strict il file non ha cambiato nulla.";
    if (result.error().labelsOnly)
        message += " Per leggere righe e colonne nell'ordine della matrice, senza confrontare "
                   "le etichette: --by-position.";
    return IoResult::failure(message);
}

// The lines where a value was read although its text was not one whole
// number: the first ones each with its line and column, then how many.
void BatchRunner::warnAboutInexactValues(const InexactValues& inexact, const BatchStep& step) {
    const std::string file = "file " + quoted(step.file) + ", ";
    for (const FileError& e : inexact.first)
        warnings.push_back(file + describe(e));
    // The total is added only when the list was cut short. With 12 such lines and 5 kept, the 5
    // are followed by one warning giving 12; with 5 and 5 there is no total.
    if (inexact.lines > inexact.first.size())
        warnings.push_back(file + std::to_string(inexact.lines) +
                           " righe in tutto con valori non scritti per intero o fuori dalla "
                           "forma della matrice.");
}

// The swap hands over the list and leaves an empty one, so each warning is given out once.
std::vector<std::string> BatchRunner::takeWarnings() {
    std::vector<std::string> taken;
    taken.swap(warnings);
    return taken;
}

IoResult BatchRunner::exportMatrix(const BatchStep& step) {
    // Everything but the modelled flows already lies in the state and is written from there.
    if (step.matrixName != modelledFlowsName || step.allMatrices) {
        if (step.form == MatrixForm::omx)
            return exportOmx(step, nullptr);
        return exportNamed(step, *findMatrix(state, step.matrixName));
    }
    // Computed for this export only, with the names of Fij.
    NamedMatrix m = *findMatrix(state, "Fij");
    // As many rows and columns as Fij, but a single layer.
    matrix FijCal(m.values->rows(), m.values->cols(), 1);
    computeFijCal(state, FijCal);
    // m is a copy, so pointing it at FijCal leaves the state's Fij alone. FijCal is local, and
    // both exports below finish before it goes.
    m.values = &FijCal;
    m.title = modelledFlowsName;
    if (step.form == MatrixForm::omx)
        return exportOmx(step, &m);
    return exportNamed(step, m);
}

IoResult BatchRunner::exportNamed(const BatchStep& step, const NamedMatrix& m) {
    MatrixFileOptions options;
    options.separator = step.separator;
    options.allLayers = step.allLayers;
    const TextFileResult result = saveMatrixFileWith(m, step.file, step.form, step.layer, options);
    return result ? IoResult::success()
                  : IoResult::failure(matrixFileFailureText(result, step.file, m));
}

// Returns 0, stepFailedStatus or unsettledStatus. The first failure ends the run, and the effects
// of the steps already done remain.
int runBatch(const BatchPlan& plan, std::ostream& out, std::ostream& err) {
    auto fail = [&err](const std::string& where, const std::string& message) {
        err << "ombrive-batch: " << where << message << '\n';
        return stepFailedStatus;
    };
    // Has to come first: the label lookups below pass an empty path, which now means the folder
    // just entered.
    if (IoResult entered = enterStudyArea(plan.dir); !entered)
        return fail("--dir: ", entered.message());
    if (!hasLabelFiles({}))
        err << "ombrive-batch: attenzione: " << noLabelFilesWarning(plan.dir) << '\n';

    std::unique_ptr<ModelState> state;
    try {
        std::vector<FileError> warnings;
        state = std::make_unique<ModelState>(readStudyArea({}, &warnings, plan.strictLabels));
        for (const FileError& warning : warnings)
            err << "ombrive-batch: attenzione: " << describe(warning) << '\n';
    } catch (const StudyAreaError& e) {
        return fail("etichette: ", e.what());
    } catch (const std::bad_alloc&) {
        return fail("etichette: ", studyAreaMemoryMessage());
    }

    // Opening the history file comes before the checks, so a file that cannot be opened stops the
    // run ahead of any step.
    BatchRunner runner(*state, out);
    if (!plan.historyFile.empty())
        if (IoResult opened = runner.keepHistoryIn(plan.historyFile); !opened)
            return fail("--history: ", opened.message());
    auto where = [&plan](std::size_t n) {
        return "passo " + std::to_string(n + 1) + " (" + plan.steps[n].describe() + "): ";
    };
    // Every step is checked against the state as built from the labels, before the first one runs.
    for (std::size_t n = 0; n < plan.steps.size(); ++n)
        if (IoResult checked = runner.check(plan.steps[n]); !checked)
            return fail(where(n), checked.message());
    for (std::size_t n = 0; n < plan.steps.size(); ++n) {
        IoResult result = runner.run(plan.steps[n]);
        out.flush();
        for (const std::string& warning : runner.takeWarnings())
            err << "ombrive-batch: attenzione: " << where(n) << warning << '\n';
        if (!result)
            return fail(where(n), result.message());
        // A notice is printed only for a step that succeeded, and without the word that marks
        // warnings.
        if (const std::string notice = runner.takeNotice(); !notice.empty())
            err << "ombrive-batch: " << where(n) << notice << '\n';
        // Looks at the state as this step left it, so the message names the step after which the
        // values were found.
        for (const std::string& warning : nonFiniteWarnings(*state, plan.steps[n]))
            err << "ombrive-batch: attenzione: " << where(n) << warning << '\n';
    }
    return runner.unsettled() ? unsettledStatus : 0;
}

} // namespace ombrive
