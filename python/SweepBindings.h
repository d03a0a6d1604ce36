#pragma once

#include <pybind11/pybind11.h>

namespace ombrive {

// The scenario sweep's core for ombrive.sweep: the same checks and the same
// run of one scenario as ombrive-batch sweep.
void addSweepBindings(pybind11::module_& module);

} // namespace ombrive
