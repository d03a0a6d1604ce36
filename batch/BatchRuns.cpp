// The steps that press a button until the model settles, fit beta, and
// report how well the model fits.
#include "batch/BatchRunner.h"
#include "batch/NonFiniteCheck.h"

#include "io/BetaBox.h"
#include "io/FitReportFiles.h"
#include "io/NumberText.h"
#include "io/RunTexts.h"
#include "io/StateFile.h"
#include "model/FitDiagnostics.h"

#include <cmath>
#include <ostream>

namespace ombrive {

namespace {

// Picks the singular form for exactly 1, so presses(1, "pressione", "pressioni") gives "1
// pressione" while 0 gives "0 pressioni".
std::string presses(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the change of a press is called in the messages.
const char* changeName(StepKind kind) {
    return kind == StepKind::calibrateBeta ? "r" : "variazione";
}

// Dereferences step.until for the settled, cycle and maxReached outcomes, so it may be called only
// for a step that has --until; pressButton returns before this call when there is none. A run that
// was simply done or was cancelled yields an empty text.
std::string outcomeText(const BatchStep& step, const RunOutcome& o) {
    const std::string count = presses(o.presses, "pressione", "pressioni");
    const std::string change = std::string(changeName(step.kind)) + " " + shortFigure(o.lastChange);
    switch (o.stop) {
    case RunStop::settled:
        return "stabile dopo " + count + " (" + change + " <= " + shortFigure(*step.until) + ").";
    case RunStop::fixedPoint:
        return "il campo Beta mostra lo stesso testo di prima dopo " + count + ": punto fisso (" +
               change + ").";
    case RunStop::cycle:
        return "non stabile: dopo " + count + " il campo Beta ripete il testo di " +
               presses(o.cycleLength, "pressione", "pressioni") + " prima, un ciclo (" + change +
               " > " + shortFigure(*step.until) + "); si prosegue con i passi seguenti.";
    case RunStop::maxReached:
        return "non stabile dopo " + count + " (--max " + std::to_string(step.maxPresses) + "; " +
               change + " > " + shortFigure(*step.until) + "); si prosegue con i passi seguenti.";
    case RunStop::done:
    case RunStop::cancelled:
        break;
    }
    return {};
}

std::string fitResultLine(const BetaFit& fit) {
    return "fit-beta: beta=" + fit.betaText + " cTot=" + fit.cTotText +
           " cTotCal=" + fit.cTotCalText + " r=" + shortFigure(fit.r) +
           " valutazioni=" + std::to_string(fit.evaluations);
}

// A nan or an infinity is shown as "-", so the report line keeps its shape when a figure could not
// be computed.
std::string figure(double value, int decimals) {
    return std::isfinite(value) ? formatFixed(value, decimals) : std::string("-");
}

} // namespace

// The file becomes the history file only once check has accepted the path. After a failure the
// runner goes on with whatever it had before, possibly no file at all.
IoResult BatchRunner::keepHistoryIn(const std::string& path) {
    auto file = std::make_unique<PressHistoryFile>();
    IoResult opened = file->check(path);
    if (opened)
        historyFile = std::move(file);
    return opened;
}

// The swap with an empty string hands the text over and clears the notice at once, so a second
// call returns nothing.
std::string BatchRunner::takeNotice() {
    std::string text;
    text.swap(notice);
    return text;
}

// The record goes into the in-memory history first, with or without a CSV file, because report
// reads its presses from there. The first failed append is remembered in historyFailure, and from
// then on no further row is tried and the answer stays false.
bool BatchRunner::keep(const PressRecord& record) {
    history.push_back(record);
    if (!historyFile || !historyFailure)
        return static_cast<bool>(historyFailure);
    historyFailure = historyFile->append(record);
    return static_cast<bool>(historyFailure);
}

IoResult BatchRunner::pressButton(const BatchStep& step) {
    // With --until the count is an upper limit (--max); without it, it is the number of presses
    // asked for.
    const RunLimits limits{step.until, step.until ? step.maxPresses : step.presses};
    // Without --until simulate and calibrate-w print nothing, as before.
    const bool printEveryPress = step.until || step.kind == StepKind::calibrateBeta;
    bool warned = false;
    // Called by the run for its presses. It holds warned by reference, so the flag has to outlive
    // the run; sharing it between calls is what limits the step to one warning about figures.
    // Answering cancel is how a CSV row that cannot be written ends the run early.
    const PressObserver observer = [this, printEveryPress, &warned](const PressRecord& r) {
        if (printEveryPress)
            out << pressLine(r) << '\n';
        warnAboutFigures(r, warned);
        return keep(r) ? PressAnswer::goOn : PressAnswer::cancel;
    };
    RunOutcome outcome;
    if (step.kind == StepKind::simulate)
        outcome = runSimulate(state, limits, observer);
    else if (step.kind == StepKind::calibrateW)
        outcome = runCalibrateW(state, limits, observer);
    else
        outcome = runCalibrateBeta(state, betaBoxRule(), limits, observer);
    // The tally is set before the early returns below, so a step that fails on its history still
    // tells its caller how many presses it made.
    tally.presses = outcome.presses;
    tally.unsettled = outcome.unsettled();
    // Must come before the outcome is put into words: the observer cancels the run when a row is
    // lost, and outcomeText has no text for a cancelled run.
    if (!historyFailure)
        return IoResult::failure("--history: " + historyFailure.message());
    if (!step.until)
        return IoResult::success();
    const std::string text = outcomeText(step, outcome);
    // Not settling is no failure. The step returns success so that the steps after it run, while
    // anyUnsettled keeps the fact beyond takeNotice, which clears only the text.
    if (outcome.unsettled()) {
        anyUnsettled = true;
        notice = text;
    } else {
        out << stepName(step.kind) << ": " << text << '\n';
    }
    return IoResult::success();
}

// The caller owns warned and starts it at false for its step, so a long run with non-finite
// figures adds one warning and not one for each press.
void BatchRunner::warnAboutFigures(const PressRecord& r, bool& warned) {
    if (warned || !nonFiniteFigures(r))
        return;
    warned = true;
    warnings.push_back(nonFiniteFiguresWarning(r));
}

IoResult BatchRunner::fitBetaStep(const BatchStep& step) {
    bool warned = false;
    const PressObserver observer = [this, &warned](const PressRecord& r) {
        out << pressLine(r) << '\n';
        warnAboutFigures(r, warned);
        return keep(r) ? PressAnswer::goOn : PressAnswer::cancel;
    };
    // Here maxPresses limits the evaluations of the fit, and the evaluations made are what the
    // tally counts as presses.
    const BetaFit fit = fitBeta(state, betaBoxRule(), {step.tolerance, step.maxPresses}, observer);
    tally.presses = fit.evaluations;
    tally.unsettled = fit.unsettled();
    if (!historyFailure)
        return IoResult::failure("--history: " + historyFailure.message());
    // Without flows or without a root there is no beta to print, so the step fails. The closest
    // six-decimal beta counts as a success with an explanation on the result line; running into
    // --max also succeeds, but leaves a notice and marks the runner as unsettled.
    switch (fit.stop) {
    case FitStop::noFlows:
    case FitStop::noRoot:
    case FitStop::cancelled:
        return IoResult::failure(fitFailureText(fit));
    case FitStop::found:
        out << fitResultLine(fit) << '\n';
        return IoResult::success();
    case FitStop::closest:
        out << fitResultLine(fit) << " (il beta con sei decimali più vicino alla radice; r "
            << "non scende a " << shortFigure(step.tolerance) << " con sei decimali)\n";
        return IoResult::success();
    case FitStop::maxReached:
        out << fitResultLine(fit) << '\n';
        anyUnsettled = true;
        notice = "non stabile: dopo " + std::to_string(fit.evaluations) +
                 " valutazioni (--max) r " + shortFigure(fit.r) + " > " +
                 shortFigure(step.tolerance) + "; beta resta " + fit.betaText +
                 ", il migliore trovato; si prosegue con i passi seguenti.";
        return IoResult::success();
    }
    return IoResult::success();
}

IoResult BatchRunner::report(const BatchStep& step) {
    ObservedMatrices observed;
    // Loaded before anything is computed or written, so an observed file that cannot be read
    // leaves no report behind.
    if (!step.observedFile.empty())
        if (IoResult loaded = loadObservedBase(state, step.observedFile, observed); !loaded)
            return IoResult::failure("--observed: " + loaded.message());
    const FitDiagnostics figures = computeFitDiagnostics(
        state, {observed.E.get(), observed.P.get(), observed.Fij.get()}, history);
    const ReportSource source{state.stateFileName, step.observedFile};
    if (IoResult written = saveFitReport(figures, source, step.file, step.jsonFile); !written)
        return written;
    const FlowFit& f = figures.flows;
    out << "report: " << step.file
        << (step.jsonFile.empty() ? " scritto" : " e " + step.jsonFile + " scritti")
        << "; flussi SRMSE=" << figure(f.srmse, 4) << " R2=" << figure(f.r2, 4)
        << " Sorensen=" << figure(f.sorensen, 4) << '\n';
    // Only a notice: the report files are already written and the step still succeeds, but its
    // figures then compare the model with itself.
    if (figures.observedReplaced)
        notice = "attenzione: E è uguale a Esim bit per bit, cioè un \"Simula\" ha già messo "
                 "i valori del modello al posto delle attività osservate; il rapporto confronta "
                 "il modello con se stesso (--observed FILE.OMB prende i dati osservati da un "
                 "altro file di stato).";
    return IoResult::success();
}

} // namespace ombrive
