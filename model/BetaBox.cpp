/*
 * Formats beta and the total costs as fixed-decimal text and parses beta back from it, so rounding
 * in the text carries into the model state.
 */
#include "model/BetaBox.h"

#include "base/NumberText.h"

namespace ombrive {

BetaBoxTexts showBetaCalibration(ModelState& state, const BetaCalibration& result) {
    BetaBoxTexts texts{formatFixed(result.beta, 3), formatFixed(result.cTot, 3),
                       formatFixed(result.cTotCal, 3)};
    // Replaces the unrounded beta in state: 0.12345 becomes "0.123", then 0.123, while result.beta
    // keeps 0.12345.
    readBackBeta(state, texts.beta);
    return texts;
}

std::string betaBoxText(float beta) {
    return formatFixed(beta, 6);
}

void readBackBeta(ModelState& state, const std::string& boxText) {
    state.beta = betaBoxValue(boxText);
}

std::string betaBoxText(double value, int decimals) {
    return formatFixed(value, decimals);
}

float betaBoxValue(std::string_view text) {
    return betaFromText(text);
}

} // namespace ombrive
