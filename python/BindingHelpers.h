#pragma once

#include "model/MatrixCatalogue.h"
#include "python/PythonModel.h"

#include <pybind11/pybind11.h>

#include <filesystem>
#include <memory>
#include <string>

namespace ombrive {

// What the binding files of the module share: the Python class of the model,
// and the checks and names every topic needs. Each declare* function adds one
// topic's calls; the module body is the list of them.

using ModelPointer = std::shared_ptr<PythonModel>;
using ModelClass = pybind11::class_<PythonModel, ModelPointer>;

// The module's constants and the thread count.
void declareSettings(pybind11::module_& module);
// The class Model, its construction from a folder, folder, state_file, repr.
ModelClass declareModel(pybind11::module_& module);
// matrix, frame, labels, info, modelled_flows.
void declareMatrices(ModelClass& model);
// beta, set_beta_text, simulate, calibrate_w, calibrate_beta, fit_beta, history.
void declareRuns(ModelClass& model);
// load, save, import_matrix, export_matrix, state_bytes, from_state_bytes.
void declareFiles(ModelClass& model);
// diagnostics, report.
void declareReports(ModelClass& model);
// copy, pickling.
void declareCopies(ModelClass& model);

// Names are bytes from the label files: UTF-8 as it is, anything else read
// as Windows-1252, as every output that promises text has them.
pybind11::str labelText(const std::string& bytes);
pybind11::list labelList(const LabelArray& labels, std::int32_t count);

// The matrix called name, or UnknownMatrixError.
NamedMatrix namedOrRaise(PythonModel& model, const std::string& name);
// PijR and Pij have a layer per resident category or extended sector; every
// other matrix has one layer whatever the label files say.
bool isLayered(const std::string& name);
// LayerError for a layer the matrix does not have.
void checkLayer(const NamedMatrix& named, int layer);

// The shortest text that reads back to value, as typed into the Beta box.
std::string shortestText(double value);

// An UnreadCoefficientsWarning for the pairs of Gamma and C that no step
// reads, unless the same were the last said for this model.
void warnAboutCoefficients(PythonModel& model);

// A new model of the study area in folder, as the desktop program starts
// there; FileError or StudyAreaError when it cannot be.
ModelPointer openModel(const std::filesystem::path& folder, bool strict = false);

} // namespace ombrive
