#pragma once

#include "model/FitDiagnostics.h"
#include "python/PythonModel.h"

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

namespace ombrive {

// The zone geometry of a model's study area for the package's maps:
// Model._geometry(path="", zone_field="").
void addMapBindings(pybind11::class_<PythonModel, std::shared_ptr<PythonModel>>& model);

// The maps' section of a report on model: empty when its folder has no
// geometry; a geometry that cannot be read is a StudyAreaWarning.
std::string reportMapSection(PythonModel& model, const FitDiagnostics& figures);

} // namespace ombrive
