#include "MatrixFiles.h"

#include "MatrixCsvFile.h"
#include "MatrixTextFile.h"

namespace {

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

TextFileResult loadMatrixFile(const NamedMatrix& m, const std::string& path, MatrixFileForm form,
                              std::int32_t layer) {
    return form == MatrixFileForm::csv ? loadMatrixCsv(*m.values, path, layer)
                                       : loadMatrixText(*m.values, path, textFormOf(form));
}

TextFileResult saveMatrixFile(const NamedMatrix& m, const std::string& path, MatrixFileForm form,
                              std::int32_t layer) {
    return form == MatrixFileForm::csv
               ? saveMatrixCsv(*m.values, path, layer, m.rows, m.cols)
               : saveMatrixText(*m.values, path, textFormOf(form), m.highPrecision);
}

std::string matrixFileFailureText(const TextFileResult& failure, const std::string& path,
                                  const NamedMatrix& m) {
    const FileError& e = failure.error();
    const std::string file = quoted(path);
    const std::string message = describe(e);
    if (e.line == 0)
        return describeNamesPath(e.kind) && e.path == path ? message
                                                           : "file " + file + ": " + message;
    if (e.kind == FileErrorKind::badCsv) // the message says which row and column
        return "file " + file + ": " + message;
    const std::string where = "file " + file + ", riga " + std::to_string(e.line) + ": ";
    if (e.kind == FileErrorKind::badVectorLine) // the detail is the line itself
        return where + captionOf(e) + ", " + quoted(e.detail) + ".";
    return where + message + " (la matrice " + m.title + " è " + std::to_string(m.values->rows()) +
           " " + std::to_string(m.values->cols()) + " " + std::to_string(m.values->layers()) + ").";
}

OmxMatrixView omxViewOf(const NamedMatrix& m) {
    return {m.title, m.rows, m.cols, m.layers};
}
