// The matrices of a model as numpy arrays over its storage, their names, and the info.
#include "python/BindingHelpers.h"
#include "python/PythonErrors.h"
#include "python/PythonModel.h"

#include "base/Utf8Text.h"
#include "io/FitReportFiles.h"
#include "io/MatrixFiles.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "model/BetaBox.h"
#include "model/FitDiagnostics.h"
#include "model/MatrixCatalogue.h"
#include "model/ModelOperations.h"
#include "model/ModelRuns.h"
#include "session/RunTexts.h"
#include "session/StudySession.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <variant>
#include <vector>

namespace ombrive {

namespace py = pybind11;

namespace {

// A zero-copy view of the matrix's storage; base (the Python model) is kept
// alive by the array, and the storage never moves while the model lives.
py::array matrixView(const py::object& self, const std::string& name) {
    // The argument is the Python object and not the C++ model, because numpy needs that object as
    // the array's base: the reference it holds keeps the storage alive.
    PythonModel& model = self.cast<PythonModel&>();
    const NamedMatrix named = namedOrRaise(model, name);
    matrix& m = *named.values;
    const auto rows = static_cast<py::ssize_t>(m.rows());
    const auto cols = static_cast<py::ssize_t>(m.cols());
    const auto item = static_cast<py::ssize_t>(sizeof(float));
    // The name is tested as it was typed, so isLayered has to know the same aliases as
    // namedOrRaise; a missed one would show the first layer only. The choice does not look at
    // layers(), so such a matrix has three axes even with a single layer. For 2 layers of 3 rows
    // and 4 columns the strides are 48, 16 and 4 bytes.
    if (isLayered(name))
        return py::array_t<float>({static_cast<py::ssize_t>(m.layers()), rows, cols},
                                  {rows * cols * item, cols * item, item}, m.pinnedData(), self);
    return py::array_t<float>({rows, cols}, {cols * item, item}, m.pinnedData(), self);
}

py::object frame(PythonModel& model, const std::string& name, int layer) {
    const NamedMatrix named = namedOrRaise(model, name);
    // The layer is used for addressing below, so a wrong one has to raise first.
    checkLayer(named, layer);
    const matrix& m = *named.values;
    // The array is allocated before the lock, so that only the copying happens under it.
    py::array_t<float> values(
        {static_cast<py::ssize_t>(m.rows()), static_cast<py::ssize_t>(m.cols())});
    float* target = values.mutable_data();
    model.locked([&](ModelState&) {
        std::memcpy(target, m.layerData(layer), m.layerSize() * sizeof(float));
    });
    // pandas is imported on the first call that needs it, so the module itself loads without
    // pandas.
    const py::module_ pandas = py::module_::import("pandas");
    // The list is cut to the number of rows, since a label list also holds an end marker. The
    // object dtype keeps the names as plain Python strings whatever pandas would infer.
    const py::object index =
        pandas.attr("Index")(labelList(*named.rows, m.rows()), py::arg("dtype") = "object");
    const py::object columns =
        pandas.attr("Index")(labelList(*named.cols, m.cols()), py::arg("dtype") = "object");
    // The values are already a private copy, so copy=False only avoids making a second one.
    return pandas.attr("DataFrame")(values, py::arg("index") = index, py::arg("columns") = columns,
                                    py::arg("copy") = false);
}

// Axes are lists and not dicts keyed by name, so two places with the same name both appear, and an
// index in the list is an index in the matrix.
py::dict axes(PythonModel& model) {
    py::dict labels;
    for (const std::string& title : editorTitles()) {
        const NamedMatrix m = namedOrRaise(model, title);
        py::dict axis;
        axis["rows"] = labelList(*m.rows, m.values->rows());
        axis["columns"] = labelList(*m.cols, m.values->cols());
        axis["layers"] = labelList(*m.layers, m.values->layers());
        labels[py::str(title)] = axis;
    }
    return labels;
}

// What ombrive-batch info --json prints, as a dict: the session writes it once.
py::object info(PythonModel& model) {
    // The text is produced under the lock and parsed after it by Python's own json module, so the
    // dict holds what the JSON output holds.
    const std::string json =
        model.locked([&](ModelState& s) { return StudySession(s, model.history()).info(true); });
    return py::module_::import("json").attr("loads")(json);
}

// Calib. Beta's modelled flows at the current beta, computed now: the state
// keeps none.
py::array_t<float> modelledFlows(PythonModel& model) {
    const matrix& fij = model.fixedParts().Fij;
    // A new matrix for each call, so an array returned earlier keeps its values when beta changes.
    auto flows = std::make_shared<matrix>(fij.rows(), fij.cols(), 1);
    model.locked([&](ModelState& s) { computeFijCal(s, *flows); });
    const auto n = static_cast<py::ssize_t>(fij.rows());
    const auto m = static_cast<py::ssize_t>(fij.cols());
    float* data = flows->data();
    // The capsule holds its own shared pointer to the matrix and deletes it when numpy frees the
    // last array that uses it. The local pointer ends with this function. Without an owner,
    // pybind11 would copy the data instead of pointing to it.
    py::capsule owner(new std::shared_ptr<matrix>(flows),
                      [](void* p) { delete static_cast<std::shared_ptr<matrix>*>(p); });
    // Strides are in bytes, 4 to a float: with 3 columns a row starts every 12 bytes.
    return py::array_t<float>({n, m}, {m * 4, py::ssize_t{4}}, data, owner);
}

} // namespace

void declareMatrices(ModelClass& model) {
    // matrix gives a live view while frame and modelled_flows give values fixed at the time of the
    // call. Code that changes one of them should keep that difference, as callers write through
    // the first.
    model.def("matrix", &matrixView, py::arg("name"), R"doc(
The matrix ``name`` (one of ``ombrive.MATRIX_NAMES``) as a writable numpy
float32 array over the model's own storage: no copy is made, a step's changes
show at once, and what you write is what the next step reads.

One-layer matrices are shaped (rows, cols); "Pij (r)" (alias "PijR") is
(resident categories, zones, locations) and "Pij" is (extended sectors,
locations, locations): the layer first, as the storage holds them. The array
keeps the model alive, and the storage never moves while the model lives (a
LOAD copies into it). Arrays are not locked: do not read or write them while
another thread runs a step on the same model.
)doc");

    model.def("frame", &frame, py::arg("name"), py::arg("layer") = 0, R"doc(
One layer of matrix ``name`` as a pandas DataFrame with the row and column
names as index and columns, as the editor shows it. The values are a copy,
taken now: later steps do not change the frame.
)doc");

    model.def("labels", &axes, R"doc(
The names of every axis of every matrix that has an editor, keyed by editor
title: ``{"E": {"rows": [...], "columns": [...], "layers": [...]}, ...}``, the
"labels" object of ``ombrive-batch info --json``.
)doc");
    model.def("info", &info, R"doc(
The whole of ``ombrive-batch info --json`` as a dict: group counts, derived
sizes, group starts and the labels of every axis.
)doc");

    model.def("modelled_flows", &modelledFlows, R"doc(
Calib. Beta's modelled flows FijCal at the current beta, (locations,
locations), computed now into a new array (the state keeps none); the same
values ``export_matrix("FijCal", ...)`` writes.
)doc");
}

} // namespace ombrive
