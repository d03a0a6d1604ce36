/*
 * Turns beta and the calibration totals into box text and reads beta back from it, so the model
 * keeps the rounded number on display.
 */
#include "io/BetaBox.h"

#include "io/NumberText.h"

namespace ombrive {

BetaBoxTexts showBetaCalibration(ModelState& state, const BetaCalibration& result) {
    BetaBoxTexts texts{formatFixed(result.beta, 3), formatFixed(result.cTot, 3),
                       formatFixed(result.cTotCal, 3)};
    // With a calibrated beta of 0.1234 the box shows 0.123, which replaces it.
    readBackBeta(state, texts.beta);
    return texts;
}

std::string betaBoxText(float beta) {
    return formatFixed(beta, 6);
}

void readBackBeta(ModelState& state, const std::string& boxText) {
    state.beta = betaFromText(boxText);
}

BetaBoxRule betaBoxRule() {
    BetaBoxRule rule;
    rule.text = [](double value, int decimals) { return formatFixed(value, decimals); };
    rule.readBack = betaFromText;
    return rule;
}

} // namespace ombrive
