#pragma once

#include "model/ModelState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrive {

// A press of "Simula" or "Calib. W" that would leave W, Pij, E or P holding
// nan or an infinity (or a column of W so large that the next denominators
// of Pij overflow) is stopped before it changes them: one such value spreads
// through every later press and into the saved state.

struct NonFiniteHalt {
    std::string matrix;                 // "W", "Cij", "E", "P", "beta"
    std::int32_t row = -1, column = -1; // the first cell concerned; -1: none (beta)
    std::string rowName, columnName;
    bool tooLarge = false; // W: finite, but its column's sum would overflow
    bool inInputs = false; // found before the press, in what it reads
};

// Why Pij would not be finite, before fillPij runs: a non-finite beta, Cij
// or W, or a column of W whose sum leaves no headroom in float.
std::optional<NonFiniteHalt> inputsBreakingPij(const ModelState& state);

// What a press may change of the state file's matrices, kept to put back.
class PressSnapshot {
  public:
    explicit PressSnapshot(const ModelState& state);
    void restore(ModelState& state) const;

  private:
    std::vector<float> E, P, W;
};

// After a press: the first non-finite value of E, P or W, or a column of W
// that would overflow the next press's denominators.
std::optional<NonFiniteHalt> nonFiniteResult(const ModelState& state);

} // namespace ombrive
