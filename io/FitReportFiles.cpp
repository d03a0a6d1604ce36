#include "io/FitReportFiles.h"

#include "io/FitReportHtml.h"
#include "io/SafeFileWriter.h"

namespace ombrive {

namespace {

IoResult saveText(const std::string& path, const std::string& text) {
    SafeFileWriter writer(path);
    if (!writer.opened())
        return writer.openError();
    writer.stream().write(text.data(), static_cast<std::streamsize>(text.size()));
    return writer.commit();
}

} // namespace

IoResult saveFitReportHtml(const FitDiagnostics& figures, const ReportSource& source,
                           const std::string& path) {
    return saveText(path, fitReportHtml(figures, source));
}

IoResult saveFitReportJson(const FitDiagnostics& figures, const ReportSource& source,
                           const std::string& path) {
    return saveText(path, fitReportJson(figures, source));
}

} // namespace ombrive
