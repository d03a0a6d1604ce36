#include "session/RunTexts.h"

#include "base/Figures.h"
#include "base/NumberText.h"
#include "base/Quoting.h"

#include <cctype>

namespace ombrive {

namespace {

std::string pressCount(int n) {
    return countText(n, "pressione", "pressioni");
}

std::string changeText(PressKind kind, double change) {
    return std::string(changeName(kind)) + " " + shortFigure(change);
}

// A text that starts a message, with its capital letter.
std::string sentence(std::string text) {
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace

const char* changeName(PressKind kind) {
    return kind == PressKind::calibrateBeta ? "r" : "variazione";
}

std::string runOutcomeLine(const RunOutcome& o, PressKind kind, double tolerance, int maxPresses) {
    const std::string count = pressCount(o.presses);
    const std::string change = changeText(kind, o.lastChange);
    const std::string limit = shortFigure(tolerance);
    switch (o.stop) {
    case RunStop::settled:
        return "stabile dopo " + count + " (" + change + " <= " + limit + ").";
    case RunStop::fixedPoint:
        return "il campo Beta mostra lo stesso testo di prima dopo " + count + ": punto fisso (" +
               change + ").";
    case RunStop::cycle:
        return "non stabile: dopo " + count + " il campo Beta ripete il testo di " +
               pressCount(o.cycleLength) + " prima, un ciclo (" + change + " > " + limit +
               "); si prosegue con i passi seguenti.";
    case RunStop::maxReached:
        return "non stabile dopo " + count + " (--max " + std::to_string(maxPresses) + "; " +
               change + " > " + limit + "); si prosegue con i passi seguenti.";
    case RunStop::done:
    case RunStop::cancelled:
        break;
    }
    return {};
}

std::string runOutcomeMessage(const RunOutcome& o, PressKind kind, double tolerance) {
    const std::string presses = pressCount(o.presses);
    const std::string change = changeText(kind, o.lastChange);
    const std::string limit = shortFigure(tolerance);
    switch (o.stop) {
    case RunStop::settled:
        return "Stabile dopo " + presses + " (" + change + " ≤ " + limit + ").";
    case RunStop::fixedPoint:
        return "Stabile dopo " + presses + ": il campo Beta mostra lo stesso valore della " +
               "pressione precedente, un punto fisso (" + change + ").";
    case RunStop::cycle:
        return "Non stabile dopo " + presses + ": il campo Beta ripete il valore di " +
               pressCount(o.cycleLength) + " prima, un ciclo (" + change + " > " + limit + ").";
    case RunStop::maxReached:
        return "Non stabile: raggiunto il massimo di " + presses + " (" + change + " > " + limit +
               ").";
    case RunStop::cancelled:
        return "Annullato dopo " + presses + " intere (" + change + ").";
    case RunStop::done:
        break;
    }
    return "Eseguite " + presses + ".";
}

std::string runNotSettledWarning(const RunOutcome& o, double tolerance, int maxPresses) {
    return "non stabile dopo " + std::to_string(o.presses) +
           (o.stop == RunStop::cycle ? " pressioni: il campo Beta ripete il testo di " +
                                           std::to_string(o.cycleLength) + " pressioni prima"
                                     : " pressioni (max " + std::to_string(maxPresses) + ")") +
           "; variazione " + shortFigure(o.lastChange) + " > " + shortFigure(tolerance) + ".";
}

std::string fitFailureText(const BetaFit& fit) {
    switch (fit.stop) {
    case FitStop::noFlows:
        return "i flussi osservati Fij non hanno un totale positivo o non costano nulla su Cij: "
               "beta non si può stimare. Nulla è stato cambiato.";
    case FitStop::noRoot:
        return "nessun beta in [-10, 10] dà il costo totale osservato (cTot = " + fit.cTotText +
               "): tra beta = " + formatFixed(fit.lowBeta, 6) +
               " e beta = " + formatFixed(fit.highBeta, 6) + " il costo modellato va da " +
               formatFixed(fit.lowCost, 3) + " a " + formatFixed(fit.highCost, 3) +
               ". Nulla è stato cambiato.";
    case FitStop::cancelled:
        return "interrotto. Nulla è stato cambiato.";
    case FitStop::found:
    case FitStop::closest:
    case FitStop::maxReached:
        break;
    }
    return {};
}

std::string fitResultLine(const BetaFit& fit, double tolerance) {
    std::string line = "fit-beta: beta=" + fit.betaText + " cTot=" + fit.cTotText +
                       " cTotCal=" + fit.cTotCalText + " r=" + shortFigure(fit.r) +
                       " valutazioni=" + std::to_string(fit.evaluations);
    if (fit.stop == FitStop::closest)
        line += " (il beta con sei decimali più vicino alla radice; r non scende a " +
                shortFigure(tolerance) + " con sei decimali)";
    return line;
}

std::string fitNotSettledNotice(const BetaFit& fit, double tolerance) {
    return "non stabile: dopo " + std::to_string(fit.evaluations) + " valutazioni (--max) r " +
           shortFigure(fit.r) + " > " + shortFigure(tolerance) + "; beta resta " + fit.betaText +
           ", il migliore trovato; si prosegue con i passi seguenti.";
}

std::string fitNotSettledWarning(const BetaFit& fit, double tolerance, int maxEvaluations) {
    return "non stabile dopo " + std::to_string(fit.evaluations) + " valutazioni (max " +
           std::to_string(maxEvaluations) + "): r " + shortFigure(fit.r) + " > " +
           shortFigure(tolerance) + "; beta resta " + fit.betaText + ", il migliore trovato.";
}

std::string fitOutcomeMessage(const BetaFit& fit, double tolerance) {
    const std::string evaluations = countText(fit.evaluations, "valutazione", "valutazioni");
    const std::string r = "r " + shortFigure(fit.r);
    const std::string limit = shortFigure(tolerance);
    switch (fit.stop) {
    case FitStop::found:
        return "Beta = " + fit.betaText + " dopo " + evaluations + " (" + r + " ≤ " + limit + ").";
    case FitStop::closest:
        return "Beta = " + fit.betaText + ", il migliore con sei decimali, ma non stabile: " + r +
               " > " + limit + " (" + evaluations + ").";
    case FitStop::maxReached:
        return "Non stabile dopo " + evaluations + ", il massimo: beta = " + fit.betaText + " (" +
               r + " > " + limit + ").";
    case FitStop::noFlows:
    case FitStop::noRoot:
        return sentence(fitFailureText(fit));
    case FitStop::cancelled:
        return "Annullato dopo " + evaluations + ". Nulla è stato cambiato.";
    }
    return {};
}

} // namespace ombrive
