// The class Model: built from a study area folder, as the desktop program starts there.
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

// Makes the class and returns its handle, which the module body then passes to the functions that
// add matrices, runs, files, reports, copies and maps. It has to run before them, since they all
// add to this one class.
ModelClass declareModel(py::module_& module) {
    ModelClass model(module, "Model", R"doc(
A study area's model state, as the desktop program holds it.

``Model(folder)`` reads the nine label files of ``folder`` and builds every
matrix at its start-up value (W 1.0, everything else 0.0, beta 1.0), exactly
as the desktop program started in that folder. Nothing else is read: load a
state file with ``m.load(path)`` or start with ``Model.load(folder, file)``.

A label file whose names do not match its count (the count stands: missing
names are empty, extra ones are not read) gives a ``StudyAreaWarning``
naming the file, the count and the names found; with ``strict=True`` it
raises ``StudyAreaError`` instead.
)doc");

    // py::kw_only() stands before strict, so Model(folder, True) is a TypeError and strict has to
    // be written out by name.
    model.def(py::init(&openModel), py::arg("folder"), py::kw_only(), py::arg("strict") = false,
              "Model(folder, *, strict=False): the study area of folder at its start-up values "
              "(see Model).");

    // Needs no lock: the folder is set by the constructor of PythonModel and no member changes it
    // afterwards.
    model.def_property_readonly(
        "folder", [](const PythonModel& m) { return m.folder(); },
        "The study area folder the label files were read from, as given.");
    // A load or a save can change this name, so it is read under the lock. The lambda returns a
    // copy, which becomes a Python string only after locked has returned and the GIL is held
    // again.
    model.def_property_readonly(
        "state_file",
        [](PythonModel& m) { return m.locked([](ModelState& s) { return s.stateFileName; }); },
        "The path of the state file last loaded or saved; empty at the start.");

    model.def(
        "__repr__",
        [](const PythonModel& m) {
            // The layout is fixed after construction, so repr takes no lock and does not wait for
            // a long run on another thread.
            const SectorLayout& l = m.fixedParts().layout;
            return "<ombrive.Model " + m.folder().string() + ": " + std::to_string(l.nLoc) +
                   " locations, " + std::to_string(l.nSectExt) + " extended sectors>";
        },
        "The folder and the size of the study area: locations and extended sectors.");
    return model;
}

// These belong to the module and not to one Model, so this takes the module and can run before the
// class exists. Both name tables are converted once, at import.
void declareSettings(py::module_& module) {
    module.attr("MATRIX_NAMES") = py::cast(matrixNames());
    module.attr("EDITOR_TITLES") = py::cast(editorTitles());

    // Takes no model and no model's lock, so the setting applies to the package's models together.
    module.def("set_thread_count", &setModelThreadCount, py::arg("n"),
               R"doc(Sets the most threads the model's operations use; 0 (the start) means
the machine's. Within it each operation takes as many as its work is worth, so
small areas run on one. Results never depend on it.)doc");
    module.def("thread_count", &modelThreadCount,
               "The most threads the model's operations will use now.");
}

} // namespace ombrive
