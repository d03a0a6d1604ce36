#include "MatrixEditor.h"

#include "EditorSettings.h"
#include "FileDialog.h"
#include "FileNames.h"
#include "LabelArray.h"
#include "Matrix.h"
#include "MatrixCsvFile.h"
#include "MatrixOmxFile.h"
#include "MatrixTextFile.h"
#include "MessageBox.h"
#include "NumberText.h"
#include "RowColumnTotals.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace {

constexpr int csvFormIndex = static_cast<int>(MatrixFileForm::csv);
constexpr int omxFormIndex = static_cast<int>(MatrixFileForm::omx);

// What a cell can hold of the user's text: 99 characters, as the toolkit's
// 100-byte buffer.
constexpr std::size_t cellTextLimit = 99;

const std::string& labelOf(const LabelArray* labels, std::int32_t n) {
    static const std::string empty;
    return labels ? labels->labelOrEmpty(static_cast<std::size_t>(n)) : empty;
}

std::string cellText(float value) {
    return formatFixed(static_cast<double>(value), highPrecision ? 6 : 3);
}

std::string patternOf(MatrixFileForm form) {
    return std::string("*") + defaultExtension(form);
}

std::vector<FileFilter> fileTypes() {
    return {{"File testo matriciale", patternOf(MatrixFileForm::matrix)},
            {"File testo vettoriale", patternOf(MatrixFileForm::vector)},
            {"File CSV", patternOf(MatrixFileForm::csv)},
            {"File OMX", patternOf(MatrixFileForm::omx)}};
}

int validFormIndex(int index) {
    return index >= 1 && index <= omxFormIndex ? index : 1;
}

// The index must be valid (validFormIndex).
MatrixFileForm formOf(int formIndex) {
    return static_cast<MatrixFileForm>(formIndex);
}

// Every layer of the matrix, each as one OMX matrix. A file whose lookups
// name other places is read by position only when the user says so.
TextFileResult loadOmx(CWnd* owner, matrix& m, const OmxMatrixView& view, const std::string& path) {
    OmxImportOptions options;
    OmxLoadResult result = loadMatrixOmx(m, view, path, options);
    if (!result && result.labelsDiffer()) {
        if (MessageBox(owner, result.message() + "\n\nLeggere comunque i valori per posizione?",
                       "Avviso", MB_YESNO | MB_ICONQUESTION) != IDYES)
            return TextFileResult::success(false); // nothing was changed
        options.byIndex = true;
        result = loadMatrixOmx(m, view, path, options);
    }
    return result ? TextFileResult::success(true)
                  : TextFileResult(IoResult::failure(result.message()));
}

// The new window position for a scroll code, before clamping; nothing for
// the codes that move nothing (thumb dragged, end of scroll, unknown).
std::optional<std::int32_t> scrolledPosition(int code, std::int32_t current, int thumb,
                                             std::int32_t bound) {
    switch (code) {
    case SB_LINEUP:
        return current - 1;
    case SB_LINEDOWN:
        return current + 1;
    case SB_PAGEUP:
        return current - 10;
    case SB_PAGEDOWN:
        return current + 10;
    case SB_THUMBPOSITION:
        return thumb;
    case SB_TOP:
        return 0;
    case SB_BOTTOM:
        return bound;
    default:
        return std::nullopt;
    }
}

// Clamps to 0 .. bound; a matrix smaller than the grid has no scrolling.
std::int32_t clampedPosition(std::int32_t position, std::int32_t bound) {
    return std::max<std::int32_t>(0, std::min(position, bound));
}

} // namespace

CMatrixEditor::CMatrixEditor(CWnd* parent, matrix* m, const LabelArray* rows,
                             const LabelArray* cols, const LabelArray* layers,
                             std::string windowTitle)
    : CDialog("MATRIXEDITOR", parent), shownMatrix(m), rowLabels(rows), colLabels(cols),
      layerLabels(layers), title(std::move(windowTitle)) {}

CMatrixEditor::~CMatrixEditor() = default;

bool CMatrixEditor::inside(std::int32_t i, std::int32_t j) const {
    return i < shownMatrix->rows() && j < shownMatrix->cols() && shownLayer < shownMatrix->layers();
}

void CMatrixEditor::enableControl(int id, bool enable) {
    if (CWnd* control = GetDlgItem(id))
        control->EnableWindow(enable);
}

