#pragma once

#include <functional>
#include <string>

namespace ombrive {

class CWnd;
class LabelArray;
class matrix;

// How the main dialog opens the matrix editor on one of its matrices: the
// parent window, the matrix, its row, column and layer names and the title.
// The call returns once the user has closed the editor.
using MatrixEditorOpener =
    std::function<void(CWnd* parent, matrix* m, const LabelArray* rows, const LabelArray* cols,
                       const LabelArray* layers, const std::string& title)>;

// Opens the editor through the opener in use.
void openEditorFor(CWnd* parent, matrix* m, const LabelArray* rows, const LabelArray* cols,
                   const LabelArray* layers, const std::string& title);

// Replaces the opener (tests watch the calls this way); an empty function
// restores the program's editor, openMatrixEditor.
void setMatrixEditorOpener(MatrixEditorOpener opener);

} // namespace ombrive
