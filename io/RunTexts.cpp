#include "io/RunTexts.h"

#include "io/NumberText.h"
#include "io/Utf8Text.h"

#include <charconv>
#include <cmath>

namespace ombrive {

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

namespace {

std::string quoted(const std::string& label) {
    return "«" + utf8Label(label) + "»";
}

std::string lostTotals(float cTot, double cTotAccurate, float cTotCal, double cTotCalAccurate) {
    return "i totali in float di \"Calib. Beta\" hanno perso cifre: cTot " + formatFixed(cTot, 3) +
           " (in double " + formatFixed(cTotAccurate, 3) + "), cTot (cal) " +
           formatFixed(cTotCal, 3) + " (in double " + formatFixed(cTotCalAccurate, 3) +
           "); scarto relativo oltre " + shortFigure(accurateTotalTolerance) + ".";
}

} // namespace

std::string haltText(const NonFiniteHalt& h) {
    std::string what;
    if (h.matrix == "beta")
        what = "beta non è un numero finito, e Pij non lo sarebbe";
    else if (h.tooLarge)
        what = "la colonna " + quoted(h.columnName) +
               " di W ha pesi così grandi (il più grande in " + quoted(h.rowName) +
               ") che i denominatori di Pij uscirebbero dai float";
    else
        what = h.matrix + " " + (h.matrix == "Cij" || h.matrix == "W" ? "ha" : "avrebbe") +
               " un valore non finito (nan o infinito), il primo in riga " + quoted(h.rowName) +
               ", colonna " + quoted(h.columnName);
    return "pressione fermata prima di cambiare lo stato: " + what +
           ". E, P e W restano come prima.";
}

std::string unreachableText(const std::vector<UnreachableColumn>& columns) {
    std::string text;
    for (const UnreachableColumn& c : columns) {
        text += text.empty() ? "" : " ";
        text += "il totale osservato di " + quoted(c.name) + " (" +
                (c.resident ? "categoria" : "settore") +
                ") non è raggiungibile: il modello ne dà " +
                (std::isfinite(c.reached) ? formatFixed(100.0 * c.reached, 1) + " %"
                                          : std::string("una parte")) +
                " e ogni pressione moltiplica i pesi della colonna per " +
                formatFixed(c.factor, 4) + ".";
    }
    return text;
}

std::string betaBoxStallText(const std::string& fitName) {
    return "il campo Beta con tre decimali non si avvicina di più alla radice; " + fitName +
           " la cerca con sei decimali.";
}

std::string sixDecimalsText() {
    return "sei decimali non possono avvicinarsi di più.";
}

std::string lostTotalsText(const PressRecord& r) {
    if (!floatTotalsLost(r))
        return {};
    return lostTotals(*r.cTot, *r.cTotAccurate, *r.cTotCal, *r.cTotCalAccurate);
}

std::string lostTotalsText(const BetaFit& fit) {
    if (!fit.floatTotalsLost())
        return {};
    return lostTotals(fit.cTot, fit.cTotAccurate, fit.cTotCal, fit.cTotCalAccurate);
}

std::string shortFigure(double value) {
    if (std::isnan(value))
        return "nan";
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 3);
    return std::string(buffer, result.ptr);
}

} // namespace ombrive
