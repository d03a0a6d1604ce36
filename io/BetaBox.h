#pragma once

#include "model/ModelOperations.h"
#include "model/ModelRuns.h"

#include <string>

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

// The box's rule for the runs and the fit of beta: its texts and its
// read-back, the functions above use.
BetaBoxRule betaBoxRule();

} // namespace ombrive
