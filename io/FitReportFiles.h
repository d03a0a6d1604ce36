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

} // namespace ombrive
