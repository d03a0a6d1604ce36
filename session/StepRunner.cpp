/*
 * Carries out session steps one at a time: run resets the tally, dispatches on the step's kind and
 * returns success or a message for the user. Matrix steps look the matrix up by name in the state,
 * fill a MatrixTransfer from the step's options and hand both to session. Load, import and the
 * coefficient check add to one warnings list, which builds up across steps until takeWarnings
 * empties it. Import and export dereference the matrix lookup without testing it, so a step that
 * check refuses must not reach run.
 */
#include "session/StepRunner.h"

#include "base/Quoting.h"

#include "base/InternalError.h"
#include "base/NumberText.h"
#include "base/TypedNumber.h"
#include "io/MatrixFiles.h"
#include "io/MatrixOmxFile.h"
#include "io/MatrixTextFile.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "model/BetaBox.h"
#include "model/FitDiagnostics.h"
#include "model/MatrixCatalogue.h"
#include "model/ModelOperations.h"
#include "session/NonFiniteCheck.h"
#include "session/RunTexts.h"
#include "session/StudyAreaInfo.h"

#include <filesystem>
#include <new>
#include <ostream>
#include <system_error>

namespace ombrive {

namespace {

// Translates a step into what nonFiniteWarnings asks session about. Only an import carries a
// matrix name; kinds such as save, report or export fall to the default and give a default-built
// effect.
StepEffect effectOf(const SessionStep& step) {
    switch (step.kind) {
    case StepKind::load:
        return {StepEffect::load, {}};
    case StepKind::beta:
        return {StepEffect::beta, {}};
    case StepKind::simulate:
        return {StepEffect::simulate, {}};
    case StepKind::calibrateW:
        return {StepEffect::calibrateW, {}};
    case StepKind::calibrateBeta:
        return {StepEffect::calibrateBeta, {}};
    case StepKind::fitBeta:
        return {StepEffect::fitBeta, {}};
    case StepKind::importMatrix:
        return {StepEffect::importMatrix, step.matrixName};
    default:
        return {};
    }
}

} // namespace

// Tests that the named matrix exists and has the chosen layer. Kinds that name no matrix pass at
// once.
IoResult StepRunner::check(const SessionStep& step) {
    if (step.kind != StepKind::importMatrix && step.kind != StepKind::exportMatrix &&
        step.kind != StepKind::map)
        return IoResult();
    // A step for all matrices has no single name or layer to test.
    if (step.allMatrices)
        return IoResult();
    // On export the modelled flows are computed into a matrix with Fij's rows and columns, so Fij
    // is looked up in their place. Import and map look the name up as written.
    const auto m = findMatrix(state, step.matrixName == modelledFlowsName &&
                                             step.kind == StepKind::exportMatrix
                                         ? "Fij"
                                         : step.matrixName);
    if (!m)
        return fileFailure(unknownMatrixMessage(step.matrixName));
    // Layers count from 0: a matrix with 2 layers accepts 0 and 1 and refuses 2.
    if (step.layer >= m->values->layers())
        return fileFailure(missingLayerMessage(*m, step.layer));
    return IoResult();
}

IoResult StepRunner::run(const SessionStep& step) {
    // Starts from a fresh tally, so no figures carry over from the step before.
    tally = StepTally{};
    const bool pressing = step.kind == StepKind::simulate || step.kind == StepKind::calibrateW ||
                          step.kind == StepKind::calibrateBeta;
    if (pressing)
        tally.presses = step.presses;
    // Whatever runs out inside a step ends that step, never the process: the
    // run then stops, so nothing is written from a state left half-done.
    try {
        // These runs warn beforehand, so the warning is recorded even if the run then fails.
        if (step.kind == StepKind::simulate || step.kind == StepKind::calibrateW)
            warnAboutCoefficients();
        IoResult result = runUnguarded(step);
        // A successful load or import may have brought in other coefficients, so they are looked
        // at again; after a failure the step's own message is enough.
        if (result && (step.kind == StepKind::load || step.kind == StepKind::importMatrix))
            warnAboutCoefficients();
        return result;
    } catch (const std::bad_alloc&) {
        return fileFailure(outOfMemoryMessage(knownNeed(step)));
    } catch (const std::system_error& e) {
        return fileFailure("risorse del sistema esaurite (" + std::string(e.what()) + ").");
    }
}

void StepRunner::warnAboutCoefficients() {
    const std::string text = unreadCoefficientsText(unreadCoefficients(state));
    // Said once for the same cells, not again before every run.
    if (text != coefficientsWarned && !text.empty())
        warnings.push_back(text);
    // Stored even when empty, so a problem that goes away and comes back is reported again: texts
    // A, A, empty, A give two warnings.
    coefficientsWarned = text;
}

// Gives the out-of-memory message a size to mention; 0 stands for kinds with no figure worked out
// here.
double StepRunner::knownNeed(const SessionStep& step) const {
    // A load reads the whole file into copies before it changes anything.
    if (step.kind == StepKind::load)
        return static_cast<double>(stateFileSize(state.layout));
    return 0.0;
}

// Lets exceptions through to run, which turns them into failures, so call it only from there.
IoResult StepRunner::runUnguarded(const SessionStep& step) {
    switch (step.kind) {
    case StepKind::load:
        return load(step);
    case StepKind::save:
        return save(step);
    case StepKind::beta:
        return typeBeta(step.text);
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
        out << session.info(step.json);
        return IoResult();
    case StepKind::map:
        return drawMap(step);
    case StepKind::newArea:
        return fileFailure("new-area va da solo sulla riga di comando.");
    }
    // Reached only by a kind that matches none of the cases above.
    return fileFailure("passo sconosciuto.");
}

// As typed into the Beta box: a number with ',' or '.' for its decimals;
// any other text is refused and beta keeps its value.
IoResult StepRunner::typeBeta(const std::string& text) {
    const auto number = typedNumberText(text);
    // Returns before the state is touched; the message shows the beta still in force.
    if (!number)
        return fileFailure(notANumberMessage(text) + " Beta resta " + betaBoxText(state.beta) +
                           ".");
    readBackBeta(state, *number);
    return IoResult();
}

IoResult StepRunner::load(const SessionStep& step) {
    return session.load(step.file, &warnings);
}

IoResult StepRunner::save(const SessionStep& step) {
    return session.save(step.file);
}

IoResult StepRunner::importMatrix(const SessionStep& step) {
    // Copies the descriptor, relying on check having found the name.
    const NamedMatrix m = *findMatrix(state, step.matrixName);
    MatrixTransfer transfer;
    transfer.file = step.file;
    transfer.form = step.form;
    const bool omx = step.form == MatrixForm::omx;
    // -1 marks an OMX import with no layer chosen. With layer 1 chosen it passes 1, and a text
    // form always passes step.layer.
    transfer.layer = omx && !step.layerChosen ? -1 : step.layer;
    transfer.omxName = step.omxName;
    transfer.byIndex = step.byIndex;
    transfer.omxLookup = step.omxLookup;
    transfer.longForm = step.longForm;
    transfer.options.separator = step.separator;
    transfer.options.byPosition = step.byPosition;
    transfer.options.allowNonFinite = step.allowNonFinite;
    InexactValues inexact;
    // The transfer only points at this local, which must outlive the call and is read just after
    // it.
    transfer.options.text.inexact = &inexact;
    transfer.options.text.strict = step.strict;
    const IoResult result = session.importMatrix(m, transfer);
    // Comes before the result is tested, so lines noted before a failure are still reported.
    warnAboutInexactValues(inexact, step);
    if (result)
        return IoResult();
    std::string message = transferFailureText(result, transfer, step.file, m);
    // Returns here because the hints further down name options of the text forms.
    if (omx) {
        if (labelsDiffer(result))
            message += " Per leggere i valori per posizione, senza confrontare le etichette: "
                       "--by-index.";
        return fileFailure(message);
    }
    if (result.error().kind == FileErrorKind::nonFiniteValue)
        message += " Per accettare nan e infiniti (uno stato che li contiene già): "
                   "--allow-nonfinite.";
    const FileErrorKind kind = result.error().kind;
    if (kind == FileErrorKind::inexactValue || kind == FileErrorKind::missingRows ||
        kind == FileErrorKind::extraValues || kind == FileErrorKind::extraRows)
        message += " Con --strict il file non ha cambiato nulla.";
    // Independent of the error's kind, so this hint can follow one of the two above.
    if (result.error().labelsOnly)
        message += " Per leggere righe e colonne nell'ordine della matrice, senza confrontare "
                   "le etichette: --by-position.";
    return fileFailure(message);
}

// The lines where a value was read although its text was not one whole
// number: the first ones each with its line and column, then how many.
void StepRunner::warnAboutInexactValues(const InexactValues& inexact, const SessionStep& step) {
    const std::string file = "file " + inQuotes(step.file) + ", ";
    for (const FileError& e : inexact.first)
        warnings.push_back(file + describe(e));
    // With 5 errors kept out of 12 lines, six warnings result: five detailed and one giving the
    // total 12. When all were kept, no total is added.
    if (inexact.lines > inexact.first.size())
        warnings.push_back(file + std::to_string(inexact.lines) +
                           " righe in tutto con valori non scritti per intero o fuori dalla "
                           "forma della matrice.");
}

// Swapping leaves the member list empty, so each warning is handed over once.
std::vector<std::string> StepRunner::takeWarnings() {
    std::vector<std::string> taken;
    taken.swap(warnings);
    return taken;
}

IoResult StepRunner::exportMatrix(const SessionStep& step) {
    if (step.geoPackage)
        return exportGeoPackage(step);
    if (step.allMatrices) {
        std::vector<NamedMatrix> matrices;
        // Takes only matrices with a button and with locations on both axes.
        for (const MatrixEntry& entry : matrixCatalogue())
            if (entry.buttonId != 0 && entry.rowAxis == MatrixAxis::location &&
                entry.colAxis == MatrixAxis::location)
                matrices.push_back(namedMatrix(state, entry));
        return session.exportMatrices(matrices, step.file);
    }
    if (step.matrixName != modelledFlowsName)
        return exportNamed(step, *findMatrix(state, step.matrixName));
    // Computed for this export only, with the names of Fij.
    NamedMatrix m = *findMatrix(state, "Fij");
    // m is a copy, so redirecting its values leaves the state's Fij alone. FijCal must live until
    // exportNamed returns, since m only points at it.
    matrix FijCal(m.values->rows(), m.values->cols(), 1);
    computeFijCal(state, FijCal);
    m.values = &FijCal;
    m.title = modelledFlowsName;
    return exportNamed(step, m);
}

IoResult StepRunner::exportNamed(const SessionStep& step, const NamedMatrix& m) {
    MatrixTransfer transfer;
    transfer.file = step.file;
    transfer.form = step.form;
    const bool omx = step.form == MatrixForm::omx;
    transfer.layer = omx && !step.layerChosen ? -1 : step.layer;
    transfer.options.separator = step.separator;
    transfer.options.allLayers = step.allLayers;
    const IoResult result = session.exportMatrix(m, transfer);
    // An OMX result goes back as session gave it; a text failure is reworded with the file and
    // matrix.
    if (result || omx)
        return result;
    return fileFailure(transferFailureText(result, transfer, step.file, m));
}

// Returns its texts directly instead of adding them to the list takeWarnings hands over.
std::vector<std::string> StepRunner::nonFiniteWarnings(const SessionStep& step) {
    return session.nonFiniteWarnings(effectOf(step));
}

} // namespace ombrive
