/*
 * Turns the outcome records of press runs and beta fits into the Italian texts shown by the batch
 * tool, the desktop and the Python package. The functions keep no state: each picks its wording
 * from the stop reason and fills in counts, changes and tolerances through the small helpers at
 * the top. Longer remarks, on a halted press, unreachable columns, a stalled Beta box or lost
 * float digits, are built once and embedded by the messages that need them. An empty string means
 * there is nothing to say, so callers can test for it before printing.
 */
#include "session/RunTexts.h"

#include "base/Figures.h"
#include "base/NumberText.h"
#include "base/Quoting.h"
#include "base/Utf8Text.h"

#include <cctype>
#include <cmath>

namespace ombrive {

namespace {

// countText gets both Italian forms, so 1 can read "1 pressione" and 3 "3 pressioni"; runs and
// cycle lengths both go through here.
std::string pressCount(int n) {
    return countText(n, "pressione", "pressioni");
}

// Puts the name before the figure, as in "variazione 1.000e-07" or, for calibrateBeta, "r
// 1.000e-07".
std::string changeText(PressKind kind, double change) {
    return std::string(changeName(kind)) + " " + shortFigure(change);
}

// A label in the guillemets of the run messages, made valid UTF-8.
std::string quoted(const std::string& label) {
    // Labels come from the study area's files, so their bytes pass through utf8Label before they
    // are joined to the UTF-8 text around them.
    return "«" + utf8Label(label) + "»";
}

} // namespace

const char* changeName(PressKind kind) {
    return kind == PressKind::calibrateBeta ? "r" : "variazione";
}

// Each stop reason fixes which comparison is printed: "<=" where the change came within the
// tolerance, ">" where it did not. The unreachable case prints "<=" and still counts as not
// settled, because the weights have stopped changing shape while some totals stay out of reach.
std::string runOutcomeLine(const RunOutcome& o, PressKind kind, double tolerance, int maxPresses) {
    const std::string count = pressCount(o.presses);
    const std::string change = changeText(kind, o.lastChange);
    const std::string limit = shortFigure(tolerance);
    // Starts with a space and no punctuation because the remarks it follows bring their own full
    // stop.
    const std::string goOn = " Si prosegue con i passi seguenti.";
    switch (o.stop) {
    case RunStop::settled:
        return "stabile dopo " + count + " (" + change + " <= " + limit + ").";
    case RunStop::fixedPoint:
        return "non stabile: il campo Beta mostra lo stesso testo di prima dopo " + count +
               ", un punto fisso (" + change + " > " + limit + "); " +
               betaBoxStallText(batchFitName) + goOn;
    case RunStop::cycle:
        return "non stabile: dopo " + count + " il campo Beta ripete il testo di " +
               pressCount(o.cycleLength) + " prima, un ciclo (" + change + " > " + limit + "); " +
               betaBoxStallText(batchFitName) + goOn;
    case RunStop::maxReached:
        return "non stabile dopo " + count + " (--max " + std::to_string(maxPresses) + "; " +
               change + " > " + limit + ")" +
               (o.unreachable.empty() ? "" : ": " + unreachableText(o.unreachable)) +
               "; si prosegue con i passi seguenti.";
    case RunStop::unreachable:
        return "non stabile dopo " + count + ": i pesi non cambiano più di forma (" + change +
               " <= " + limit + "), ma " + unreachableText(o.unreachable) + goOn;
    case RunStop::halted:
        // o.presses counts the completed presses, so the halted one is the next: with 3 done, the
        // text speaks of press 4. o.halt is dereferenced unchecked and must be set whenever stop
        // is halted.
        return "non stabile: " + haltText(*o.halt, o.presses + 1) + goOn;
    // Neither a run without a stop rule nor a cancelled one gets a line; the empty result tells
    // the caller to print nothing.
    case RunStop::done:
    case RunStop::cancelled:
        break;
    }
    return {};
}

// Follows the same cases as runOutcomeLine, but starts with a capital and uses "≤" instead of
// "<=". Remarks that begin a new sentence pass through sentence(), while those that continue one
// after "ma" or a colon stay lower-case.
std::string runOutcomeMessage(const RunOutcome& o, PressKind kind, double tolerance) {
    const std::string presses = pressCount(o.presses);
    const std::string change = changeText(kind, o.lastChange);
    const std::string limit = shortFigure(tolerance);
    switch (o.stop) {
    case RunStop::settled:
        return "Stabile dopo " + presses + " (" + change + " ≤ " + limit + ").";
    case RunStop::fixedPoint:
        return "Non stabile dopo " + presses + ": il campo Beta mostra lo stesso valore della " +
               "pressione precedente, un punto fisso (" + change + " > " + limit + "). " +
               sentence(betaBoxStallText(desktopFitName));
    case RunStop::cycle:
        return "Non stabile dopo " + presses + ": il campo Beta ripete il valore di " +
               pressCount(o.cycleLength) + " prima, un ciclo (" + change + " > " + limit + "). " +
               sentence(betaBoxStallText(desktopFitName));
    case RunStop::maxReached:
        return "Non stabile: raggiunto il massimo di " + presses + " (" + change + " > " + limit +
               ")." + (o.unreachable.empty() ? "" : " " + sentence(unreachableText(o.unreachable)));
    case RunStop::unreachable:
        return "Non stabile dopo " + presses + ": i pesi non cambiano più di forma (" + change +
               " ≤ " + limit + "), ma " + unreachableText(o.unreachable);
    case RunStop::halted:
        return "Non stabile: " + haltText(*o.halt, o.presses + 1);
    // A cancelled run reports its whole presses and the last change without comparing it with the
    // tolerance, since no verdict was reached.
    case RunStop::cancelled:
        return "Annullato dopo " + presses + " intere (" + change + ").";
    case RunStop::done:
        break;
    }
    // Reached for done, a fixed number of presses, where no tolerance was in play and the count is
    // all there is to report.
    return "Eseguite " + presses + ".";
}

// Meant for runs that did not settle: the default branch gives every stop without a case of its
// own the wording of a run that hit the maximum. A settled run passed here would therefore be
// called "non stabile", so the caller has to check the stop reason first.
std::string runNotSettledWarning(const RunOutcome& o, double tolerance, int maxPresses) {
    const std::string presses = std::to_string(o.presses) + " pressioni";
    const std::string change = "variazione " + shortFigure(o.lastChange);
    const std::string limit = shortFigure(tolerance);
    switch (o.stop) {
    case RunStop::fixedPoint:
    case RunStop::cycle:
        return "non stabile dopo " + presses + ": il campo Beta " +
               (o.stop == RunStop::fixedPoint
                    ? std::string("mostra lo stesso testo della pressione precedente")
                    : "ripete il testo di " + std::to_string(o.cycleLength) + " pressioni prima") +
               "; " + change + " > " + limit + "; " + betaBoxStallText(pythonFitName);
    case RunStop::unreachable:
        return "non stabile dopo " + presses + ": i pesi non cambiano più di forma (" + change +
               " <= " + limit + "), ma " + unreachableText(o.unreachable);
    case RunStop::halted:
        return "non stabile: " + haltText(*o.halt, o.presses + 1);
    default:
        break;
    }
    return "non stabile dopo " + presses + " (max " + std::to_string(maxPresses) + "); " + change +
           " > " + limit + "." +
           (o.unreachable.empty() ? "" : " " + unreachableText(o.unreachable));
}

// An empty result means the fit has a beta to take, be it found, closest or the best at the
// maximum. The noRoot text gives the costs at both ends of the search, which shows the reader on
// which side the observed total lies.
std::string fitFailureText(const BetaFit& fit) {
    switch (fit.stop) {
    case FitStop::noFlows:
        return "i flussi osservati Fij non hanno un totale positivo o non costano nulla su Cij: "
               "beta non si può stimare. Nulla è stato cambiato.";
    case FitStop::noRoot:
        // The range [-10, 10] is spelled out in the text, while lowBeta and highBeta come from the
        // fit; a change of the search range has to be repeated here.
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

std::string fitResultLine(const BetaFit& fit, double) {
    std::string line = "fit-beta: beta=" + fit.betaText + " cTot=" + fit.cTotText +
                       " cTotCal=" + fit.cTotCalText + " r=" + shortFigure(fit.r) +
                       " valutazioni=" + std::to_string(fit.evaluations);
    // Only a closest result gets the note, because its r can stay above the tolerance even though
    // the search has done all that six decimals allow.
    if (fit.stop == FitStop::closest)
        line += " (il beta con sei decimali più vicino alla radice: " + sixDecimalsText() + ")";
    return line;
}

// Reached the evaluation limit without meeting the tolerance; the text says that beta keeps the
// best value found, so the following steps work with that one.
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

// Covers every way a fit can stop. The failures without a root or flows reuse fitFailureText with
// a capital letter, while a cancelled fit has its own text here because it also tells how many
// evaluations were made.
std::string fitOutcomeMessage(const BetaFit& fit, double tolerance) {
    const std::string evaluations = countText(fit.evaluations, "valutazione", "valutazioni");
    const std::string r = "r " + shortFigure(fit.r);
    const std::string limit = shortFigure(tolerance);
    switch (fit.stop) {
    case FitStop::found:
        return "Beta = " + fit.betaText + " dopo " + evaluations + " (" + r + " ≤ " + limit + ").";
    // No tolerance is printed for a closest beta: its r is not within the limit, and the remark on
    // six decimals says why the search ended there.
    case FitStop::closest:
        return "Beta = " + fit.betaText + " dopo " + evaluations +
               ", il migliore con sei decimali (" + r + "): " + sixDecimalsText();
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

// Builds the reason first and then the frame around it. inInputs chooses between "ha", for a value
// the matrix already holds, and "avrebbe", for one the press would have produced. The closing
// words name the state that remains: press 4 leaves it as after press 3, press 1 as it was before
// the run.
std::string haltText(const NonFiniteHalt& h, int press) {
    std::string what;
    // Tested first because beta is a single number: the other two texts name a row and a column,
    // which do not apply to it.
    if (h.matrix == "beta")
        what = "beta non è un numero finito, e Pij non lo sarebbe";
    else if (h.tooLarge)
        what = "la colonna " + quoted(h.columnName) + " di W " + (h.inInputs ? "ha" : "avrebbe") +
               " pesi così grandi (il più grande in " + quoted(h.rowName) +
               ") che i denominatori di Pij uscirebbero dai float";
    else
        what = h.matrix + " " + (h.inInputs ? "ha" : "avrebbe") +
               " un valore non finito (nan o infinito), il primo in riga " + quoted(h.rowName) +
               ", colonna " + quoted(h.columnName);
    return "la pressione " + std::to_string(press) +
           " è stata fermata prima di cambiare lo stato: " + what + ". E, P e W restano come " +
           (press > 1 ? "dopo la pressione " + std::to_string(press - 1) : std::string("prima")) +
           ".";
}

// One column gets a full sentence, several a list with the same figures in short form. The list
// should not be empty: the plural text would then announce 0 columns. The callers that may hold an
// empty list test it first; the unreachable stop relies on having at least one column.
std::string unreachableText(const std::vector<UnreachableColumn>& columns) {
    const auto kind = [](const UnreachableColumn& c) {
        return std::string(c.resident ? " (categoria)" : " (settore)");
    };
    const auto share = [](const UnreachableColumn& c) {
        // reached is a fraction, so 0.85 is shown as 85.00 %. A share that is nan or infinite gets
        // a dash in place of a figure.
        return std::isfinite(c.reached) ? formatFixed(100.0 * c.reached, 2) + " %"
                                        : std::string("–");
    };
    if (columns.size() == 1) {
        const UnreachableColumn& c = columns[0];
        return "il totale osservato di " + quoted(c.name) + kind(c) +
               " non è raggiungibile: il modello ne dà il " + share(c) +
               " e ogni pressione moltiplica i pesi della colonna per " + formatFixed(c.factor, 4) +
               ".";
    }
    std::string text = "i totali osservati di " + std::to_string(columns.size()) +
                       " colonne non sono raggiungibili (il modello ne dà, e il fattore dei pesi a "
                       "ogni pressione):";
    for (std::size_t n = 0; n < columns.size(); ++n) {
        const UnreachableColumn& c = columns[n];
        // The first item follows the colon after a space, the later ones are parted by semicolons,
        // since labels may themselves contain commas.
        text += (n == 0 ? " " : "; ") + quoted(c.name) + kind(c) + " " + share(c) + ", ×" +
                formatFixed(c.factor, 4);
    }
    return text + ".";
}

std::string betaBoxStallText(const std::string& fitName) {
    return "il campo Beta con tre decimali non si avvicina di più alla radice; " + fitName +
           " la cerca con sei decimali.";
}

std::string sixDecimalsText() {
    return "sei decimali non possono avvicinarsi di più.";
}

// Puts each float total beside its double sum and makes no test of its own; the overloads below
// decide whether the remark is due. The threshold is printed from accurateTotalTolerance, so the
// text follows that constant.
std::string lostTotalsText(float cTot, double cTotAccurate, float cTotCal, double cTotCalAccurate) {
    return "i totali in float di \"Calib. Beta\" hanno perso cifre: cTot " + formatFixed(cTot, 3) +
           " (in double " + formatFixed(cTotAccurate, 3) + "), cTot (cal) " +
           formatFixed(cTotCal, 3) + " (in double " + formatFixed(cTotCalAccurate, 3) +
           "); scarto relativo oltre " + shortFigure(accurateTotalTolerance) + ".";
}

std::string lostTotalsText(const PressRecord& r) {
    // This test also guards the four dereferences below: it must be true only for a record that
    // holds all four totals, as a press other than "Calib. Beta" may have none.
    if (!floatTotalsLost(r))
        return {};
    return lostTotalsText(*r.cTot, *r.cTotAccurate, *r.cTotCal, *r.cTotCalAccurate);
}

std::string lostTotalsText(const BetaFit& fit) {
    if (!fit.floatTotalsLost())
        return {};
    return lostTotalsText(fit.cTot, fit.cTotAccurate, fit.cTotCal, fit.cTotCalAccurate);
}

std::string pressLostTotalsText(const PressRecord& r) {
    const std::string lost = lostTotalsText(r);
    // The prefix is added only to a remark that exists; otherwise the empty string is passed on,
    // so the caller's test for empty still works.
    return lost.empty() ? lost : "alla pressione " + std::to_string(r.press) + " " + lost;
}

std::string fitLostTotalsText(const BetaFit& fit, const char* fitName) {
    const std::string lost = lostTotalsText(fit);
    return lost.empty() ? lost
                        : "al beta trovato " + lost + " " + fitName + " usa le somme in double.";
}

std::string reportLostTotalsText(const FitDiagnostics& d) {
    if (!d.floatTotalsLost)
        return {};
    // The diagnostics carry the verdict as a plain field, so the figures are not compared again
    // here.
    return lostTotalsText(d.cTot, d.cTotAccurate, d.cTotCal, d.cTotCalAccurate) +
           " Il rapporto usa le somme in double.";
}

// count is the number of all the unread pairs, while first names just the leading ones. With a
// count of 12 and 5 cells in first, the text opens with 12, lists five cells and ends in "; e
// altre".
std::string unreadCoefficientsText(const UnreadCoefficients& unread) {
    if (!unread.any())
        return {};
    std::string text =
        std::to_string(unread.count) +
        (unread.count == 1 ? " coppia di coefficienti Gamma e C diversi da 0 che nessun passo legge"
                           : " coppie di coefficienti Gamma e C diversi da 0 che nessun passo "
                             "legge") +
        " (la sorgente della riga non genera mai il settore della colonna; la tabella dei "
        "blocchi letti è in docs/calibration.md):";
    for (std::size_t n = 0; n < unread.first.size(); ++n) {
        const UnreadCell& c = unread.first[n];
        // The explicit std::string makes this a string concatenation; two character literals
        // cannot be added.
        text += (n == 0 ? " " : "; ") + std::string("riga ") + quoted(c.rowName) + ", colonna " +
                quoted(c.columnName) + " (Gamma " + formatFixed(c.gamma, 6) + ", C " +
                formatFixed(c.c, 6) + ")";
    }
    // The cast avoids comparing a signed count with an unsigned size.
    if (static_cast<std::size_t>(unread.count) > unread.first.size())
        text += "; e altre";
    return text + ". Nessun effetto sui risultati.";
}

std::string sentence(std::string text) {
    // The cast to unsigned char is required because std::toupper is undefined for negative values,
    // which the bytes of accented UTF-8 letters can be where char is signed. An empty text is
    // returned as it is.
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace ombrive
