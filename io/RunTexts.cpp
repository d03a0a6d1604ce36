#include "io/RunTexts.h"

#include "io/NumberText.h"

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

std::string shortFigure(double value) {
    if (std::isnan(value))
        return "nan";
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 3);
    return std::string(buffer, result.ptr);
}

} // namespace ombrive
