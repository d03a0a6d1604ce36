/*
 * Shows one layer of a matrix through a fixed grid of cells and writes changes straight into the
 * caller's matrix, so closing the dialog has nothing to commit. The window position, the shown
 * layer and the two ends of the selection decide what refreshGrid draws; commands change these or
 * the elements and then redraw. OnCommand sends typing to cellChanged and cellLeft and buttons to
 * buttonCommand, while keys, mouse, wheel and dropped files come through their own hooks. Changes
 * of values are announced to the history before the matrix is touched, except a transpose, which
 * is recorded afterwards.
 */
#include "editor/MatrixEditor.h"

#include "base/NumberText.h"
#include "base/TypedNumber.h"
#include "base/Utf8Text.h"
#include "editor/EditorSettings.h"
#include "io/CellBlockText.h"
#include "io/FileNames.h"
#include "matrix/Matrix.h"
#include "model/LabelArray.h"
#include "model/MatrixEdits.h"
#include "model/RowColumnTotals.h"
#include "platform/Clipboard.h"
#include "platform/FileDialog.h"
#include "platform/Keyboard.h"
#include "platform/MessageBox.h"
#include "platform/UserLocale.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace ombrive {

namespace {

// A form's number is also the 1-based place of its filter in fileTypes, so the enumerators and
// that list must keep the same order.
constexpr int csvFormIndex = static_cast<int>(MatrixFileForm::csv);
constexpr int omxFormIndex = static_cast<int>(MatrixFileForm::omx);

// What a cell can hold of the user's text: 99 characters, as the toolkit's
// 100-byte buffer.
constexpr std::size_t cellTextLimit = 99;

// The static empty string gives the returned reference something lasting to point to when the axis
// has no labels.
const std::string& labelOf(const LabelArray* labels, std::int32_t n) {
    static const std::string empty;
    return labels ? labels->labelOrEmpty(static_cast<std::size_t>(n)) : empty;
}

std::string cellText(float value) {
    return formatFixed(static_cast<double>(value), highPrecision ? 6 : 3);
}

// value in exponent form with the given significant digits after the first,
// with '.' whatever the locale ("9.866e+09").
std::string exponentText(float value, int digits) {
    // With the few digits asked for here the text is far shorter than 64 characters; should the
    // conversion fail all the same, the fixed text is returned.
    std::array<char, 64> text{};
    const auto [end, error] =
        std::to_chars(text.data(), text.data() + text.size(), static_cast<double>(value),
                      std::chars_format::scientific, digits);
    return error == std::errc() ? std::string(text.data(), end) : cellText(value);
}

// The one label of the totals' own axis.
const LabelArray& totalLabel() {
    // Built at the first call and kept for the whole run, because the totals' editors hold a
    // pointer to it.
    static const LabelArray label = [] {
        LabelArray one(1);
        one[0] = "Totale";
        return one;
    }();
    return label;
}

std::string patternOf(MatrixFileForm form) {
    return std::string("*") + defaultExtension(form);
}

// The dialog's filter index is cast to a form by formOf, so moving an entry here would make files
// be read and written in the wrong layout.
std::vector<FileFilter> fileTypes() {
    return {{"File testo matriciale", patternOf(MatrixFileForm::matrix)},
            {"File testo vettoriale", patternOf(MatrixFileForm::vector)},
            {"File CSV", patternOf(MatrixFileForm::csv)},
            {"File OMX", patternOf(MatrixFileForm::omx)}};
}

// An index outside the list, such as 0, becomes 1, the matrix form, which makes the cast in formOf
// valid.
int validFormIndex(int index) {
    return index >= 1 && index <= omxFormIndex ? index : 1;
}

// The index must be valid (validFormIndex).
MatrixFileForm formOf(int formIndex) {
    return static_cast<MatrixFileForm>(formIndex);
}

std::string lowerExtension(const std::string& path) {
    // Both separators count, and a dot before the last one belongs to a folder: "a.b/c" has its
    // slash at 3 and its dot at 1, so it has no extension.
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string extension = path.substr(dot);
    // tolower is undefined for negative values, which the bytes of accented letters can have as
    // plain char; hence the cast through unsigned char.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// The form of a file: a name with a known extension says it (".CSV" is a CSV
// table whatever filter was chosen); otherwise the chosen filter does.
int formIndexFor(const std::string& path, int filterIndex) {
    const std::string extension = lowerExtension(path);
    if (extension == ".csv")
        return csvFormIndex;
    if (extension == ".omx")
        return omxFormIndex;
    // A .txt name contradicts the CSV and OMX filters but not the vector one: "a.txt" gives 1 with
    // filter 3 and stays 2 with filter 2.
    if (extension == ".txt" && (filterIndex == csvFormIndex || filterIndex == omxFormIndex))
        return static_cast<int>(MatrixFileForm::matrix);
    return validFormIndex(filterIndex);
}

bool readByPositionAnyway(CWnd* owner, const std::string& message) {
    return MessageBox(owner, message + "\n\nLeggere comunque i valori per posizione?", "Avviso",
                      MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// A CSV table whose labels are not the matrix's, or an OMX file whose
// lookups name other places, is read in the matrix's order only when the
// user says so.
FileResult<bool> loadAsked(CWnd* owner, const NamedMatrix& m, MatrixTransfer transfer) {
    // The first try is strict about labels. Success, and errors that are not about labels alone,
    // go back to the caller without a question.
    FileResult<bool> result = importMatrix(m, transfer);
    if (result || !result.error().labelsOnly)
        return result;
    if (!readByPositionAnyway(owner, result.message()))
        return FileResult<bool>(false); // nothing was changed
    // The transfer is this function's own copy, so the leave to read by position lasts for this
    // one file; the import then starts again from the beginning.
    transfer.options.byPosition = true;
    transfer.byIndex = true;
    return importMatrix(m, transfer);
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
    // The bound is negative when the matrix is smaller than the grid; clampedPosition turns that
    // into 0.
    case SB_BOTTOM:
        return bound;
    default:
        return std::nullopt;
    }
}

// Clamps to 0 .. bound; a matrix smaller than the grid has no scrolling.
std::int32_t clampedPosition(std::int32_t position, std::int32_t bound) {
    // The minimum must be taken first: with bound -6, position 3 becomes -6 and then 0. std::clamp
    // would not do, as it requires the lower limit not to exceed the upper.
    return std::max<std::int32_t>(0, std::min(position, bound));
}

// An id is (row + 1) * 100 + column within the grid. The range test alone would also accept ids
// between two rows of cells, whose last two digits are past the last column; the third test
// rejects them.
bool isCellId(int id) {
    return id >= CMatrixEditor::cellId(0, 0) &&
           id <= CMatrixEditor::cellId(CMatrixEditor::gridRows - 1, CMatrixEditor::gridCols - 1) &&
           id % 100 < CMatrixEditor::gridCols;
}

// Only 1 takes the singular: "1 riga", but "0 righe" and "3 righe".
std::string count(std::int32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "riga 3 ("Tolfa")": a 1-based index with its label, for messages.
std::string named(const char* axis, std::int32_t index, const LabelArray* labels) {
    std::string text = std::string(axis) + " " + std::to_string(index + 1);
    const std::string label = utf8Label(labelOf(labels, index));
    return label.empty() ? text : text + " (\"" + label + "\")";
}

constexpr const char* pasteCaption = "Incolla";

// The text the editors last put on the clipboard. Its '.' is always the
// decimal mark, whatever the user's settings say about thousands.
std::string& ownClipboardText() {
    static std::string text;
    return text;
}

} // namespace

// The matrix must exist, since its layers are counted here, and it must outlive the dialog, as
// must the labels, which may be null. The inner maximum keeps the clamp's upper limit at 0 for a
// matrix without layers.
CMatrixEditor::CMatrixEditor(CWnd* parent, matrix* m, const LabelArray* rows,
                             const LabelArray* cols, const LabelArray* layers,
                             std::string windowTitle, EditorView view)
    : CDialog("MATRIXEDITOR", parent), shownMatrix(m),
      shownLayer(std::clamp<std::int32_t>(view.layer, 0, std::max(m->layers() - 1, 0))),
      rowLabels(rows), colLabels(cols), layerLabels(layers), title(std::move(windowTitle)),
      readOnly(view.readOnly), history(view.undoBudget) {}

CMatrixEditor::~CMatrixEditor() = default;

// Only the upper bounds are tested, because the window position and the grid offsets are never
// negative. The layer test makes every cell fall outside when the matrix has no layers.
bool CMatrixEditor::inside(std::int32_t i, std::int32_t j) const {
    return i < shownMatrix->rows() && j < shownMatrix->cols() && shownLayer < shownMatrix->layers();
}

void CMatrixEditor::enableControl(int id, bool enable) {
    if (CWnd* control = GetDlgItem(id))
        control->EnableWindow(enable);
}

// The range ends where the last row or column reaches the grid's edge: 25 rows with 10 shown give
// positions 0 to 15. When everything fits, the bar is disabled and the window stays at 0.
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
    // transpose does not test the shape itself, so it depends on this button being off for
    // matrices that are not square.
    if (m.rows() != m.cols())
        enableControl(transposeId, false);
    // The sum of a single column is the column itself. This also turns the button off in the row
    // totals' own window, which has one column.
    enableControl(rowTotalsId, m.cols() > 1);
    enableControl(columnTotalsId, m.rows() > 1);
    // Selecting, copying, scrolling and saving stay available. Pasting and dropping files do not
    // pass through these controls, so paste and OnDropFiles test readOnly themselves.
    if (readOnly) {
        for (const int id : {transposeId, fillId, loadId})
            enableControl(id, false);
        for (int r = 0; r < gridRows; ++r)
            for (int c = 0; c < gridCols; ++c)
                if (CWnd* cell = GetDlgItem(cellId(r, c)))
                    cell->SetReadOnly(true);
    }
    CDialog::OnInitDialog();
    SetWindowText(title);
    setToolTips();
    DragAcceptFiles(!readOnly);
    setUpScrollBar(verticalBarId, m.rows(), gridRows);
    setUpScrollBar(horizontalBarId, m.cols(), gridCols);
    refreshGrid();
    return true;
}

// The cell's text for value: fixed decimals, or when they do not fit the
// cell the exponent form with as many digits as fit; the fixed text is then
// the tooltip.
std::string CMatrixEditor::shownValue(int id, float value) {
    const std::string fixed = cellText(value);
    CWnd* cell = GetDlgItem(id);
    if (!cell)
        return fixed;
    std::string shown = fixed;
    // Each turn tests the text of the turn before, beginning with the fixed one, and drops one
    // digit when it is too wide: 9.86600e+09, 9.8660e+09, 9.866e+09.
    for (int digits = 5; digits >= 1 && !cell->ShowsWhole(shown); --digits)
        shown = exponentText(value, digits);
    // The loop ends without testing its last text, the one with a single digit after the point. If
    // that is too wide too, the fixed text is shown, cut by the cell.
    if (!cell->ShowsWhole(shown))
        shown = fixed;
    // The empty text clears the tooltip that an earlier value left on this cell, since scrolling
    // brings other elements to the same control.
    cell->SetToolTip(shown == fixed ? std::string() : fixed);
    return shown;
}

void CMatrixEditor::setToolTips() {
    const std::pair<int, const char*> tips[] = {
        {IDOK, "Chiude l'editor: i valori scritti sono già nella matrice."},
        {previousLayerId, "Strato precedente"},
        {nextLayerId, "Strato successivo"},
        {saveId, "Scrive la matrice in un file di testo, CSV o OMX."},
        {loadId, "Legge la matrice da un file di testo, CSV o OMX (anche trascinandolo qui)."},
        {transposeId, "Scambia righe e colonne (solo matrici quadrate)."},
        {rowTotalsId, "Mostra la somma di ogni riga."},
        {columnTotalsId, "Mostra la somma di ogni colonna."},
        {fillId, "Copia il primo elemento in tutti gli elementi di tutti gli strati."},
    };
    for (const auto& [id, tip] : tips)
        if (CWnd* control = GetDlgItem(id))
            control->SetToolTip(tip);
    if (CWnd* bar = GetDlgItem(verticalBarId))
        bar->SetToolTip("Scorre le righe");
    if (CWnd* bar = GetDlgItem(horizontalBarId))
        bar->SetToolTip("Scorre le colonne");
}

void CMatrixEditor::setCellText(int id, const std::string& text) {
    // Setting the text raises EN_CHANGE just as typing does. Without this flag OnCommand would
    // store what was drawn, and an element of 0.12345 shown as "0.123" would lose its other
    // digits.
    quiet = true;
    SetDlgItemText(id, text);
    quiet = false;
}

// The anchor is where the selection began and the corner is its moving end, in any direction:
// anchor (5,1) and corner (2,3) give top 2, left 1, 4 rows and 3 columns. A matrix without rows or
// columns has no cell to select, so the default range is returned.
CellRange CMatrixEditor::selection() const {
    if (shownMatrix->rows() == 0 || shownMatrix->cols() == 0)
        return {};
    return {std::min(anchor.i, corner.i), std::min(anchor.j, corner.j),
            std::abs(anchor.i - corner.i) + 1, std::abs(anchor.j - corner.j) + 1};
}

// A control stands for another element whenever the window or the layer changes, so all texts are
// written again and the tint is redone last. Cells past the matrix's edge show "-" and their
// labels are empty.
void CMatrixEditor::refreshGrid() {
    for (int r = 0; r < gridRows; ++r)
        for (int c = 0; c < gridCols; ++c) {
            const std::int32_t i = firstRow + r;
            const std::int32_t j = firstCol + c;
            setCellText(cellId(r, c),
                        inside(i, j)
                            ? shownValue(cellId(r, c), shownMatrix->element(i, j, shownLayer))
                            : "-");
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
    showSelection();
}

bool CMatrixEditor::OnCommand(int id, int code) {
    if (id >= cellId(0, 0) && id <= cellId(gridRows - 1, gridCols - 1) && code == EN_CHANGE &&
        !quiet) {
        cellChanged(id);
        return true;
    }
    // Focus changes go on to the base class after the work done here; a typed change and a button
    // handled by the editor stop in this method.
    if (isCellId(id) && code == EN_SETFOCUS)
        cellFocused(id);
    if (isCellId(id) && code == EN_KILLFOCUS) {
        history.closeTyping();
        cellLeft(id);
        showSelection();
    }
    if (code == BN_CLICKED && buttonCommand(id))
        return true;
    return CDialog::OnCommand(id, code);
}

void CMatrixEditor::cellChanged(int id) {
    // Takes the id apart and adds the window position: id 302 with firstRow 10 and firstCol 0 is
    // element (12, 2).
    const std::int32_t i = firstRow + (id / 100 - 1);
    const std::int32_t j = firstCol + id % 100;
    if (inside(i, j)) {
        // A text that is not (yet) a number leaves the element as it was.
        if (!typing || typing->id != id || typing->cell.i != i || typing->cell.j != j)
            typing = Typing{id, {i, j}, shownLayer, shownMatrix->element(i, j, shownLayer), false};
        const auto number = typedNumberText(GetDlgItemText(id, cellTextLimit));
        if (!number)
            return;
        typing->stored = true;
        // Called while the element still holds its old value, before the next line overwrites it.
        history.beforeTyping(*shownMatrix, i, j, shownLayer);
        shownMatrix->element(i, j, shownLayer) = static_cast<float>(parseLeadingNumber(*number));
        return;
    }
    // The cell lies outside the matrix, so there is nothing to store, and the typed text is
    // replaced by the mark for such cells.
    setCellText(id, "-");
    MessageBeep(0);
}

// A cell left with a text that is not a number shows its value again, and
// the user is told why.
void CMatrixEditor::cellLeft(int id) {
    const std::int32_t i = firstRow + (id / 100 - 1);
    const std::int32_t j = firstCol + id % 100;
    // The record is taken out at once, so that none is left for the next cell, whichever way this
    // method returns.
    const std::optional<Typing> typed = std::exchange(typing, std::nullopt);
    if (refusing || !inside(i, j))
        return;
    const std::string text = GetDlgItemText(id, cellTextLimit);
    // A valid number was already stored key by key. Its text stays as typed, "12" and not
    // "12.000", until the cell is next redrawn.
    if (typedNumberText(text))
        return;
    // What the keys stored on the way ("12" of "12x") goes too.
    if (typed && typed->id == id && typed->cell.i == i && typed->cell.j == j &&
        typed->layer == shownLayer) {
        // With 5 in the element, the keys of "12x" store 1 and then 12, and the x stores nothing;
        // this puts 5 back. The tests on cell and layer keep the old value from going into another
        // element.
        shownMatrix->element(i, j, shownLayer) = typed->before;
        if (typed->stored)
            history.dropIfUnchanged(*shownMatrix);
    }
    const float value = shownMatrix->element(i, j, shownLayer);
    setCellText(id, shownValue(id, value));
    // The message takes the focus, and a loss of focus reported while it is open must not bring up
    // a second message.
    refusing = true;
    MessageBox(this, notANumberMessage(text) + "\n\nL'elemento resta " + cellText(value) + ".",
               "Valore non valido", MB_OK | MB_ICONEXCLAMATION);
    refusing = false;
}

// Asks before a change of `values` elements that the history cannot keep
// (or, with what, before any such change): true to go on.
bool CMatrixEditor::mayChangeForGood(std::size_t values, const std::string& what) {
    const bool remembered = history.canRemember(values);
    if (remembered && what.empty())
        return true;
    // Both reasons go into one text, so the user answers a single question even when the change
    // needs confirming and cannot be undone.
    std::string text = what;
    if (!remembered)
        text += std::string(text.empty() ? "" : "\n\n") +
                "La modifica non si potrà annullare con Ctrl+Z: la matrice è troppo grande "
                "per ricordarne i valori di prima. Continuare?";
    return MessageBox(this, text, "Avviso", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// False means that the id is not one of the editor's own buttons, as with IDOK, and OnCommand then
// leaves it to the base class.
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
        loadWithUndo();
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
    // The button is enabled only for square matrices.
    transposeSquare(*shownMatrix);
    // The history is given no values here: transposing a second time brings the matrix back. That
    // is why this command does not ask mayChangeForGood.
    history.afterTranspose();
    refreshGrid();
}

void CMatrixEditor::fillWithFirstElement() {
    matrix& m = *shownMatrix;
    // A matrix without elements has no first element to copy.
    if (m.rows() == 0 || m.cols() == 0 || m.layers() == 0)
        return;
    const std::string layers =
        m.layers() == 1 ? "dell'unico strato" : "dei " + std::to_string(m.layers()) + " strati";
    // The text passed makes this ask every time, even when undo is possible, because the layers
    // not on show are overwritten too.
    if (!mayChangeForGood(m.size(), "Copiare il primo elemento (" + cellText(m.element(0, 0, 0)) +
                                        ") in tutti gli elementi " + layers + "?"))
        return;
    history.beforeWhole(m);
    // The qualified name is needed: inside the class the plain one finds this method, which takes
    // no arguments.
    ombrive::fillWithFirstElement(m);
    refreshGrid();
}

// Whatever the file brings can be undone like the other changes; a load that
// was cancelled or stored nothing leaves no step.
void CMatrixEditor::loadWithUndo() {
    if (!mayChangeForGood(shownMatrix->size(), {}))
        return;
    // The form, and with it what the file will fill, is known only after the user has chosen, so
    // the whole matrix is recorded before the dialog opens.
    history.beforeWhole(*shownMatrix);
    // True means that something may have been stored, even by a load that stopped halfway, so the
    // matrix is compared with the recorded one. False means that nothing was, and the step just
    // made is withdrawn.
    if (loadTextFile())
        history.dropIfUnchanged(*shownMatrix);
    else
        history.dropNewest();
}

// A step past the first or last layer does nothing. The window position and the selection stay, so
// the same elements can be compared from layer to layer.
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
    // With a bound of 20, a page down from 15 asks for 25 and stops at 20.
    firstRow = clampedPosition(*moved, bound);
    // The bar reports what the user did but does not move its own thumb, so the clamped position
    // is written back to it.
    if (scrollBar)
        scrollBar->SetScrollPos(firstRow, true);
    refreshGrid();
}

// Works on firstCol as OnVScroll does on firstRow; the two share the codes and the clamping.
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

// Made afresh for each transfer, so that it carries the decimals in force at that moment; the
// matrix and labels are borrowed, not copied.
NamedMatrix CMatrixEditor::shown() const {
    return {shownMatrix, rowLabels, colLabels, layerLabels, title, highPrecision};
}

MatrixTransfer CMatrixEditor::transferOf(const std::string& path) const {
    MatrixTransfer transfer;
    transfer.file = path;
    transfer.form = formOf(textFormIndex);
    // Only CSV follows the layer on show; the other forms get a fixed number. textFormIndex must
    // already be the form of this file, so saveTextFile and loadFile set it first.
    transfer.layer = textFormIndex == csvFormIndex   ? shownLayer
                     : textFormIndex == omxFormIndex ? -1
                                                     : 0;
    return transfer;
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
    // Set before the two lines that read it. Choosing "out.csv" under the matrix filter makes this
    // 3, so a CSV table is written and the next dialog opens on CSV.
    textFormIndex = formIndexFor(chosen.path, chosen.filterIndex);
    const std::string path = withFormExtension(chosen.path, formOf(textFormIndex));
    const IoResult result = exportMatrix(shown(), transferOf(path));
    if (!result)
        MessageBox(this, result.message(), failureCaption(result), MB_OK);
}

bool CMatrixEditor::loadTextFile() {
    FileDialogRequest request;
    request.owner = this;
    request.filters = fileTypes();
    request.filterIndex = validFormIndex(textFormIndex);
    request.flags = fileDialogFlags::pathMustExist | fileDialogFlags::fileMustExist;
    const FileDialogResult chosen = GetOpenFileName(request);
    if (!chosen.chosen)
        return false;
    return loadFile(chosen.path, chosen.filterIndex);
}

// Serves both the dialog and dropped files. The result is true also when the user declined to read
// by position: nothing changed then, and the caller's dropIfUnchanged removes the step.
bool CMatrixEditor::loadFile(const std::string& chosenPath, int filterIndex) {
    textFormIndex = formIndexFor(chosenPath, filterIndex);
    const std::string path = withFormExtension(chosenPath, formOf(textFormIndex));
    const FileResult<bool> result = loadAsked(this, shown(), transferOf(path));
    if (!result)
        MessageBox(this, result.message(), failureCaption(result), MB_OK);
    // Whatever was stored before a stop is shown too.
    const bool stored = result.ok() || storedAny(result);
    if (stored)
        refreshGrid();
    return stored;
}

// The sums are a view of this matrix, on the layer shown here: typing into
// them would change nothing that is kept.
void CMatrixEditor::showRowTotals() {
    // The sums belong to this method and the editor only points to them. That is enough because
    // openMatrixEditor returns after the dialog has closed.
    const std::unique_ptr<matrix> totals = rowTotals(*shownMatrix);
    openMatrixEditor(this, totals.get(), rowLabels, &totalLabel(), layerLabels, "Totali di riga",
                     {shownLayer, true});
}

void CMatrixEditor::showColumnTotals() {
    // One row labelled "Totale" under the matrix's own column labels; it lives as long as its
    // dialog, like the row totals.
    const std::unique_ptr<matrix> totals = columnTotals(*shownMatrix);
    openMatrixEditor(this, totals.get(), &totalLabel(), colLabels, layerLabels, "Totali di colonna",
                     {shownLayer, true});
}

// A file dropped on the editor is read as "Carica" reads the file chosen.
void CMatrixEditor::OnDropFiles(const std::vector<std::string>& paths) {
    // Several files at once are refused, since each would overwrite what the one before had
    // loaded.
    if (readOnly || paths.size() != 1) {
        MessageBeep(0);
        return;
    }
    if (!mayChangeForGood(shownMatrix->size(), {}))
        return;
    history.beforeWhole(*shownMatrix);
    // A dropped file has no filter, so the form last used stands in for it when the extension does
    // not decide.
    if (loadFile(paths.front(), validFormIndex(textFormIndex)))
        history.dropIfUnchanged(*shownMatrix);
    else
        history.dropNewest();
}

// ---- selection ----------------------------------------------------------

std::optional<CMatrixEditor::Cell> CMatrixEditor::cellShownBy(const CWnd* control) const {
    if (!control || !isCellId(control->GetDlgCtrlID()))
        return std::nullopt;
    const int id = control->GetDlgCtrlID();
    // The answer holds only for the present window position: after a scroll the same control gives
    // another element.
    const Cell cell{firstRow + (id / 100 - 1), firstCol + id % 100};
    if (!inside(cell.i, cell.j))
        return std::nullopt;
    return cell;
}

std::optional<CMatrixEditor::Cell> CMatrixEditor::focusedCell() const {
    const CWnd* focused = GetFocus();
    // A totals window is an editor too and its cells carry the same ids, so the parent must be
    // compared as well.
    return focused && focused->GetParent() == this ? cellShownBy(focused) : std::nullopt;
}

void CMatrixEditor::select(Cell from, Cell to) {
    anchor = from;
    corner = to;
    showSelection();
}

// A block is tinted; a single cell only while it has no focus, to show
// where Ctrl+V goes.
void CMatrixEditor::showSelection() {
    // The selection may reach far beyond the grid, as after Ctrl+A; only the part in view is
    // tinted here, and each redraw does it again.
    const CellRange range = selection();
    const CWnd* focused = GetFocus();
    for (int r = 0; r < gridRows; ++r)
        for (int c = 0; c < gridCols; ++c) {
            CWnd* control = GetDlgItem(cellId(r, c));
            if (!control)
                continue;
            const std::int32_t i = firstRow + r;
            const std::int32_t j = firstCol + c;
            const bool selected = inside(i, j) && range.contains(i, j);
            control->SetHighlight(selected && (range.size() > 1 || control != focused));
        }
}

// Tab and the mouse bring the focus too; the mouse's own hooks say what it
// selects, and a focus the arrow keys moved is already the selection's end.
void CMatrixEditor::cellFocused(int id) {
    // During a click OnLButtonDown decides the selection; handling the focus as well would reduce
    // a block extended with Shift to one cell.
    if (IsKeyDown(VK_LBUTTON))
        return;
    const auto cell = cellShownBy(GetDlgItem(id));
    // moveFocus sets the corner before it moves the focus. With (0,0) to (2,0) selected,
    // Shift+Down makes the corner (3,0) and then focuses that cell; the two agree, so the block is
    // kept.
    if (cell && (cell->i != corner.i || cell->j != corner.j))
        select(*cell, *cell);
    else
        showSelection();
}

void CMatrixEditor::OnLButtonDown(unsigned flags, CWnd* control) {
    const auto cell = cellShownBy(control);
    // A press outside the matrix's cells also ends any drag still marked as going on.
    dragging = cell.has_value();
    if (!cell)
        return;
    // With Shift the old anchor stays and the block stretches to the cell pressed.
    select((flags & MK_SHIFT) ? anchor : *cell, *cell);
}

void CMatrixEditor::OnMouseMove(unsigned, CWnd* control) {
    if (!dragging)
        return;
    // Over anything that is not a cell of the matrix the selection keeps its last corner.
    if (const auto cell = cellShownBy(control))
        select(anchor, *cell);
}

void CMatrixEditor::OnLButtonUp(unsigned, CWnd*) {
    dragging = false;
}

// ---- keyboard and wheel ---------------------------------------------------

bool CMatrixEditor::OnKeyDown(int key, unsigned flags) {
    const bool shift = (flags & MK_SHIFT) != 0;
    if (flags & MK_CONTROL) {
        if (shift)
            return false;
        // These keys act on the selected block and on the editor's own history, not on the text
        // inside one cell.
        switch (key) {
        case 'C':
            copySelection();
            return true;
        case 'V':
            paste();
            return true;
        case 'Z':
            undo();
            return true;
        case 'A':
            // Selects the whole layer, also what is out of view. Without the test an empty matrix
            // would get a corner at -1.
            if (shownMatrix->rows() > 0 && shownMatrix->cols() > 0)
                select({0, 0}, {shownMatrix->rows() - 1, shownMatrix->cols() - 1});
            return true;
        default:
            return false;
        }
    }
    switch (key) {
    case VK_RETURN:
        // In a cell Enter ends the typing there and goes to the cell below;
        // it never closes the editor from a cell.
        if (!focusedCell())
            return false;
        moveFocus(+1, 0, false);
        return true;
    case VK_UP:
        return moveFocus(-1, 0, shift);
    case VK_DOWN:
        return moveFocus(+1, 0, shift);
    case VK_LEFT:
        // With Shift the caret is not consulted, so the key extends the block instead of selecting
        // characters in the cell.
        return (shift || caretAtEdge(true)) && moveFocus(0, -1, shift);
    case VK_RIGHT:
        return (shift || caretAtEdge(false)) && moveFocus(0, +1, shift);
    case VK_PRIOR:
        pageRows(SB_PAGEUP, shift);
        return true;
    case VK_NEXT:
        pageRows(SB_PAGEDOWN, shift);
        return true;
    default:
        return false;
    }
}

// Left and Right move the caret inside a cell's text and leave the cell
// from its start or end, or when the whole text is selected.
bool CMatrixEditor::caretAtEdge(bool left) const {
    const CWnd* focused = GetFocus();
    if (!focused || !focusedCell())
        return false;
    int start = 0, end = 0;
    focused->GetSel(start, end);
    const int length = focused->GetWindowTextLength();
    // moveFocus selects the whole text of the cell it reaches, so this lets repeated arrow keys
    // run from cell to cell. An empty text passes here too, as both ends and the length are 0.
    if (start == 0 && end == length)
        return true;
    // Part of the text selected is not an edge, so the key is left to the cell.
    return start == end && start == (left ? 0 : length);
}

bool CMatrixEditor::moveFocus(std::int32_t di, std::int32_t dj, bool extend) {
    // A focused cell lies inside the matrix, so there is at least one row and one column, and the
    // clamps below have valid limits.
    const auto from = focusedCell();
    if (!from)
        return false;
    // With Shift the move starts from the block's moving end, which may not be the focused cell,
    // as after Ctrl+A.
    const Cell start = extend ? corner : *from;
    const Cell to{std::clamp(start.i + di, 0, shownMatrix->rows() - 1),
                  std::clamp(start.j + dj, 0, shownMatrix->cols() - 1)};
    anchor = extend ? anchor : to;
    corner = to;
    scrollIntoView(to);
    // The control is worked out from the window position, so the scrolling has to come first: in a
    // ten-row grid at row 0, going down to row 10 makes firstRow 1 and the target the last grid
    // row.
    CWnd* target = GetDlgItem(cellId(to.i - firstRow, to.j - firstCol));
    if (target) {
        target->SetFocus();
        // Selecting the whole text lets the next key typed replace the value.
        target->SetSel(0, -1);
    }
    // At an edge or after a scroll the target can be the control that already had the focus; no
    // focus event then redraws the tint.
    showSelection();
    return true;
}

// Page Up and Page Down page as the scroll bar does; the focused cell then
// shows another row, which becomes the selection (or its end, with Shift).
void CMatrixEditor::pageRows(int code, bool extend) {
    // The position counts only for SB_THUMBPOSITION, so 0 has no effect on the page codes.
    OnVScroll(code, 0, GetDlgItem(verticalBarId));
    if (const auto cell = focusedCell())
        select(extend ? anchor : *cell, *cell);
}

bool CMatrixEditor::OnMouseWheel(unsigned flags, int delta, int horizontalDelta) {
    if (flags & MK_SHIFT) {
        // Shift turns the ordinary wheel sideways; the horizontal movement is used only when there
        // is no vertical one.
        wheelCols += delta != 0 ? delta : horizontalDelta;
    } else {
        wheelRows += delta;
        wheelCols += horizontalDelta;
    }
    // Fine wheels send parts of a WHEEL_DELTA, which is 120, so the remainder is kept: three turns
    // of 50 add up to 150, which moves one row and leaves 30. The division rounds toward zero, so
    // -150 moves -1 and leaves -30.
    const int rows = wheelRows / WHEEL_DELTA;
    const int cols = wheelCols / WHEEL_DELTA;
    wheelRows -= rows * WHEEL_DELTA;
    wheelCols -= cols * WHEEL_DELTA;
    // A turn away from the user shows the rows above.
    if ((rows != 0 || cols != 0) && placeWindow(firstRow - rows, firstCol - cols))
        refreshGrid();
    return true;
}

// Moves the window position with the scroll bars' bounds; true if it moved.
bool CMatrixEditor::placeWindow(std::int32_t row, std::int32_t col) {
    // Moves the position and both bars but draws nothing; the caller redraws when the result is
    // true, and a wheel turned against the edge costs no redraw.
    row = clampedPosition(row, shownMatrix->rows() - gridRows);
    col = clampedPosition(col, shownMatrix->cols() - gridCols);
    if (row == firstRow && col == firstCol)
        return false;
    firstRow = row;
    firstCol = col;
    if (CWnd* bar = GetDlgItem(verticalBarId))
        bar->SetScrollPos(firstRow, true);
    if (CWnd* bar = GetDlgItem(horizontalBarId))
        bar->SetScrollPos(firstCol, true);
    return true;
}

void CMatrixEditor::scrollIntoView(Cell cell) {
    // Moves the window as little as possible. With ten rows shown from row 2, a cell in row 14
    // gives 14 - 10 + 1 = 5, so rows 5 to 14 are shown; a cell already in view moves nothing.
    std::int32_t row = firstRow;
    std::int32_t col = firstCol;
    if (cell.i < row)
        row = cell.i;
    else if (cell.i >= row + gridRows)
        row = cell.i - gridRows + 1;
    if (cell.j < col)
        col = cell.j;
    else if (cell.j >= col + gridCols)
        col = cell.j - gridCols + 1;
    if (placeWindow(row, col))
        refreshGrid();
}

// ---- clipboard and undo ---------------------------------------------------

void CMatrixEditor::copySelection() {
    const matrix& m = *shownMatrix;
    const CellRange range = selection();
    // When there is no valid block the clipboard keeps what it had.
    if (!fitsIn(m, range)) {
        MessageBeep(0);
        return;
    }
    // Labels are asked for only when the whole layer is copied and the matrix has some; a smaller
    // block goes out as bare values.
    const bool whole = range == CellRange{0, 0, m.rows(), m.cols()};
    ownClipboardText() = cellBlockText(m, shownLayer, range, rowLabels, colLabels,
                                       whole && (rowLabels || colLabels));
    SetClipboardText(ownClipboardText());
}

// To be called before anything is written, because the message says that nothing was changed.
void CMatrixEditor::refusePaste(const std::string& reason) {
    MessageBox(this, reason + " Niente è stato cambiato.", pasteCaption,
               MB_OK | MB_ICONEXCLAMATION);
}

void CMatrixEditor::paste() {
    if (readOnly) {
        MessageBeep(0);
        return;
    }
    matrix& m = *shownMatrix;
    const CellRange chosen = selection();
    if (!fitsIn(m, chosen)) {
        MessageBeep(0);
        return;
    }
    const std::string text = GetClipboardText();
    // A "1.500" copied from an editor means one and a half, even where the user's settings make
    // '.' the thousands mark; with 0 no separator is passed for such text.
    const char thousands = text == ownClipboardText() ? 0 : UserThousandsSeparator();
    const auto read =
        readPastedBlock(text, PasteTarget{m.rows(), m.cols(), rowLabels, colLabels}, thousands);
    if (!read) {
        refusePaste(read.message());
        return;
    }
    const PastedBlock& block = *read;
    // Indexes are present when the text's labels were matched to the matrix's; the selection then
    // plays no part in where the values go.
    if (!block.rowIndex.empty()) {
        pasteByLabels(block);
        return;
    }
    // One value fills the selected block, as in a spreadsheet.
    const bool fill = block.values.size() == 1 && chosen.size() > 1;
    // A text for the whole matrix starts at the first element wherever the selection is. Other
    // blocks start at the selection's top left and keep their own size: a 2 by 3 text on a 5 by 5
    // selection changes 2 by 3 elements.
    const CellRange target = block.wholeMatrix ? CellRange{0, 0, m.rows(), m.cols()}
                             : fill            ? chosen
                                    : CellRange{chosen.top, chosen.left, block.rows, block.cols};
    // A block that would pass the edge is refused whole, not cut: three rows pasted from the
    // fourth of five rows find only two. The message gives both counts.
    if (!fitsIn(m, target)) {
        refusePaste("Il testo incollato ha " + count(block.rows, "riga", "righe") + " e " +
                    count(block.cols, "colonna", "colonne") + " di valori, ma dalla " +
                    named("riga", chosen.top, rowLabels) + " e dalla " +
                    named("colonna", chosen.left, colLabels) + " la matrice ne ha " +
                    std::to_string(m.rows() - chosen.top) + " e " +
                    std::to_string(m.cols() - chosen.left) + ".");
        return;
    }
    if (!mayChangeForGood(static_cast<std::size_t>(target.size()), {}))
        return;
    history.beforeBlock(m, shownLayer, target);
    if (fill)
        fillBlock(m, shownLayer, target, block.values.front());
    else
        setBlock(m, shownLayer, target, block.values);
    // The pasted block becomes the selection; the corner is its last cell, hence the -1.
    anchor = {target.top, target.left};
    corner = {target.top + target.rows - 1, target.left + target.cols - 1};
    refreshGrid();
}

// Each value goes to the row and column its labels name; the block that
// holds them all is what undo puts back, and is selected.
void CMatrixEditor::pasteByLabels(const PastedBlock& block) {
    matrix& m = *shownMatrix;
    // Both index lists must hold at least one entry, because the ends found are dereferenced in
    // the next statement.
    const auto [top, bottom] = std::minmax_element(block.rowIndex.begin(), block.rowIndex.end());
    const auto [left, right] = std::minmax_element(block.colIndex.begin(), block.colIndex.end());
    // Rows {5, 2} and columns {1, 3} give top 2, left 1, 4 rows and 3 columns: 12 elements are
    // recorded although 4 are written.
    const CellRange covered{*top, *left, *bottom - *top + 1, *right - *left + 1};
    if (!mayChangeForGood(static_cast<std::size_t>(covered.size()), {}))
        return;
    history.beforeBlock(m, shownLayer, covered);
    // The values lie row by row in the order of the text, not of the matrix, so one running
    // counter matches them; there must be one for each pair of row and column index.
    std::size_t n = 0;
    for (const std::int32_t i : block.rowIndex)
        for (const std::int32_t j : block.colIndex)
            m.element(i, j, shownLayer) = block.values[n++];
    anchor = {covered.top, covered.left};
    corner = {covered.top + covered.rows - 1, covered.left + covered.cols - 1};
    scrollIntoView(anchor);
    // Needed even after scrollIntoView, which redraws only if the window moved.
    refreshGrid();
}

void CMatrixEditor::undo() {
    const auto undone = history.undo(*shownMatrix);
    if (!undone) {
        // Tells a history that had to let changes go, which deserves an explanation, from one with
        // simply nothing to undo.
        if (history.forgotSome())
            MessageBox(this,
                       "Le modifiche precedenti non si possono annullare: erano troppo grandi "
                       "per essere ricordate.",
                       "Annulla", MB_OK | MB_ICONEXCLAMATION);
        else
            MessageBeep(0);
        return;
    }
    // A change of one layer is shown where it was made, and selected.
    if (undone->layer >= 0) {
        // A step with a negative layer skips this, leaving the layer, the window and the selection
        // as they are; the grid is redrawn in either case.
        const CellRange& r = undone->range;
        shownLayer = undone->layer;
        anchor = {r.top, r.left};
        corner = {r.top + r.rows - 1, r.left + r.cols - 1};
        scrollIntoView(anchor);
    }
    refreshGrid();
}

// Returns when the dialog is closed, so the matrix and labels need to live only as long as the
// call. The dialog's result is not used, because the changes are already in the matrix.
void openMatrixEditor(CWnd* parent, matrix* m, const LabelArray* rows, const LabelArray* cols,
                      const LabelArray* layers, const std::string& title, EditorView view) {
    const auto editor = std::make_unique<CMatrixEditor>(parent, m, rows, cols, layers, title, view);
    editor->DoModal();
}

} // namespace ombrive
