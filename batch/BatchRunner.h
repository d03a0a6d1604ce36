#pragma once

#include "base/FileError.h"
#include "batch/BatchStep.h"
#include "io/PressHistoryFile.h"
#include "model/FitDiagnostics.h"
#include "model/MatrixCatalogue.h"
#include "model/ModelRuns.h"
#include "model/ModelState.h"
#include "session/MapSteps.h"
#include "session/StudySession.h"

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace ombrive {

struct InexactValues;

// What the last step pressed: how many presses, and whether a run with a
// stop rule ended without the model settling.
struct StepTally {
    int presses = 0;
    bool unsettled = false;
};

// Runs steps on one model state, each as the matching action of the desktop
// program. What a step prints goes to out.
class BatchRunner {
  public:
    // Relative file names are taken from folder; an empty folder takes them
    // as given.
    BatchRunner(ModelState& model, std::ostream& output, std::filesystem::path folder = {})
        : state(model), out(output), session(model, history, folder),
          maps(model, std::move(folder)) {}

    // Runs one step. A failure says what went wrong with which file and, for
    // a file that does not fit, at which line; the state then holds whatever
    // the desktop action leaves after the same failure. Running out of
    // memory or of threads is a failure of the step too.
    IoResult run(const BatchStep& step);

    // Checks what can be checked before anything runs: that every matrix step
    // names a layer the matrix has.
    IoResult check(const BatchStep& step);

    const StepTally& lastTally() const { return tally; }

    // From here on every press is also a row of this CSV file.
    IoResult keepHistoryIn(const std::string& path);

    // What the last step wants said on stderr without failing: a run that
    // did not settle, or a report on replaced observations. Cleared by the
    // call; unsettled() stays true once a run has not settled.
    std::string takeNotice();
    // What the last step wants said on stderr as warnings, one line each.
    // Cleared by the call.
    std::vector<std::string> takeWarnings();
    bool unsettled() const { return anyUnsettled; }

    // After the step: the results it may have made non-finite, one warning
    // each.
    std::vector<std::string> nonFiniteWarnings(const BatchStep& step);

  private:
    IoResult runUnguarded(const BatchStep& step);
    // Bytes a step needs beyond the state, where they are known; 0 otherwise.
    double knownNeed(const BatchStep& step) const;
    IoResult typeBeta(const std::string& text);
    IoResult load(const BatchStep& step);
    IoResult save(const BatchStep& step);
    IoResult importMatrix(const BatchStep& step);
    void warnAboutInexactValues(const InexactValues& inexact, const BatchStep& step);
    IoResult exportMatrix(const BatchStep& step);
    // The matrix of the step, or m (FijCal, computed for the export).
    IoResult exportNamed(const BatchStep& step, const NamedMatrix& m);
    // simulate, calibrate-w and calibrate-beta, N times or --until.
    IoResult pressButton(const BatchStep& step);
    IoResult fitBetaStep(const BatchStep& step);
    IoResult report(const BatchStep& step);
    // The report's maps for the session: none without geometry in the folder
    // and no --zones; a geometry given but unreadable fails the step.
    IoResult reportMaps(const BatchStep& step, const FitDiagnostics& figures);
    IoResult drawMap(const BatchStep& step);
    IoResult exportGeoPackage(const BatchStep& step);
    // The geometry's warnings become the step's.
    void takeMapWarnings();
    // Warns once (warned) about a press whose shown figures are not finite.
    void warnAboutFigures(const PressRecord& record, bool& warned);
    // Warns once (warned) that the float totals of a press lost digits.
    void warnAboutTotals(const std::string& text, bool& warned);
    // Warns about non-zero cells of Gamma and C that no step reads, unless
    // the same were the last said.
    void warnAboutCoefficients();
    // Keeps a press in the history; false when its CSV row cannot be written.
    bool keep(const PressRecord& record);

    ModelState& state;
    std::ostream& out;
    StepTally tally;

    std::vector<PressRecord> history;
    StudySession session;
    MapSteps maps;
    std::unique_ptr<PressHistoryFile> historyFile;
    IoResult historyFailure = IoResult();
    std::string notice;
    std::vector<std::string> warnings;
    std::string coefficientsWarned;
    bool anyUnsettled = false;
};

inline constexpr int stepFailedStatus = 1;
// Every step ran, but a run with a stop rule did not settle.
inline constexpr int unsettledStatus = 3;

// The whole run: builds the state from the label files of plan.dir, as the
// desktop program started there would, takes every relative file name from
// that folder, checks the steps, then runs them left to right and stops at
// the first failure. Returns the exit status.
int runBatch(const BatchPlan& plan, std::ostream& out, std::ostream& err);

// new-area, alone on the command line: a study area from the analyst's files.
int runNewArea(const BatchStep& step, const std::filesystem::path& folder, std::ostream& out,
               std::ostream& err);

} // namespace ombrive
