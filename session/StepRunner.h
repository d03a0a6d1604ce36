#pragma once

#include "base/FileError.h"
#include "io/PressHistoryFile.h"
#include "model/FitDiagnostics.h"
#include "model/MatrixCatalogue.h"
#include "model/ModelRuns.h"
#include "model/ModelState.h"
#include "session/MapSteps.h"
#include "session/SessionStep.h"
#include "session/StudySession.h"

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrive {

struct InexactValues;

// What the last step pressed: how many presses, and whether a run with a
// stop rule ended without the model settling.
struct StepTally {
    int presses = 0;
    bool unsettled = false;
    // A press was stopped before it would have left a value non-finite: the
    // step did not do what it was asked.
    std::optional<NonFiniteHalt> halt;
    int haltedPress = 0;
};

// Runs steps on one model state, each as the matching action of the desktop
// program: the batch tool's steps and a sweep's scenarios alike. What a step
// prints (its press lines, what it wrote) goes to out, the step's log.
class StepRunner {
  public:
    // Relative file names are taken from folder; an empty folder takes them
    // as given.
    StepRunner(ModelState& model, std::ostream& output, std::filesystem::path folder = {})
        : state(model), out(output), session(model, history, folder),
          maps(model, std::move(folder)) {}

    // Runs one step. A failure says what went wrong with which file and, for
    // a file that does not fit, at which line; the state then holds whatever
    // the desktop action leaves after the same failure. Running out of
    // memory or of threads is a failure of the step too.
    IoResult run(const SessionStep& step);

    // Checks what can be checked before anything runs: that every matrix step
    // names a layer the matrix has.
    IoResult check(const SessionStep& step);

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
    std::vector<std::string> nonFiniteWarnings(const SessionStep& step);

  private:
    IoResult runUnguarded(const SessionStep& step);
    // Bytes a step needs beyond the state, where they are known; 0 otherwise.
    double knownNeed(const SessionStep& step) const;
    IoResult typeBeta(const std::string& text);
    IoResult load(const SessionStep& step);
    IoResult save(const SessionStep& step);
    IoResult importMatrix(const SessionStep& step);
    void warnAboutInexactValues(const InexactValues& inexact, const SessionStep& step);
    IoResult exportMatrix(const SessionStep& step);
    // The matrix of the step, or m (FijCal, computed for the export).
    IoResult exportNamed(const SessionStep& step, const NamedMatrix& m);
    // simulate, calibrate-w and calibrate-beta, N times or --until.
    IoResult pressButton(const SessionStep& step);
    IoResult fitBetaStep(const SessionStep& step);
    IoResult report(const SessionStep& step);
    // The report's maps for the session: none without geometry in the folder
    // and no --zones; a geometry given but unreadable fails the step.
    IoResult reportMaps(const SessionStep& step, const FitDiagnostics& figures);
    IoResult drawMap(const SessionStep& step);
    IoResult exportGeoPackage(const SessionStep& step);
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

} // namespace ombrive
