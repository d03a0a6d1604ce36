/*
 * Turns failures and warnings of the core into Python ones. The exceptions of ombrive._errors go
 * through raise, which sets the Python error and throws error_already_set for pybind11 to hand to
 * the interpreter; the warnings go through warn, which returns normally unless a filter makes the
 * warning an error. raiseFailure chooses between the two file exceptions from the kind of failure.
 * As all of it uses Python objects, it has to be called outside the work given to
 * PythonModel::locked, where the GIL is released.
 */
#include "python/PythonErrors.h"

#include <pybind11/pybind11.h>

#include <cerrno>
#include <filesystem>

namespace ombrive {

namespace py = pybind11;

namespace {

// The tuple becomes the argument list of the Python class, so its length and order must fit that
// class's constructor.
[[noreturn]] void raise(const char* className, const py::tuple& arguments) {
    const py::object type = py::module_::import("ombrive._errors").attr(className);
    const py::object error = type(*arguments);
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

void warn(const char* className, const std::string& message) {
    const py::object type = py::module_::import("ombrive._errors").attr(className);
    // A nonzero result means a warnings filter turned the warning into an exception, which is
    // already set; the throw only carries it on. Stack level 1 points the warning at the Python
    // line that made the call, as bound C++ functions have no Python frame.
    if (PyErr_WarnEx(type.ptr(), message.c_str(), 1) != 0)
        throw py::error_already_set();
}

// An empty path means that no file is known, which Python sees as None and not as "".
py::object pathOrNone(const std::string& path) {
    return path.empty() ? py::none() : py::object(py::str(path));
}

} // namespace

// An errorNumber of 0 means that there is none and becomes None.
void raiseFileError(const std::string& message, int errorNumber, const std::string& path) {
    raise("FileError", py::make_tuple(message,
                                      errorNumber != 0 ? py::object(py::int_(errorNumber))
                                                       : py::object(py::none()),
                                      pathOrNone(path)));
}

void raiseFileFormatError(const std::string& message, const std::string& path, int line) {
    raise("FileFormatError", py::make_tuple(message, pathOrNone(path), line));
}

void raiseStudyAreaError(const std::string& message) {
    raise("StudyAreaError", py::make_tuple(message));
}

void raiseUnknownMatrix(const std::string& message) {
    raise("UnknownMatrixError", py::make_tuple(message));
}

void raiseLayerError(const std::string& message) {
    raise("LayerError", py::make_tuple(message));
}

void raiseFitError(const std::string& message) {
    raise("FitError", py::make_tuple(message));
}

void warnNotSettled(const std::string& message) {
    warn("NotSettledWarning", message);
}

void warnLostDigits(const std::string& message) {
    warn("LostDigitsWarning", message);
}

void warnUnreadCoefficients(const std::string& message) {
    warn("UnreadCoefficientsWarning", message);
}

void warnStudyArea(const std::string& message) {
    warn("StudyAreaWarning", message);
}

void warnNonFinite(const std::string& message) {
    warn("NonFiniteWarning", message);
}

void raiseValueError(const std::string& message) {
    PyErr_SetString(PyExc_ValueError, message.c_str());
    throw py::error_already_set();
}

void raiseFailure(const FileError& e, const std::string& message, const std::string& path) {
    // raiseFileFormatError does not return, so the rest handles only failures of access.
    if (isContentFault(e.kind))
        raiseFileFormatError(message, path, e.line);
    int number = 0;
    // Other error categories number their values in their own way, so for them number stays 0.
    if (e.error && (e.error.category() == std::generic_category() ||
                    e.error.category() == std::system_category()))
        number = e.error.value();
    // The overload with an error_code does not throw, so the lookup cannot replace the failure
    // being reported. A missing file that came without a number gets ENOENT; an existing one keeps
    // 0, which becomes None.
    std::error_code ignored;
    if (number == 0 && !std::filesystem::exists(path, ignored))
        number = ENOENT;
    raiseFileError(message, number, path);
}

} // namespace ombrive
