#pragma once

#include "base/FileError.h"
#include "io/FileNames.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace ombrive {

class matrix;

// The two layouts of a matrix text file, numbered as the file-type filters
// of the editor's file dialogs.
enum class TextForm : int {
    matrixForm = 1, // one line per row: "%3d " row number, then "%8.3f " per column
    vectorForm = 2, // one line per element: "%3d %3d %8.3f" row, column, value
};

// The text form of a file form: the vector form for MatrixFileForm::vector,
// the matrix form otherwise.
TextForm textFormOf(MatrixFileForm form);

// Both forms start with the header "rows cols layers" and two "----" lines;
// every written line ends with CR LF; row and column numbers are 1-based.
// Only layer 0 is written and read, although the header names every layer.
// highPrecision writes six decimals instead of three.

// Writes layer 0 of m to out in the given form.
void writeMatrixText(std::ostream& out, const matrix& m, TextForm form, bool highPrecision);

// Reads a text file from in into layer 0 of m, in place.
// - The header must name exactly the shape of m, else "Formato file non
//   compatibile" / "Errore" and nothing is stored.
// - Matrix form: line i gives row i; only spaces separate fields, the first
//   field (the row number) is ignored, a missing or non-numeric field gives
//   0.0, missing lines leave their rows alone. Lines may be of any length.
// - Vector form: each line gives row, column, value. A line naming an element
//   outside the matrix, or a non-blank line that does not hold three numbers,
//   stops the reading with the line itself as message and "Formato
//   incompatibile" as caption; what the earlier lines stored stays. Blank
//   lines change nothing.
// CR LF and LF are both line ends.
//
// Values the rules above read although their text is not one whole number
// that fits a float (a tab before it, "3714,75", "abc", "7.5xyz", "1e39", a
// missing value) can be noted: options.inexact then receives, for each such
// line, its first such value (the first InexactValues::kept of them as
// errors of kind inexactValue, with line, column and text) and the count of
// such lines. In the matrix form so are the lines that do not follow the
// matrix's shape, read by the same rules: a line with more values than the
// matrix has columns (extraValues), the end of the file before the last row,
// the header alone included (missingRows), and a non-blank line after the
// last row (extraRows). With options.strict any such line, or any failure,
// makes the reading fail without changing the matrix.
struct InexactValues {
    static constexpr std::size_t kept = 10;
    std::vector<FileError> first;
    std::size_t lines = 0;
};
struct TextReadOptions {
    bool strict = false;
    InexactValues* inexact = nullptr;
};
FileResult<bool> readMatrixText(std::istream& in, matrix& m, TextForm form,
                                const TextReadOptions& options = {});

// File-level versions, for the editor's "Salva"/"Carica" and the batch tool.
// The path is used as given (the ".TXT" default-extension rule belongs to the
// file dialog). Saving goes through a temporary file: the file is complete, or
// the failure is reported and an earlier file of that name is left intact.
// A file that cannot be opened is reported under "Errore" and m is untouched.
FileResult<bool> saveMatrixText(const matrix& m, const std::string& path, TextForm form,
                                bool highPrecision);
FileResult<bool> loadMatrixText(matrix& m, const std::string& path, TextForm form,
                                const TextReadOptions& options = {});

} // namespace ombrive
