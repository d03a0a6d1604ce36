#pragma once

#include "base/FileError.h"
#include "io/FileNames.h"
#include "io/MatrixOmxFile.h"
#include "io/MatrixTextFile.h"
#include "model/MatrixCatalogue.h"

#include <cstdint>
#include <string>

namespace ombrive {

// "Carica" and "Salva" of one matrix in a text form or CSV: the path as
// given (the caller applies the default extension), the layer for CSV (the
// text forms hold layer 0). OMX files have calls of their own
// (MatrixOmxFile.h); the session chooses between the two
// (session/MatrixTransfer.h), and the front ends call the session.
struct MatrixFileOptions {
    char separator = 0;          // CSV: ',' or ';'; 0: found from the file, the comma when writing
    bool byPosition = false;     // CSV reading: rows and columns in order, labels not looked at
    bool allLayers = false;      // CSV writing: every layer in long form (layer ignored)
    bool allowNonFinite = false; // CSV reading: nan and infinities are values, not refused
    // The text forms: values not written out whole are noted here; strict
    // makes any of them a failure that changes nothing.
    TextReadOptions text;
};

FileResult<bool> loadMatrixFile(const NamedMatrix& m, const std::string& path, MatrixFileForm form,
                                std::int32_t layer);
FileResult<bool> saveMatrixFile(const NamedMatrix& m, const std::string& path, MatrixFileForm form,
                                std::int32_t layer);
FileResult<bool> loadMatrixFileWith(const NamedMatrix& m, const std::string& path,
                                    MatrixFileForm form, std::int32_t layer,
                                    const MatrixFileOptions& options);
FileResult<bool> saveMatrixFileWith(const NamedMatrix& m, const std::string& path,
                                    MatrixFileForm form, std::int32_t layer,
                                    const MatrixFileOptions& options);

// The message for a failed load or save of path: it names the file and, when
// the file's content is at fault (failedLine(failure) > 0), the line or record and
// what the matrix is.
std::string matrixFileFailureText(const FileResult<bool>& failure, const std::string& path,
                                  const NamedMatrix& m);

// What an OMX file is told of a matrix of the model: its title and names.
OmxMatrixView omxViewOf(const NamedMatrix& m);

} // namespace ombrive
