#pragma once

#include <string>
#include <string_view>

namespace ombrive {

// The rules that turn what a user typed into the name of a file, shared by
// the file dialogs, the editor and the batch tool.

// The default extension of a state file.
inline constexpr const char* stateFileExtension = ".OMB";

// The default-extension rule of the file dialogs: when the path holds no '.'
// anywhere (directory names included), extension is appended.
std::string withDefaultExtension(std::string path, std::string_view extension);

// Whether path names a file at all: not empty, and not ending in a folder
// ("dati/", ".", ".."). An empty name would otherwise become the hidden
// file of the default extension alone (".OMB").
bool namesAFile(std::string_view path);

// The message for a path that does not name a file.
std::string noFileNameMessage(std::string_view path);

// The layouts of a matrix file: the two text forms, CSV and OMX, numbered as
// the file-type filters of the editor's file dialogs.
enum class MatrixFileForm : int {
    matrix = 1, // matrix text form
    vector = 2, // vector text form
    csv = 3,    // labelled CSV table of one layer
    omx = 4,    // open matrix file (HDF5), every layer
};

// ".TXT" for the text forms, ".CSV" for CSV, ".OMX" for OMX.
const char* defaultExtension(MatrixFileForm form);

// path under the default-extension rule with the extension of form.
std::string withFormExtension(std::string path, MatrixFileForm form);

// The form a name asks for when none is given: CSV when it ends in ".csv",
// OMX when it ends in ".omx", in any case; otherwise the matrix text form.
MatrixFileForm formForFileName(std::string_view fileName);

} // namespace ombrive
