/*
 * Sends each request for the matrix editor through one replaceable function, and falls back to
 * openMatrixEditor while that function is empty.
 */
#include "app/MatrixEditorLink.h"

#include "editor/MatrixEditor.h"

namespace ombrive {

namespace {

// Built on first use, so even a call made during static initialisation finds it constructed.
MatrixEditorOpener& replacement() {
    static MatrixEditorOpener opener;
    return opener;
}

} // namespace

void openEditorFor(CWnd* parent, matrix* m, const LabelArray* rows, const LabelArray* cols,
                   const LabelArray* layers, const std::string& title) {
    if (replacement())
        replacement()(parent, m, rows, cols, layers, title);
    else
        openMatrixEditor(parent, m, rows, cols, layers, title);
}

void setMatrixEditorOpener(MatrixEditorOpener opener) {
    replacement() = std::move(opener);
}

} // namespace ombrive
