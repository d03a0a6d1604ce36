#pragma once

#include "TextFileResult.h"

#include <cstdint>
#include <iosfwd>
#include <string>

class matrix;
class LabelArray;

// One layer of a matrix as a labelled CSV table (RFC 4180): the first record
// is an empty cell and the column labels, then one record per row with its
// label and its values. Values are written in the shortest text that reads
// back to the same 32-bit float. Records end with CR LF; on reading LF alone
// is accepted too. A null label array, or one shorter than its axis, gives
// empty labels. Labels are not checked on reading.

// Writes layer `layer` of m (which must exist) to out.
void writeMatrixCsv(std::ostream& out, const matrix& m, std::int32_t layer,
                    const LabelArray* rowLabels, const LabelArray* colLabels);

// Reads a table into layer `layer` of m. The whole file is checked first: the
// header and every row must have one label cell and cols() values, there must
// be rows() rows of values, every value must be a number ('.' as decimal
// point). If anything does not fit, the message says which row or column and
// nothing is stored. An empty last line and a UTF-8 byte-order mark are
// accepted.
TextFileResult readMatrixCsv(std::istream& in, matrix& m, std::int32_t layer);

// File-level versions, for the editor and the batch tool; the path is used as
// given. Saving is complete or reported, never half-written; a layer outside
// the matrix is reported, not an internal error.
TextFileResult saveMatrixCsv(const matrix& m, const std::string& path, std::int32_t layer,
                             const LabelArray* rowLabels, const LabelArray* colLabels);
TextFileResult loadMatrixCsv(matrix& m, const std::string& path, std::int32_t layer);
