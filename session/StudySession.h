#pragma once

#include "base/FileError.h"
#include "io/FitReportFiles.h"
#include "model/FitDiagnostics.h"
#include "model/MatrixCatalogue.h"
#include "model/ModelRuns.h"
#include "model/ModelState.h"
#include "session/MatrixTransfer.h"
#include "session/NonFiniteCheck.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ombrive {

// The steps every front end runs on one study area's model state: load, save,
// import and export in every form, runs until settled, the fit of beta, the
// report's figures and files, the info and the non-finite check. Results are
// data; the front ends word and show them. The state and the history of
// presses belong to the front end, which keeps them as long as it likes.
//
// Relative file names are taken from the folder (never by changing the
// process's current directory); an empty folder takes them as given. Every
// message still names a file as the user gave it.
class StudySession {
  public:
    StudySession(ModelState& state, std::vector<PressRecord>& history,
                 std::filesystem::path studyFolder = {})
        : model(state), presses(history), folder(std::move(studyFolder)) {}

    ModelState& state() { return model; }
    const std::vector<PressRecord>& history() const { return presses; }

    // path as the session opens it.
    std::string resolve(const std::string& path) const;

    // LOAD and SAVE as the main dialog runs them (".OMB" added to a name
    // without any '.'); the state keeps the file's name as given. A load
    // whose beta is not finite says so in warnings, when given.
    IoResult load(const std::string& file, std::vector<std::string>* warnings = nullptr);
    IoResult save(const std::string& file);

    // "Carica" and "Salva" of one matrix; transfer.file as given, with its
    // extension.
    FileResult<bool> importMatrix(const NamedMatrix& m, MatrixTransfer transfer);
    IoResult exportMatrix(const NamedMatrix& m, MatrixTransfer transfer);
    IoResult exportMatrices(const std::vector<NamedMatrix>& matrices, const std::string& file);

    // The presses of one button, as limits say, or the fit of beta; each
    // press goes into the history before the observer sees it.
    RunOutcome run(PressKind kind, const RunLimits& limits, const PressObserver& observer = {});
    BetaFit fitBeta(const FitLimits& limits, const PressObserver& observer = {});

    // How well the model fits, against the state's own E, P and Fij or, with
    // observedFile, those of that state file.
    FileResult<FitDiagnostics> fitFigures(const std::string& observedFile = {});
    // The report's HTML page and, unless jsonFile is empty, its JSON, both
    // checked and written out before either replaces its file; or either
    // alone.
    IoResult writeReport(const FitDiagnostics& figures, const std::string& observedFile,
                         const std::string& htmlFile, const std::string& jsonFile = {});
    IoResult writeReportHtml(const FitDiagnostics& figures, const std::string& observedFile,
                             const std::string& file);
    IoResult writeReportJson(const FitDiagnostics& figures, const std::string& observedFile,
                             const std::string& file);
    ReportSource reportSource(const std::string& observedFile) const;
    // The section of maps the next report pages carry (MapSteps::reportMaps);
    // empty: none.
    void setReportMaps(std::string section) { mapSection = std::move(section); }
    // The unit of Cij the next report pages name (--cost-unit); empty: none.
    void setReportCostUnit(std::string unit) { costUnit = std::move(unit); }

    // What the info step prints: plain text or JSON.
    std::string info(bool json);

    // After a step: the warnings for results it may have made non-finite.
    std::vector<std::string> nonFiniteWarnings(const StepEffect& step);

  private:
    // A failure on the resolved file, named again as the user gave it.
    template <class T>
    FileResult<T> namedAsGiven(FileResult<T> result, const std::string& given,
                               const std::string& opened) const;

    ModelState& model;
    std::vector<PressRecord>& presses;
    std::filesystem::path folder;
    std::string mapSection;
    std::string costUnit;
};

} // namespace ombrive
