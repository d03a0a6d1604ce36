#pragma once

#include "model/FitDiagnostics.h"
#include "python/BindingHelpers.h"
#include "python/PythonModel.h"

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

namespace ombrive {

// The zone geometry of a model's study area for the package's maps
// (Model._geometry) and the classes and scale bar of the batch tool's maps.
void declareMaps(ModelClass& model);

// The maps' section of a report on the model: empty when its folder has no
// geometry; a geometry that cannot be read is a StudyAreaWarning.
std::string reportMapSection(PythonModel& model, const FitDiagnostics& figures);

} // namespace ombrive
