/*
 * Routes the load and save of one matrix to the CSV or the text routines, and words the message
 * when one of them fails. The short calls go through the longer ones with default options, so both
 * kinds take the same path. Only the CSV routines are told the labels and the layer; the text ones
 * get neither.
 */
#include "io/MatrixFiles.h"

#include "base/Quoting.h"

#include "io/MatrixCsvFile.h"
#include "io/MatrixTextFile.h"

namespace ombrive {

FileResult<bool> loadMatrixFile(const NamedMatrix& m, const std::string& path, MatrixFileForm form,
                                std::int32_t layer) {
    return loadMatrixFileWith(m, path, form, layer, {});
}

FileResult<bool> saveMatrixFile(const NamedMatrix& m, const std::string& path, MatrixFileForm form,
                                std::int32_t layer) {
    return saveMatrixFileWith(m, path, form, layer, {});
}

FileResult<bool> loadMatrixFileWith(const NamedMatrix& m, const std::string& path,
                                    MatrixFileForm form, std::int32_t layer,
                                    const MatrixFileOptions& options) {
    if (form != MatrixFileForm::csv)
        return loadMatrixText(*m.values, path, textFormOf(form), options.text);
    CsvOptions csv;
    csv.separator = options.separator;
    csv.byPosition = options.byPosition;
    csv.allowNonFinite = options.allowNonFinite;
    return loadMatrixCsv(*m.values, path, layer, m.rows, m.cols, csv);
}

FileResult<bool> saveMatrixFileWith(const NamedMatrix& m, const std::string& path,
                                    MatrixFileForm form, std::int32_t layer,
                                    const MatrixFileOptions& options) {
    // For a text form no field of options is looked at: the precision comes from the matrix's own
    // highPrecision.
    if (form != MatrixFileForm::csv)
        return saveMatrixText(*m.values, path, textFormOf(form), m.highPrecision);
    if (options.allLayers)
        return saveMatrixCsvLayers(*m.values, path, m.rows, m.cols, m.layers, options.separator);
    return saveMatrixCsv(*m.values, path, layer, m.rows, m.cols, options.separator);
}

std::string matrixFileFailureText(const FileResult<bool>& failure, const std::string& path,
                                  const NamedMatrix& m) {
    // Call this only on a failed result: the error is read without a check.
    const FileError& e = failure.error();
    const std::string file = inQuotes(path);
    const std::string message = describe(e);
    if (e.line == 0)
        return describeNamesPath(e.kind) && e.path == path ? message
                                                           : "file " + file + ": " + message;
    if (e.kind == FileErrorKind::badCsv || e.kind == FileErrorKind::nonFiniteValue ||
        e.kind == FileErrorKind::inexactValue) // the message says which row and column
        return "file " + file + ": " + message;
    const std::string where = "file " + file + ", riga " + std::to_string(e.line) + ": ";
    if (e.kind == FileErrorKind::badVectorLine) // the detail is the line itself
        return where + captionOf(e) + ", " + inQuotes(e.detail) + ".";
    // The matrix's rows, columns and layers close the message, to be compared with what the line
    // holds.
    return where + message + " (la matrice " + m.title + " è " + std::to_string(m.values->rows()) +
           " " + std::to_string(m.values->cols()) + " " + std::to_string(m.values->layers()) + ").";
}

OmxMatrixView omxViewOf(const NamedMatrix& m) {
    return {m.title, m.rows, m.cols, m.layers};
}

} // namespace ombrive
