#pragma once

#include <pybind11/pybind11.h>

// The scenario sweep's core for ombrive.sweep: the same checks and the same
// run of one scenario as ombrive-batch sweep.
void addSweepBindings(pybind11::module_& module);
