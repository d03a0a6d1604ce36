#pragma once

#include "base/FileError.h"
#include "io/FileNames.h"
#include "io/MatrixFiles.h"
#include "model/MatrixCatalogue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ombrive {

// What an import ("Carica") or an export ("Salva") of one matrix works on,
// in any of the file forms.
struct MatrixTransfer {
    std::string file; // with its extension
    MatrixFileForm form = MatrixFileForm::matrix;
    std::int32_t layer = 0;    // the text forms and CSV: the layer; OMX: -1 for every layer
    std::string omxName;       // OMX reading: the OMX matrix to read (one layer only)
    bool byIndex = false;      // OMX reading: the lookups are not compared with the labels
    std::string omxLookup;     // OMX reading: the one lookup that places rows and columns
    bool longForm = false;     // CSV reading: records origin,destination,value
    MatrixFileOptions options; // the text forms and CSV
};

// The one place that chooses between OMX and the other forms. An import
// says whether it stored anything, also when it stopped on an error.
FileResult<bool> importMatrix(const NamedMatrix& m, const MatrixTransfer& transfer);
IoResult exportMatrix(const NamedMatrix& m, const MatrixTransfer& transfer);

// Several matrices of one shape into one OMX file, every layer of each.
IoResult exportMatrices(const std::vector<NamedMatrix>& matrices, const std::string& file);

// The message for a failed import or export of m: for the text forms and CSV
// it names the file as given (shownFile) and, when the content is at fault,
// the line or record and what the matrix is; OMX failures say it themselves.
std::string transferFailureText(const IoResult& failure, const MatrixTransfer& transfer,
                                const std::string& shownFile, const NamedMatrix& m);

} // namespace ombrive
