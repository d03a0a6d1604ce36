/*
 * Builds the Italian messages about runs and fits from the results handed in, with no state kept
 * between calls. Labels pass through quoted(), so names from the data appear as UTF-8 between
 * guillemets. Several functions return an empty text when there is nothing to report, which
 * callers can test instead of repeating the condition. Messages begin in lower case or with a
 * number, so they can follow a prefix; sentence() gives a capital to one that stands first.
 */
#include "io/RunTexts.h"

#include "io/NumberText.h"
#include "io/Utf8Text.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace ombrive {

std::string fitFailureText(const BetaFit& fit) {
    switch (fit.stop) {
    case FitStop::noFlows:
        return "i flussi osservati Fij non hanno un totale positivo o non costano nulla su Cij: "
               "beta non si può stimare. Nulla è stato cambiato.";
    case FitStop::noRoot:
        // The interval [-10, 10] is fixed wording, while the bounds and costs after it come from
        // the fit: a change of the search range has to be made here too.
        return "nessun beta in [-10, 10] dà il costo totale osservato (cTot = " + fit.cTotText +
               "): tra beta = " + formatFixed(fit.lowBeta, 6) +
               " e beta = " + formatFixed(fit.highBeta, 6) + " il costo modellato va da " +
               formatFixed(fit.lowCost, 3) + " a " + formatFixed(fit.highCost, 3) +
               ". Nulla è stato cambiato.";
    case FitStop::cancelled:
        return "interrotto. Nulla è stato cambiato.";
    // These stops are no failure and fall through to the empty text below.
    case FitStop::found:
    case FitStop::closest:
    case FitStop::maxReached:
        break;
    }
    return {};
}

namespace {

std::string quoted(const std::string& label) {
    return "«" + utf8Label(label) + "»";
}

} // namespace

// The order of the cases matters: beta is a single number with no row or column to name, and
// weights that are too large are finite, so they need other words than the last case. inInputs
// chooses between "ha", the value is already there, and "avrebbe", the press would have produced
// it.
std::string haltText(const NonFiniteHalt& h, int press) {
    std::string what;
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
    // A halt at press 4 says the state stays as after press 3; at press 1 there is no earlier
    // press, so it says "prima".
    return "la pressione " + std::to_string(press) +
           " è stata fermata prima di cambiare lo stato: " + what + ". E, P e W restano come " +
           (press > 1 ? "dopo la pressione " + std::to_string(press - 1) : std::string("prima")) +
           ".";
}

// Expects at least one column: an empty list would be announced as 0 columns. A single column gets
// a full sentence, several get a list.
std::string unreachableText(const std::vector<UnreachableColumn>& columns) {
    const auto kind = [](const UnreachableColumn& c) {
        return std::string(c.resident ? " (categoria)" : " (settore)");
    };
    // reached is a fraction: 0.875 is shown as 87.5 with two decimals and a percent sign. A share
    // that is not finite becomes a dash.
    const auto share = [](const UnreachableColumn& c) {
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

// Makes no comparison of its own; the two overloads below decide first whether digits were lost.
std::string lostTotalsText(float cTot, double cTotAccurate, float cTotCal, double cTotCalAccurate) {
    return "i totali in float di \"Calib. Beta\" hanno perso cifre: cTot " + formatFixed(cTot, 3) +
           " (in double " + formatFixed(cTotAccurate, 3) + "), cTot (cal) " +
           formatFixed(cTotCal, 3) + " (in double " + formatFixed(cTotCalAccurate, 3) +
           "); scarto relativo oltre " + shortFigure(accurateTotalTolerance) + ".";
}

std::string lostTotalsText(const PressRecord& r) {
    if (!floatTotalsLost(r))
        return {};
    // The four optionals are read without a test here, so floatTotalsLost() may be true only for a
    // record that holds them all.
    return lostTotalsText(*r.cTot, *r.cTotAccurate, *r.cTotCal, *r.cTotCalAccurate);
}

std::string lostTotalsText(const BetaFit& fit) {
    if (!fit.floatTotalsLost())
        return {};
    return lostTotalsText(fit.cTot, fit.cTotAccurate, fit.cTotCal, fit.cTotCalAccurate);
}

// count covers all the unread pairs, while first may list fewer of them. With a count of 12 and 5
// listed, the text names 5 and ends the list with "; e altre".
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
        text += (n == 0 ? " " : "; ") + std::string("riga ") + quoted(c.rowName) + ", colonna " +
                quoted(c.columnName) + " (Gamma " + formatFixed(c.gamma, 6) + ", C " +
                formatFixed(c.c, 6) + ")";
    }
    if (static_cast<std::size_t>(unread.count) > unread.first.size())
        text += "; e altre";
    return text + ". Nessun effetto sui risultati.";
}

std::string sentence(std::string text) {
    // Only the first byte is changed. The cast is needed because toupper() is undefined for
    // negative char values.
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

std::string shortFigure(double value) {
    // Handled apart because to_chars may write a NaN with a sign or a payload.
    if (std::isnan(value))
        return "nan";
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 3);
    // to_chars writes no terminating zero, so its end pointer bounds the string. The longest
    // finite result, such as "-1.234e-308", has 11 characters and fits the buffer.
    return std::string(buffer, result.ptr);
}

} // namespace ombrive
