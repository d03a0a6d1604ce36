/*
 * Writes the fit report to disk as an HTML page, as JSON, or as both. The single-file calls render
 * the text and pass it to saveText. saveFitReport takes two writers through the same stages side
 * by side, so that neither target is committed before both files have been opened, written and
 * finished.
 */
#include "io/FitReportFiles.h"

#include "io/FitReportHtml.h"
#include "io/SafeFileWriter.h"

#include <filesystem>

namespace ombrive {

namespace {

IoResult saveText(const std::string& path, const std::string& text) {
    SafeFileWriter writer(path);
    if (!writer.opened())
        return writer.openError();
    // The write is not tested here; the outcome is what commit returns.
    writer.stream().write(text.data(), static_cast<std::streamsize>(text.size()));
    return writer.commit();
}

// Whether two paths name one file: the same path once resolved, or (when
// both exist) one file under two names.
bool sameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error) && !error)
        return true;
    return fs::equivalent(a, b, error) && !error;
}

} // namespace

IoResult saveFitReport(const FitDiagnostics& figures, const ReportSource& source,
                       const std::string& htmlPath, const std::string& jsonPath) {
    if (jsonPath.empty())
        return saveFitReportHtml(figures, source, htmlPath);
    // Checked before a writer is made: with one target for both, the second commit would put the
    // JSON in the place of the page.
    if (sameFile(htmlPath, jsonPath))
        return fileFailure("\"" + jsonPath + "\" è lo stesso file di \"" + htmlPath +
                           "\": la pagina e il JSON del rapporto vanno in due file diversi. "
                           "Nessun file è stato scritto.");
    SafeFileWriter html(htmlPath), json(jsonPath);
    for (SafeFileWriter* writer : {&html, &json})
        if (!writer->opened())
            return writer->openError();
    const std::string page = fitReportHtml(figures, source);
    const std::string data = fitReportJson(figures, source);
    html.stream().write(page.data(), static_cast<std::streamsize>(page.size()));
    json.stream().write(data.data(), static_cast<std::streamsize>(data.size()));
    // finish runs on both writers first, so a failure on the JSON returns here with no commit
    // called for the page.
    for (SafeFileWriter* writer : {&html, &json})
        if (IoResult written = writer->finish(); !written)
            return written;
    // A failed commit of the page returns before the JSON is committed.
    if (IoResult replaced = html.commit(); !replaced)
        return replaced;
    return json.commit();
}

IoResult saveFitReportHtml(const FitDiagnostics& figures, const ReportSource& source,
                           const std::string& path) {
    return saveText(path, fitReportHtml(figures, source));
}

IoResult saveFitReportJson(const FitDiagnostics& figures, const ReportSource& source,
                           const std::string& path) {
    return saveText(path, fitReportJson(figures, source));
}

} // namespace ombrive
