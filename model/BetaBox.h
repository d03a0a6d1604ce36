#pragma once

#include "model/ModelOperations.h"
#include "model/ModelRuns.h"

#include <string>
#include <string_view>

namespace ombrive {

// What the Beta box and the two total boxes show after "Calib. Beta".
struct BetaBoxTexts {
    std::string beta, cTot, cTotCal; // each "%.3f" of its 32-bit value
};

// The texts for a calibration's result. The Beta box is read back as soon as
// it is written, so beta ends as the shown value: it is set from texts.beta.
BetaBoxTexts showBetaCalibration(ModelState& state, const BetaCalibration& result);

// The Beta box text at start-up and after loading a state: "%f".
std::string betaBoxText(float beta);

// Reads the Beta box's text into beta, as every notification of the box does.
void readBackBeta(ModelState& state, const std::string& boxText);

// The box's number rule, which every press of Calib. Beta and every step of
// the fit of beta applies: the text the box shows for a value written with
// the given decimals ("%.<decimals>f"), and the value it reads back from a
// text (at most 99 characters, the leading decimal number, as a float).
std::string betaBoxText(double value, int decimals);
float betaBoxValue(std::string_view text);

} // namespace ombrive
