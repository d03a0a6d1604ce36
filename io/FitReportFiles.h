#pragma once

#include "base/FileError.h"
#include "io/FitReportJson.h"
#include "model/FitDiagnostics.h"

#include <string>

namespace ombrive {

// The report's two files, each complete or, on failure, not written at all
// (an earlier file at the path is kept).
IoResult saveFitReportHtml(const FitDiagnostics& figures, const ReportSource& source,
                           const std::string& path);
IoResult saveFitReportJson(const FitDiagnostics& figures, const ReportSource& source,
                           const std::string& path);

// The page and, when jsonPath is not empty, the JSON together: both targets
// are checked and both files written out before either replaces its target,
// so a failure of one leaves the other's earlier file as well. One file
// named for both (by any path) is refused.
IoResult saveFitReport(const FitDiagnostics& figures, const ReportSource& source,
                       const std::string& htmlPath, const std::string& jsonPath);

} // namespace ombrive
