#pragma once

#include "base/FileError.h"

#include <string>

namespace ombrive {

// Raising the package's own exceptions (ombrive._errors) with a message from
// the core. Each throws pybind11::error_already_set and needs the GIL.

[[noreturn]] void raiseFileError(const std::string& message, int errorNumber,
                                 const std::string& path);
// A file failure: a file whose content does not fit is a FileFormatError,
// anything else (not there, not readable or not writable) a FileError with
// the system's error number where there is one.
[[noreturn]] void raiseFailure(const FileError& error, const std::string& message,
                               const std::string& path);
[[noreturn]] void raiseFileFormatError(const std::string& message, const std::string& path,
                                       int line);
[[noreturn]] void raiseStudyAreaError(const std::string& message);
[[noreturn]] void raiseUnknownMatrix(const std::string& message);
[[noreturn]] void raiseLayerError(const std::string& message);
[[noreturn]] void raiseFitError(const std::string& message);
// A NotSettledWarning through Python's warnings; raises if warnings are errors.
void warnNotSettled(const std::string& message);
// A LostDigitsWarning: float totals of "Calib. Beta" that differ from their
// double sums.
void warnLostDigits(const std::string& message);
// An UnreadCoefficientsWarning: pairs of Gamma and C that no step reads.
void warnUnreadCoefficients(const std::string& message);
// A StudyAreaWarning through Python's warnings; raises if warnings are errors.
void warnStudyArea(const std::string& message);
// A NonFiniteWarning through Python's warnings; raises if warnings are errors.
void warnNonFinite(const std::string& message);
// A Python ValueError, for an argument no step of the batch tool can take.
[[noreturn]] void raiseValueError(const std::string& message);

} // namespace ombrive
