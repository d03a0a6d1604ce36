// The Python module ombrive._core: the model state and its operations as the
// desktop program and the batch tool run them, through the same session, with
// the matrices as numpy arrays over the model's own storage. One binding
// file per topic; the module body lists them.
#include "python/BindingHelpers.h"
#include "python/MapBindings.h"
#include "python/SweepBindings.h"

#include "base/InternalError.h"
#include "model/ModelThreads.h"

#include <pybind11/pybind11.h>

#include <exception>
#include <new>

namespace ombrive {

using namespace ombrive;

} // namespace ombrive

using namespace ombrive;

PYBIND11_MODULE(_core, module) {
    module.doc() = "The compiled core of the ombrive package; use the names ombrive exports.";
    modelthreads::reserveBeforeThrowing(true);
    modelthreads::prepareThread();
    // MemoryError with the message the batch tool gives, not "std::bad_alloc".
    pybind11::register_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised)
                std::rethrow_exception(raised);
        } catch (const std::bad_alloc&) {
            PyErr_SetString(PyExc_MemoryError, outOfMemoryMessage().c_str());
        }
    });
    // The package's exceptions must be importable before any call raises one.
    pybind11::module_::import("ombrive._errors");

    declareSettings(module);
    addSweepBindings(module);
    ModelClass model = declareModel(module);
    declareMatrices(model);
    declareRuns(model);
    declareFiles(model);
    declareReports(model);
    declareCopies(model);
    declareMaps(model);
}
