#include "app/RunCommands.h"

#include "app/CProgressDialog.h"
#include "io/BetaBox.h"
#include "io/RunTexts.h"
#include "platform/MessageBox.h"

#include <cctype>

namespace ombrive {

namespace {

constexpr const char* ratioLabel = "|cTot (cal) / cTot − 1|:";

const UntilCommand commands[] = {
    {PressKind::simulate, "Simula fino a convergenza",
     "Preme \"Simula\" finché E e P non cambiano più:\n"
     "la variazione relativa più grande di un elemento\n"
     "in una pressione deve essere al più la tolleranza.",
     "variazione", "Variazione:", 1e-6},
    {PressKind::calibrateBeta, "Calib. Beta fino a convergenza",
     "Preme \"Calib. Beta\" finché r = |cTot (cal) / cTot − 1|\n"
     "è al più la tolleranza, o finché il campo Beta torna\n"
     "a un valore già mostrato (punto fisso o ciclo).",
     "r", ratioLabel, 1e-3},
    {PressKind::calibrateW, "Calib. W fino a convergenza",
     "Preme \"Calib. W\" finché i pesi W non cambiano più:\n"
     "la variazione relativa più grande di un peso\n"
     "in una pressione deve essere al più la tolleranza.",
     "variazione", "Variazione:", 1e-5},
};

constexpr const char* fitTitle = "Adatta beta";
// The fit as the messages name it.
constexpr const char* fitName = "\"Adatta beta\" (F8)";

std::string count(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

PressObserver observerFor(RunProgress& progress, std::vector<PressRecord>& history) {
    return [&progress, &history](const PressRecord& record) {
        history.push_back(record);
        progress.publish(pressFigures(record));
        return progress.cancelRequested() ? PressAnswer::cancel : PressAnswer::goOn;
    };
}

RunOutcome runPresses(ModelState& state, PressKind kind, const RunLimits& limits,
                      const PressObserver& observer) {
    switch (kind) {
    case PressKind::calibrateBeta:
        return runCalibrateBeta(state, betaBoxRule(), limits, observer);
    case PressKind::calibrateW:
        return runCalibrateW(state, limits, observer);
    case PressKind::simulate:
    case PressKind::fitBeta:
        break;
    }
    return runSimulate(state, limits, observer);
}

} // namespace

const UntilCommand& untilCommand(PressKind kind) {
    for (const UntilCommand& command : commands)
        if (command.kind == kind)
            return command;
    return commands[0];
}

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
    const std::size_t first = history.size();
    const CProgressDialog::Labels labels{command.title, "Pressione", command.changeLabel};
    CProgressDialog progress(owner, labels, limits->maxPresses, [&](RunProgress& watch) {
        const RunLimits run{limits->tolerance, limits->maxPresses};
        result.outcome = runPresses(state, kind, run, observerFor(watch, history));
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
        fit = fitBeta(state, betaBoxRule(), limits, observerFor(watch, history));
    });
    progress.run();
    return fit;
}

RunMessage untilMessage(const UntilResult& result) {
    const UntilCommand& command = untilCommand(result.kind);
    const RunOutcome& o = result.outcome;
    const std::string presses = count(o.presses, "pressione", "pressioni");
    const std::string change = std::string(command.changeName) + " " + shortFigure(o.lastChange);
    const std::string tolerance = shortFigure(result.limits.tolerance);
    switch (o.stop) {
    case RunStop::settled:
        return {"Stabile dopo " + presses + " (" + change + " ≤ " + tolerance + ").",
                MB_OK | MB_ICONINFORMATION};
    case RunStop::fixedPoint:
        return {"Non stabile dopo " + presses + ": il campo Beta mostra lo stesso valore della " +
                    "pressione precedente, un punto fisso (" + change + " > " + tolerance + "). " +
                    sentence(betaBoxStallText(fitName)),
                MB_OK | MB_ICONEXCLAMATION};
    case RunStop::cycle:
        return {"Non stabile dopo " + presses + ": il campo Beta ripete il valore di " +
                    count(o.cycleLength, "pressione", "pressioni") + " prima, un ciclo (" + change +
                    " > " + tolerance + "). " + sentence(betaBoxStallText(fitName)),
                MB_OK | MB_ICONEXCLAMATION};
    case RunStop::maxReached:
        return {"Non stabile: raggiunto il massimo di " + presses + " (" + change + " > " +
                    tolerance + ")." +
                    (o.unreachable.empty() ? "" : " " + sentence(unreachableText(o.unreachable))),
                MB_OK | MB_ICONEXCLAMATION};
    case RunStop::unreachable:
        return {"Non stabile dopo " + presses + ": i pesi non cambiano più di forma (" + change +
                    " ≤ " + tolerance + "), ma " + unreachableText(o.unreachable),
                MB_OK | MB_ICONEXCLAMATION};
    case RunStop::halted:
        return {"Non stabile: " + haltText(*o.halt, o.presses + 1), MB_OK | MB_ICONEXCLAMATION};
    case RunStop::cancelled:
        return {"Annullato dopo " + presses + " intere (" + change + ").",
                MB_OK | MB_ICONINFORMATION};
    case RunStop::done:
        break;
    }
    return {"Eseguite " + presses + ".", MB_OK | MB_ICONINFORMATION};
}

namespace {

RunMessage fitOutcomeMessage(const BetaFit& fit);

} // namespace

RunMessage fitMessage(const BetaFit& fit) {
    RunMessage message = fitOutcomeMessage(fit);
    if (const std::string lost = lostTotalsText(fit); !lost.empty() && fit.changedState()) {
        message.text += "\n\n" + sentence(lost) + " La ricerca usa le somme in double.";
        message.style = MB_OK | MB_ICONEXCLAMATION;
    }
    return message;
}

std::optional<RunMessage> pressMessage(const PressRecord& record) {
    if (record.halted)
        return RunMessage{sentence(haltText(*record.halted, 1)), MB_OK | MB_ICONEXCLAMATION};
    if (const std::string lost = lostTotalsText(record); !lost.empty())
        return RunMessage{sentence(lost), MB_OK | MB_ICONEXCLAMATION};
    return std::nullopt;
}

namespace {

RunMessage fitOutcomeMessage(const BetaFit& fit) {
    const std::string evaluations = count(fit.evaluations, "valutazione", "valutazioni");
    const std::string r = "r " + shortFigure(fit.r);
    const std::string tolerance = shortFigure(FitLimits{}.tolerance);
    switch (fit.stop) {
    case FitStop::found:
        return {"Beta = " + fit.betaText + " dopo " + evaluations + " (" + r + " ≤ " + tolerance +
                    ").",
                MB_OK | MB_ICONINFORMATION};
    case FitStop::closest:
        return {"Beta = " + fit.betaText + " dopo " + evaluations +
                    ", il migliore con sei decimali (" + r + "): " + sixDecimalsText(),
                MB_OK | MB_ICONINFORMATION};
    case FitStop::maxReached:
        return {"Non stabile dopo " + evaluations + ", il massimo: beta = " + fit.betaText + " (" +
                    r + " > " + tolerance + ").",
                MB_OK | MB_ICONEXCLAMATION};
    case FitStop::noFlows:
    case FitStop::noRoot:
        return {sentence(fitFailureText(fit)), MB_OK | MB_ICONSTOP};
    case FitStop::cancelled:
        return {"Annullato dopo " + evaluations + ". Nulla è stato cambiato.",
                MB_OK | MB_ICONINFORMATION};
    }
    return {};
}

} // namespace

} // namespace ombrive
