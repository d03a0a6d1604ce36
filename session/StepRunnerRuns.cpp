// The steps that press a button until the model settles, fit beta, and
// report how well the model fits.
#include "session/NonFiniteCheck.h"
#include "session/StepRunner.h"

#include "base/Figures.h"
#include "base/NumberText.h"
#include "io/FitReportFiles.h"
#include "io/StateFile.h"
#include "model/BetaBox.h"
#include "model/FitDiagnostics.h"
#include "session/RunTexts.h"

#include <cmath>
#include <ostream>

namespace ombrive {

namespace {

// Infinities and NaN print as "-", so the report line keeps its columns when a figure could not be
// computed.
std::string figure(double value, int decimals) {
    return std::isfinite(value) ? formatFixed(value, decimals) : std::string("-");
}

} // namespace

// The file object is installed only once its check on the resolved path has passed. A failed check
// leaves historyFile as it was, so presses never append to a file that did not pass.
IoResult StepRunner::keepHistoryIn(const std::string& path) {
    auto file = std::make_unique<PressHistoryFile>();
    IoResult opened = file->check(session.resolve(path));
    if (opened)
        historyFile = std::move(file);
    return opened;
}

// Swapping with an empty string hands the text over and clears the member in one go, so a second
// call gives an empty string.
std::string StepRunner::takeNotice() {
    std::string text;
    text.swap(notice);
    return text;
}

// An IoResult tests true on success, so with no CSV file and no earlier failure the answer is
// true. After a failed append the answer stays false and nothing more is written, which keeps the
// first error for the step to report.
bool StepRunner::keep(const PressRecord& record) {
    if (!historyFile || !historyFailure)
        return static_cast<bool>(historyFailure);
    historyFailure = historyFile->append(record);
    return static_cast<bool>(historyFailure);
}

IoResult StepRunner::pressButton(const SessionStep& step) {
    // With --until the count is a ceiling (maxPresses); without it, it is the exact number of
    // presses asked for.
    const RunLimits limits{step.until, step.until ? step.maxPresses : step.presses};
    // Without --until simulate and calibrate-w print nothing, as before.
    const bool printEveryPress = step.until || step.kind == StepKind::calibrateBeta;
    // Both flags live for one step: a run of 500 presses with bad figures warns once, and the next
    // step can warn again.
    bool warned = false, warnedTotals = false;
    const PressObserver observer = [this, printEveryPress, &warned,
                                    &warnedTotals](const PressRecord& r) {
        if (printEveryPress)
            out << pressLine(r) << '\n';
        warnAboutFigures(r, warned);
        warnAboutTotals(pressLostTotalsText(r), warnedTotals);
        // A row that cannot be written cancels the run here; the step turns that into its error
        // after the run returns.
        return keep(r) ? PressAnswer::goOn : PressAnswer::cancel;
    };
    const PressKind kind = step.kind == StepKind::simulate     ? PressKind::simulate
                           : step.kind == StepKind::calibrateW ? PressKind::calibrateW
                                                               : PressKind::calibrateBeta;
    const RunOutcome outcome = session.run(kind, limits, observer);
    tally.presses = outcome.presses;
    tally.unsettled = outcome.unsettled();
    tally.halt = outcome.stop == RunStop::halted ? outcome.halt : std::nullopt;
    // outcome.presses leaves out the halted press: 4 presses and then a halt gives 5. The number
    // means something only while tally.halt is set.
    tally.haltedPress = outcome.presses + 1;
    // Tested before the outcome is worded, because a failed row is what cancelled the run. The
    // tally is already filled in by then.
    if (!historyFailure)
        return fileFailure("--history: " + historyFailure.message());
    // A fixed number of presses has no stop rule, so a halt is the one outcome worth a notice. The
    // step still returns success; callers learn of the halt from the tally and from unsettled().
    // The 0.0 stands in the place of the missing tolerance.
    if (!step.until && outcome.stop == RunStop::halted) {
        tally.unsettled = anyUnsettled = true;
        notice = runOutcomeLine(outcome, kind, 0.0, step.presses);
        return IoResult();
    }
    if (!step.until)
        return IoResult();
    const std::string text = runOutcomeLine(outcome, kind, *step.until, step.maxPresses);
    // A run that did not settle speaks through the notice, for stderr, while a settled one goes to
    // the step's log.
    if (outcome.unsettled()) {
        anyUnsettled = true;
        notice = text;
    } else {
        out << stepName(step.kind) << ": " << text << '\n';
    }
    return IoResult();
}

// An empty text leaves the flag unset, so a later press that does lose digits can still warn.
void StepRunner::warnAboutTotals(const std::string& text, bool& warned) {
    if (warned || text.empty())
        return;
    warned = true;
    warnings.push_back(text);
}

void StepRunner::warnAboutFigures(const PressRecord& r, bool& warned) {
    if (warned || !nonFiniteFigures(r))
        return;
    warned = true;
    warnings.push_back(nonFiniteFiguresWarning(r));
}

// Each evaluation of the fit arrives here as a press: it is logged, checked for figures that are
// not finite and kept in the history like a button's press. The tally therefore counts
// evaluations.
IoResult StepRunner::fitBetaStep(const SessionStep& step) {
    bool warned = false;
    const PressObserver observer = [this, &warned](const PressRecord& r) {
        out << pressLine(r) << '\n';
        warnAboutFigures(r, warned);
        return keep(r) ? PressAnswer::goOn : PressAnswer::cancel;
    };
    const BetaFit fit = session.fitBeta({step.tolerance, step.maxPresses}, observer);
    if (const std::string lost = fitLostTotalsText(fit, batchFitName); !lost.empty())
        warnings.push_back(lost);
    tally.presses = fit.evaluations;
    tally.unsettled = fit.unsettled();
    // Must come before the switch: a failed row cancels the fit, and the cancelled case would
    // otherwise hide the file error behind a general fit message.
    if (!historyFailure)
        return fileFailure("--history: " + historyFailure.message());
    switch (fit.stop) {
    case FitStop::noFlows:
    case FitStop::noRoot:
    case FitStop::cancelled:
        return fileFailure(fitFailureText(fit));
    case FitStop::found:
    case FitStop::closest:
        out << fitResultLine(fit, step.tolerance) << '\n';
        return IoResult();
    // Reaching the limit is not a failure: the result line is still logged, and the notice and
    // unsettled() carry the doubt.
    case FitStop::maxReached:
        out << fitResultLine(fit, step.tolerance) << '\n';
        anyUnsettled = true;
        notice = fitNotSettledNotice(fit, step.tolerance);
        return IoResult();
    }
    return IoResult();
}

// The figures come first, since the maps are drawn from them. Maps and cost unit must be set on
// the session before writeReport, which reads both when it builds the report's source. A failure
// in the figures or the maps returns before any report file is written.
IoResult StepRunner::report(const SessionStep& step) {
    const FileResult<FitDiagnostics> computed = session.fitFigures(step.observedFile);
    if (!computed)
        return fileFailure("--observed: " + computed.message());
    const FitDiagnostics& figures = *computed;
    if (IoResult mapped = reportMaps(step, figures); !mapped)
        return mapped;
    session.setReportCostUnit(step.costUnit);
    if (IoResult written =
            session.writeReport(figures, step.observedFile, step.file, step.jsonFile);
        !written)
        return written;
    const FlowFit& f = figures.flows;
    out << "report: " << step.file
        << (step.jsonFile.empty() ? " scritto" : " e " + step.jsonFile + " scritti")
        << "; flussi SRMSE=" << figure(f.srmse, 4) << " R2=" << figure(f.r2, 4)
        << " parte comune=" << figure(f.commonPart, 4) << " Sorensen=" << figure(f.sorensen, 4)
        << "; pendolari R2=" << figure(figures.commuting.r2, 4) << '\n';
    if (const std::string lost = reportLostTotalsText(figures); !lost.empty())
        warnings.push_back(lost);
    // Only a notice, given once the report is already on disk: the figures are valid arithmetic
    // but compare the model with itself.
    if (figures.observedReplaced)
        notice = "attenzione: E è uguale a Esim bit per bit, cioè un \"Simula\" ha già messo "
                 "i valori del modello al posto delle attività osservate; il rapporto confronta "
                 "il modello con se stesso (--observed FILE.OMB prende i dati osservati da un "
                 "altro file di stato).";
    return IoResult();
}

} // namespace ombrive