void CMatrixEditor::setUpScrollBar(int id, std::int32_t count, int shown) {
    CWnd* bar = GetDlgItem(id);
    if (!bar)
        return;
    if (count <= shown) {
        bar->EnableWindow(false);
        return;
    }
    bar->SetScrollRange(0, count - shown, true);
    bar->SetScrollPos(0, true);
}

bool CMatrixEditor::OnInitDialog() {
    const matrix& m = *shownMatrix;
    if (m.rows() != m.cols())
        enableControl(transposeId, false);
    enableControl(rowTotalsId, m.cols() > 1);
    enableControl(columnTotalsId, m.rows() > 1);
    CDialog::OnInitDialog();
    SetWindowText(title);
    setUpScrollBar(verticalBarId, m.rows(), gridRows);
    setUpScrollBar(horizontalBarId, m.cols(), gridCols);
    refreshGrid();
    return true;
}

void CMatrixEditor::setCellText(int id, const std::string& text) {
    quiet = true;
    SetDlgItemText(id, text);
    quiet = false;
}

void CMatrixEditor::refreshGrid() {
    for (int r = 0; r < gridRows; ++r)
        for (int c = 0; c < gridCols; ++c) {
            const std::int32_t i = firstRow + r;
            const std::int32_t j = firstCol + c;
            setCellText(cellId(r, c),
                        inside(i, j) ? cellText(shownMatrix->element(i, j, shownLayer)) : "-");
        }
    for (int r = 0; r < gridRows; ++r) {
        const std::int32_t i = firstRow + r;
        setCellText(rowLabelId(r), i < shownMatrix->rows() ? labelOf(rowLabels, i) : "");
    }
    for (int c = 0; c < gridCols; ++c) {
        const std::int32_t j = firstCol + c;
        setCellText(colLabelId(c), j < shownMatrix->cols() ? labelOf(colLabels, j) : "");
    }
    setCellText(layerLabelId, labelOf(layerLabels, shownLayer));
}

bool CMatrixEditor::OnCommand(int id, int code) {
    if (id >= cellId(0, 0) && id <= cellId(gridRows - 1, gridCols - 1) && code == EN_CHANGE &&
        !quiet) {
        cellChanged(id);
        return true;
    }
    if (code == BN_CLICKED && buttonCommand(id))
        return true;
    return CDialog::OnCommand(id, code);
}

void CMatrixEditor::cellChanged(int id) {
    const std::int32_t i = firstRow + (id / 100 - 1);
    const std::int32_t j = firstCol + id % 100;
    if (inside(i, j)) {
        const std::string text = GetDlgItemText(id, cellTextLimit);
        shownMatrix->element(i, j, shownLayer) = static_cast<float>(parseLeadingNumber(text));
        return;
    }
    setCellText(id, "-");
    MessageBeep(0);
}

bool CMatrixEditor::buttonCommand(int id) {
    switch (id) {
    case transposeId:
        transpose();
        return true;
    case fillId:
        fillWithFirstElement();
        return true;
    case previousLayerId:
        stepLayer(-1);
        return true;
    case nextLayerId:
        stepLayer(+1);
        return true;
    case loadId:
        loadTextFile();
        return true;
    case saveId:
        saveTextFile();
        return true;
    case rowTotalsId:
        showRowTotals();
        return true;
    case columnTotalsId:
        showColumnTotals();
        return true;
    default:
        return false;
    }
}

