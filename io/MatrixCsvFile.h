#pragma once

#include "base/FileError.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace ombrive {

class matrix;
class LabelArray;

// A layer the matrix does not have, as every CSV reader refuses it.
FileResult<bool> layerMissing(const matrix& m, std::int32_t layer, const std::string& path = {});

// One layer of a matrix as a labelled CSV table (RFC 4180): the first record
// is an empty cell and the column labels, then one record per row with its
// label and its values. Records end with CR LF; on reading LF alone is
// accepted too. A null label array, or one shorter than its axis, gives
// empty labels.
//
// The separator is the comma, with '.' as the decimal mark, or the semicolon
// of spreadsheets set for Italian, with ',' as the decimal mark. Values are
// written in the shortest text that reads back to the same 32-bit float;
// labels are written as UTF-8 (utf8Label), whatever the bytes of the label
// files.

struct CsvOptions {
    // ',' or ';'. Reading: 0 takes it from the file's first line. Writing:
    // 0 is the comma.
    char separator = 0;
    // Reading: rows and columns in the matrix's order, labels not looked at.
    // Otherwise each row and column is found by its label, in any order.
    bool byPosition = false;
    // Reading: nan, inf and -inf are taken as values (they round-trip a
    // state that holds them); otherwise a cell holding one is refused.
    bool allowNonFinite = false;
};

// Writes layer `layer` of m (which must exist) to out.
void writeMatrixCsv(std::ostream& out, const matrix& m, std::int32_t layer,
                    const LabelArray* rowLabels, const LabelArray* colLabels, char separator = ',');

// Every layer in long form, one record per element: "strato", "riga",
// "colonna", "valore", each element under the labels of its layer, row and
// column.
void writeMatrixCsvLayers(std::ostream& out, const matrix& m, const LabelArray* rowLabels,
                          const LabelArray* colLabels, const LabelArray* layerLabels,
                          char separator = ',');

// Reads a table into layer `layer` of m. The whole table is checked before
// anything is stored: the header and every row must have one label cell and
// cols() values; by label, every label of the header must be a column of
// the matrix, every row label one of its rows, none repeated and none
// missing (an axis whose own labels repeat is matched in order instead); by
// position, there must be rows() rows; every value must be a number. If
// anything does not fit, the message says which row or column and nothing
// is stored. An empty last line and a UTF-8 byte-order mark are accepted.
// The stream is read once, into a copy of the layer that takes the layer's
// place only when the whole table fitted: a file that changes while it is
// read leaves the matrix as it was or holds one whole reading.
FileResult<bool> readMatrixCsv(std::istream& in, matrix& m, std::int32_t layer,
                               const LabelArray* rowLabels, const LabelArray* colLabels,
                               const CsvOptions& options = {});

// File-level versions, for the editor and the batch tool; the path is used as
// given. Saving is complete or reported, never half-written; a layer outside
// the matrix is reported, not an internal error.
FileResult<bool> saveMatrixCsv(const matrix& m, const std::string& path, std::int32_t layer,
                               const LabelArray* rowLabels, const LabelArray* colLabels,
                               char separator = ',');
FileResult<bool> saveMatrixCsvLayers(const matrix& m, const std::string& path,
                                     const LabelArray* rowLabels, const LabelArray* colLabels,
                                     const LabelArray* layerLabels, char separator = ',');
FileResult<bool> loadMatrixCsv(matrix& m, const std::string& path, std::int32_t layer,
                               const LabelArray* rowLabels, const LabelArray* colLabels,
                               const CsvOptions& options = {});

} // namespace ombrive
