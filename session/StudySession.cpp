/*
 * Runs the steps of a study on a model state and a press history that the caller owns and must
 * keep alive. Steps on files share one pattern: the given name is resolved against the study
 * folder, a free function does the work on the resolved path, and a failure is put back in terms
 * of the given name. Runs and fits wrap the caller's observer so that the history grows as they
 * go, and the fit figures later read that same history. The map section and cost unit are kept
 * between calls and must be set before the report that should carry them.
 */
#include "session/StudySession.h"

#include "base/Quoting.h"
#include "io/FileNames.h"
#include "io/StateFile.h"
#include "model/PressPages.h"
#include "session/StudyAreaInfo.h"

namespace ombrive {

// With folder "area", "out/e.csv" becomes "area/out/e.csv"; an absolute path stays as it is. An
// empty path stays empty too, so an optional file that was not asked for does not turn into the
// folder itself.
std::string StudySession::resolve(const std::string& path) const {
    if (folder.empty() || path.empty() || std::filesystem::path(path).is_absolute())
        return path;
    return (folder / path).string();
}

template <class T>
FileResult<T> StudySession::namedAsGiven(FileResult<T> result, const std::string& given,
                                         const std::string& opened) const {
    // Success, or a name that resolving did not change, needs no rewording.
    if (result || given == opened)
        return result;
    FileError& e = result.error();
    if (e.path == opened)
        e.path = given;
    // The name is looked for together with its quotes, so a longer path that merely contains it is
    // left alone. The search goes on after the inserted text, so a replacement is never searched
    // again and the loop ends.
    const std::string was = inQuotes(opened), now = inQuotes(given);
    for (std::size_t at = e.detail.find(was); at != std::string::npos;
         at = e.detail.find(was, at + now.size()))
        e.detail.replace(at, was.size(), now);
    return result;
}

// A name that namesAFile refuses goes to the loader untouched, without extension or folder.
// Otherwise the extension is added first and the folder second: "base" in folder "area" opens
// "area/base.OMB", while the state and any message say "base.OMB".
IoResult StudySession::load(const std::string& file, std::vector<std::string>* warnings) {
    if (!namesAFile(file))
        return loadStateLikeDesktop(model, file);
    const std::string named = withDefaultExtension(file, stateFileExtension);
    const std::string opened = resolve(named);
    IoResult loaded = loadStateLikeDesktop(model, opened, warnings);
    if (loaded) {
        model.stateFileName = named;
        // While the user (or the steps before the first press) goes on, the
        // pages that press would otherwise wait for.
        placePressPagesInBackground(model);
    }
    return namedAsGiven(std::move(loaded), named, opened);
}

// The state takes the new name only after a successful save, so a failed one leaves it tied to its
// former file.
IoResult StudySession::save(const std::string& file) {
    if (!namesAFile(file))
        return saveStateLikeDesktop(model, file);
    const std::string named = withDefaultExtension(file, stateFileExtension);
    const std::string opened = resolve(named);
    IoResult saved = saveStateLikeDesktop(model, opened);
    if (saved)
        model.stateFileName = named;
    return namedAsGiven(std::move(saved), named, opened);
}

// transfer is a copy, so its file can be swapped for the resolved path without touching the
// caller's. The ombrive:: prefix is needed because this method hides the free function of the same
// name.
FileResult<bool> StudySession::importMatrix(const NamedMatrix& m, MatrixTransfer transfer) {
    const std::string given = transfer.file;
    transfer.file = resolve(given);
    return namedAsGiven(ombrive::importMatrix(m, transfer), given, transfer.file);
}

IoResult StudySession::exportMatrix(const NamedMatrix& m, MatrixTransfer transfer) {
    const std::string given = transfer.file;
    transfer.file = resolve(given);
    return namedAsGiven(ombrive::exportMatrix(m, transfer), given, transfer.file);
}

IoResult StudySession::exportMatrices(const std::vector<NamedMatrix>& matrices,
                                      const std::string& file) {
    const std::string opened = resolve(file);
    return namedAsGiven(ombrive::exportMatrices(matrices, opened), file, opened);
}

RunOutcome StudySession::run(PressKind kind, const RunLimits& limits,
                             const PressObserver& observer) {
    // The record is stored before the observer is asked, so a press on which the observer cancels
    // is still in the history. Without an observer the run simply goes on. The wrapper refers to
    // observer and must not outlive this call.
    const PressObserver kept = [this, &observer](const PressRecord& record) {
        presses.push_back(record);
        return observer ? observer(record) : PressAnswer::goOn;
    };
    switch (kind) {
    case PressKind::calibrateBeta:
        return runCalibrateBeta(model, limits, kept);
    case PressKind::calibrateW:
        return runCalibrateW(model, limits, kept);
    case PressKind::simulate:
    case PressKind::fitBeta:
        break;
    }
    return runSimulate(model, limits, kept);
}

// Evaluations of the fit enter the same history as the presses of a button, in the order they
// happen.
BetaFit StudySession::fitBeta(const FitLimits& limits, const PressObserver& observer) {
    const PressObserver kept = [this, &observer](const PressRecord& record) {
        presses.push_back(record);
        return observer ? observer(record) : PressAnswer::goOn;
    };
    return ombrive::fitBeta(model, limits, kept);
}

// Without a file, observed stays empty and its pointers are passed on unset, which selects the
// state's own matrices. With one, observed owns the loaded matrices and has to live until the
// figures are computed.
FileResult<FitDiagnostics> StudySession::fitFigures(const std::string& observedFile) {
    ObservedMatrices observed;
    if (!observedFile.empty()) {
        const std::string opened = resolve(observedFile);
        IoResult loaded = loadObservedBase(model, opened, observed);
        // The load error is wrapped as a FitDiagnostics result so that it can be renamed and
        // returned in this method's type.
        if (!loaded)
            return namedAsGiven(FileResult<FitDiagnostics>(loaded.error()), observedFile, opened);
    }
    return computeFitDiagnostics(model, {observed.E.get(), observed.P.get(), observed.Fij.get()},
                                 presses);
}

// observedFile goes in as the user gave it, not resolved, because it is there to be named in the
// report.
ReportSource StudySession::reportSource(const std::string& observedFile) const {
    return {model.stateFileName, observedFile, mapSection, costUnit};
}

IoResult StudySession::writeReport(const FitDiagnostics& figures, const std::string& observedFile,
                                   const std::string& htmlFile, const std::string& jsonFile) {
    const std::string html = resolve(htmlFile), json = resolve(jsonFile);
    IoResult written = saveFitReport(figures, reportSource(observedFile), html, json);
    // One result covers two files, so the error's path decides which given name to restore.
    // Without a JSON file json is empty and would match an error that carries no path; the second
    // test keeps such an error with the HTML file.
    if (!written && written.error().path == json && !json.empty())
        return namedAsGiven(std::move(written), jsonFile, json);
    return namedAsGiven(std::move(written), htmlFile, html);
}

IoResult StudySession::writeReportHtml(const FitDiagnostics& figures,
                                       const std::string& observedFile, const std::string& file) {
    const std::string opened = resolve(file);
    return namedAsGiven(saveFitReportHtml(figures, reportSource(observedFile), opened), file,
                        opened);
}

IoResult StudySession::writeReportJson(const FitDiagnostics& figures,
                                       const std::string& observedFile, const std::string& file) {
    const std::string opened = resolve(file);
    return namedAsGiven(saveFitReportJson(figures, reportSource(observedFile), opened), file,
                        opened);
}

std::string StudySession::info(bool json) {
    return json ? studyAreaJson(model) : studyAreaText(model);
}

std::vector<std::string> StudySession::nonFiniteWarnings(const StepEffect& step) {
    return ombrive::nonFiniteWarnings(model, step);
}

} // namespace ombrive