void CMatrixEditor::transpose() {
    if (MessageBox(this, "Trasporre la matrice ?", "Avviso", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    matrix& m = *shownMatrix;
    // The button is enabled only for square matrices.
    for (std::int32_t k = 0; k < m.layers(); ++k)
        for (std::int32_t i = 0; i < m.rows(); ++i)
            for (std::int32_t j = 0; j < i; ++j)
                std::swap(m.element(i, j, k), m.element(j, i, k));
    refreshGrid();
}

void CMatrixEditor::fillWithFirstElement() {
    matrix& m = *shownMatrix;
    // A matrix without elements has no first element to copy.
    if (m.rows() == 0 || m.cols() == 0 || m.layers() == 0)
        return;
    const float v = m.element(0, 0, 0);
    for (std::int32_t k = 0; k < m.layers(); ++k)
        std::fill_n(m.layerData(k), m.layerSize(), v);
    refreshGrid();
}

void CMatrixEditor::stepLayer(int step) {
    const std::int32_t layer = shownLayer + step;
    if (layer < 0 || layer > shownMatrix->layers() - 1)
        return;
    shownLayer = layer;
    refreshGrid();
}

void CMatrixEditor::OnVScroll(int code, int pos, CWnd* scrollBar) {
    const std::int32_t bound = shownMatrix->rows() - gridRows;
    const auto moved = scrolledPosition(code, firstRow, pos, bound);
    if (!moved)
        return;
    firstRow = clampedPosition(*moved, bound);
    if (scrollBar)
        scrollBar->SetScrollPos(firstRow, true);
    refreshGrid();
}

void CMatrixEditor::OnHScroll(int code, int pos, CWnd* scrollBar) {
    const std::int32_t bound = shownMatrix->cols() - gridCols;
    const auto moved = scrolledPosition(code, firstCol, pos, bound);
    if (!moved)
        return;
    firstCol = clampedPosition(*moved, bound);
    if (scrollBar)
        scrollBar->SetScrollPos(firstCol, true);
    refreshGrid();
}

void CMatrixEditor::saveTextFile() {
    FileDialogRequest request;
    request.owner = this;
    request.filters = fileTypes();
    request.filterIndex = validFormIndex(textFormIndex);
    request.flags = fileDialogFlags::pathMustExist;
    const FileDialogResult chosen = GetSaveFileName(request);
    if (!chosen.chosen)
        return;
    textFormIndex = validFormIndex(chosen.filterIndex);
    const std::string path = withFormExtension(chosen.path, formOf(textFormIndex));
    const OmxMatrixView view{title, rowLabels, colLabels, layerLabels};
    const TextFileResult result =
        textFormIndex == csvFormIndex
            ? saveMatrixCsv(*shownMatrix, path, shownLayer, rowLabels, colLabels)
        : textFormIndex == omxFormIndex
            ? TextFileResult(saveMatrixOmx(path, {{shownMatrix, view, -1}}))
            : saveMatrixText(*shownMatrix, path, textFormOf(formOf(textFormIndex)), highPrecision);
    if (!result)
        MessageBox(this, result.message(), result.caption(), MB_OK);
}

void CMatrixEditor::loadTextFile() {
    FileDialogRequest request;
    request.owner = this;
    request.filters = fileTypes();
    request.filterIndex = validFormIndex(textFormIndex);
    request.flags = fileDialogFlags::pathMustExist | fileDialogFlags::fileMustExist;
    const FileDialogResult chosen = GetOpenFileName(request);
    if (!chosen.chosen)
        return;
    textFormIndex = validFormIndex(chosen.filterIndex);
    const std::string path = withFormExtension(chosen.path, formOf(textFormIndex));
    const OmxMatrixView view{title, rowLabels, colLabels, layerLabels};
    const TextFileResult result =
        textFormIndex == csvFormIndex ? loadMatrixCsv(*shownMatrix, path, shownLayer)
        : textFormIndex == omxFormIndex
            ? loadOmx(this, *shownMatrix, view, path)
            : loadMatrixText(*shownMatrix, path, textFormOf(formOf(textFormIndex)));
    if (!result)
        MessageBox(this, result.message(), result.caption(), MB_OK);
    // Whatever was stored before a stop is shown too.
    if (result.ok() || result.stored())
        refreshGrid();
}

void CMatrixEditor::showRowTotals() {
    const std::unique_ptr<matrix> totals = rowTotals(*shownMatrix);
    openMatrixEditor(this, totals.get(), rowLabels, nullptr, layerLabels, "Totali di riga");
}

void CMatrixEditor::showColumnTotals() {
    const std::unique_ptr<matrix> totals = columnTotals(*shownMatrix);
    openMatrixEditor(this, totals.get(), nullptr, colLabels, layerLabels, "Totali di colonna");
}

void openMatrixEditor(CWnd* parent, matrix* m, const LabelArray* rows, const LabelArray* cols,
                      const LabelArray* layers, const std::string& title) {
    const auto editor = std::make_unique<CMatrixEditor>(parent, m, rows, cols, layers, title);
    editor->DoModal();
}
