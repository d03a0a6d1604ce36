#pragma once

#include "base/FileError.h"
#include "model/MatrixEdits.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ombrive {

class LabelArray;
class matrix;

// Blocks of matrix cells as text for spreadsheets, the form they put on the
// clipboard: one line per row, the cells of a row separated by tabs. A cell
// that holds a tab, a line break or a quote, or starts or ends with a space,
// is quoted ("...", with "" for a quote inside).

// The cells of range in layer k, each value in the shortest text that reads
// back to the same float, with '.'; every line ends with "\n". withLabels
// puts a first line of an empty cell and the column labels, and each row's
// label before its values (labels as UTF-8; a missing label is empty).
std::string cellBlockText(const matrix& m, std::int32_t k, CellRange range,
                          const LabelArray* rowLabels, const LabelArray* colLabels,
                          bool withLabels);

// The matrix a text is pasted into: its shape and axis labels (either may be
// null), against which a labelled text is checked.
struct PasteTarget {
    std::int32_t rows = 0, cols = 0;
    const LabelArray* rowLabels = nullptr;
    const LabelArray* colLabels = nullptr;
};

// The numbers of a pasted text.
struct PastedBlock {
    std::int32_t rows = 0, cols = 0;
    std::vector<float> values; // row by row
    // The text was a whole layer with its labels, as cellBlockText writes it
    // for the whole matrix: the values go to the whole layer from (0, 0).
    bool wholeMatrix = false;
    // A text with labels that is not the whole matrix in order: the matrix
    // row of each text row and the matrix column of each text column, found
    // by their labels. Empty otherwise.
    std::vector<std::int32_t> rowIndex, colIndex;
};

// Reads text pasted from a spreadsheet. Every cell must be a number: an
// optional sign, digits with at most one decimal mark, an optional exponent.
// The decimal mark is '.' or ',', the one the text uses throughout, so that
// a spreadsheet's own locale is read as it wrote the numbers. A number with
// two marks ("1.234,5", "1,234,567") or a text that uses both marks holds
// thousands separators and is refused, as is space or apostrophe grouping.
// A text whose only mark could as well separate thousands (every number with
// it like "1.234") is refused when that mark is groupingMark, the thousands
// separator of the user's settings ('.', ',' or 0 for another one).
//
// A text whose first cell is empty and whose first line and first column are
// labels goes where its labels say: each row and column label must name one
// row or column of the matrix, once; any order and any part of the matrix.
//
// On refusal the result is the message (Italian), which names the line and
// the cell of the text at fault.
FileResult<PastedBlock> readPastedBlock(std::string_view text, const PasteTarget& target,
                                        char groupingMark);

} // namespace ombrive
