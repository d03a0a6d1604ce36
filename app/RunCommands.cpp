/*
 * Carries out the runs of presses that the menu starts and words their outcome. runUntil asks for
 * the limits and runFitBeta takes the defaults; both then hand CProgressDialog a job that drives a
 * StudySession. The observer joins the two sides: figures go out to the window after each press,
 * and the user's cancel comes back as the answer. The message functions work on the finished
 * results alone and need no window.
 */
#include "app/RunCommands.h"

#include "app/CProgressDialog.h"
#include "base/Figures.h"
#include "model/BetaBox.h"
#include "platform/MessageBox.h"
#include "session/RunTexts.h"
#include "session/StudySession.h"

namespace ombrive {

namespace {

constexpr const char* ratioLabel = "|cTot (cal) / cTot − 1|:";

// Looked up by kind, so the order is free, except that the first entry also serves a kind that is
// not listed.
const UntilCommand commands[] = {
    {PressKind::simulate, "Simula fino a convergenza",
     "Preme \"Simula\" finché E e P non cambiano più:\n"
     "la variazione relativa più grande di un elemento\n"
     "in una pressione deve essere al più la tolleranza.",
     "Variazione:", 1e-6},
    {PressKind::calibrateBeta, "Calib. Beta fino a convergenza",
     "Preme \"Calib. Beta\" finché r = |cTot (cal) / cTot − 1|\n"
     "è al più la tolleranza, o finché il campo Beta torna\n"
     "a un valore già mostrato (punto fisso o ciclo).",
     ratioLabel, 1e-3},
    {PressKind::calibrateW, "Calib. W fino a convergenza",
     "Preme \"Calib. W\" finché i pesi W non cambiano più:\n"
     "la variazione relativa più grande di un peso\n"
     "in una pressione deve essere al più la tolleranza.",
     "Variazione:", 1e-5},
};

constexpr const char* fitTitle = "Adatta beta";

// The observer keeps a reference, so it must not outlive the progress object. It publishes before
// it looks at the cancel request, so the press during which the user cancelled still has its
// figures shown.
PressObserver observerFor(RunProgress& progress) {
    return [&progress](const PressRecord& record) {
        progress.publish(pressFigures(record));
        return progress.cancelRequested() ? PressAnswer::cancel : PressAnswer::goOn;
    };
}

} // namespace

const UntilCommand& untilCommand(PressKind kind) {
    for (const UntilCommand& command : commands)
        if (command.kind == kind)
            return command;
    return commands[0];
}

// The beta text recorded with the press wins; only when it is empty is the number formatted as the
// box would.
RunProgress::Figures pressFigures(const PressRecord& record) {
    return {record.press, shortFigure(record.change),
            record.betaText.empty() ? betaBoxText(record.beta) : record.betaText};
}

UntilResult runUntil(CWnd* owner, ModelState& state, PressKind kind,
                     CUntilDialog::Limits& remembered, std::vector<PressRecord>& history) {
    const UntilCommand& command = untilCommand(kind);
    UntilResult result;
    result.kind = kind;
    CUntilDialog ask(owner, command.title, command.explanation, remembered);
    const std::optional<CUntilDialog::Limits> limits = ask.ask();
    if (!limits)
        return result;
    remembered = *limits;
    result.ran = true;
    result.limits = *limits;
    // The history may already hold earlier presses. With 5 entries before the run and 5 after it,
    // last stays empty instead of showing an old press.
    const std::size_t first = history.size();
    const CProgressDialog::Labels labels{command.title, "Pressione", command.changeLabel};
    CProgressDialog progress(owner, labels, limits->maxPresses, [&](RunProgress& watch) {
        const RunLimits run{limits->tolerance, limits->maxPresses};
        // The job writes into result by reference, so outcome is read only after progress.run()
        // has returned.
        result.outcome = StudySession(state, history).run(kind, run, observerFor(watch));
    });
    progress.run();
    if (history.size() > first)
        result.last = history.back();
    return result;
}

BetaFit runFitBeta(CWnd* owner, ModelState& state, std::vector<PressRecord>& history) {
    BetaFit fit;
    const FitLimits limits;
    const CProgressDialog::Labels labels{fitTitle, "Valutazione", ratioLabel};
    CProgressDialog progress(owner, labels, limits.maxEvaluations, [&](RunProgress& watch) {
        fit = StudySession(state, history).fitBeta(limits, observerFor(watch));
    });
    progress.run();
    return fit;
}

// Doesn't look at ran, so it makes sense only for a run that took place.
RunMessage untilMessage(const UntilResult& result) {
    const RunOutcome& o = result.outcome;
    const bool warns = o.unsettled();
    return {runOutcomeMessage(o, result.kind, result.limits.tolerance),
            MB_OK | (warns ? MB_ICONEXCLAMATION : MB_ICONINFORMATION)};
}

RunMessage fitMessage(const BetaFit& fit) {
    // closest is as near as six decimals come: a success.
    unsigned icon =
        fit.stop == FitStop::found || fit.stop == FitStop::closest || fit.stop == FitStop::cancelled
            ? MB_ICONINFORMATION
        : fit.stop == FitStop::maxReached ? MB_ICONEXCLAMATION
                                          : MB_ICONSTOP;
    // The tolerance quoted is the default one, which is also what runFitBeta uses; the two must
    // change together.
    std::string text = fitOutcomeMessage(fit, FitLimits{}.tolerance);
    if (const std::string lost = fitLostTotalsText(fit, desktopFitName);
        !lost.empty() && fit.changedState()) {
        // Lost digits turn even a successful fit into a warning, but only if the fit changed the
        // state.
        text += "\n\n" + sentence(lost);
        icon = MB_ICONEXCLAMATION;
    }
    return {text, MB_OK | icon};
}

// A halt comes first: when the press was halted, lost totals are not mentioned.
std::optional<RunMessage> pressMessage(const PressRecord& record) {
    if (record.halted)
        return RunMessage{sentence(haltText(*record.halted, 1)), MB_OK | MB_ICONEXCLAMATION};
    if (const std::string lost = lostTotalsText(record); !lost.empty())
        return RunMessage{sentence(lost), MB_OK | MB_ICONEXCLAMATION};
    return std::nullopt;
}

} // namespace ombrive
