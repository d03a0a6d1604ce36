#pragma once

#include "base/FileError.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ombrive {

class matrix;
class LabelArray;

// A matrix of the model as an OMX file holds it. Each layer is one OMX
// matrix: a one-layer matrix is named after its title ("Cij"), a matrix of
// several layers gets one OMX matrix per layer, named after the layer
// (the sector of Pij, the resident category of Pij (r)). The file's lookups
// name the rows and columns: "labels" (texts, UTF-8) and "ids" (the labels
// as numbers when every label is a whole number, such as zone numbers, else
// 1-based positions) when rows and columns have the same names, otherwise
// "row_labels", "row_ids", "col_labels" and "col_ids" with the OMX DIM
// attribute.

// What the editor knows of the matrix it shows. Null label arrays, or
// shorter ones, give empty labels.
struct OmxMatrixView {
    std::string title;
    const LabelArray* rows = nullptr;
    const LabelArray* cols = nullptr;
    const LabelArray* layers = nullptr;
};

// The OMX names of the layers of m: the title for one layer, else each
// layer's label ("/" cannot be part of an HDF5 name and becomes "_"; an empty
// label gives the title and the 1-based layer number).
std::vector<std::string> omxLayerNames(const matrix& m, const OmxMatrixView& view);

struct OmxExport {
    const matrix* values = nullptr;
    OmxMatrixView view;
    std::int32_t layer = -1; // -1: every layer
};

// Writes the layers of every source into one file, complete or not at all.
// All sources must have one shape; the lookups are those of the first.
IoResult saveMatrixOmx(const std::string& path, const std::vector<OmxExport>& sources);

struct OmxImportOptions {
    std::int32_t layer = -1; // -1: every layer
    std::string name;        // the OMX matrix to read (one layer only); empty: by the rule above
    bool byIndex = false;    // skip the comparison of the lookups with the labels
    std::string lookup;      // the lookup that places rows and columns; empty: every one
};

// Reads layers of m from an OMX file. Everything is checked before anything
// is stored: the shape against m, the matrices named, every value (NaN,
// infinite and values beyond a 32-bit float are refused) and, unless byIndex,
// the lookups: each entry of a lookup (text or number) is matched with the
// labels by value, and the file's rows and columns are put where their
// labels are, in whatever order the file has them; a lookup of numbers that
// are no labels but exactly 1..n names the places in order. A value that is
// no label, a label named twice, or two lookups that give different orders
// are refused. On a refusal m is unchanged.
// A refusal for lookups that differ from the labels, and nothing else,
// has error().labelsOnly: reading by position (byIndex) would get past it.
IoResult loadMatrixOmx(matrix& m, const OmxMatrixView& view, const std::string& path,
                       const OmxImportOptions& options);

// Whether the import was refused only for lookups unlike the labels.
inline bool labelsDiffer(const IoResult& result) {
    return !result && result.error().labelsOnly;
}

} // namespace ombrive
