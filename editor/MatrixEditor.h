#pragma once

#include "session/MatrixTransfer.h"

#include "model/EditHistory.h"
#include "platform/CDialog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrive {

class matrix;
class LabelArray;
struct PastedBlock;

// The modal grid editor on one matrix: a window of 9 rows x 5 columns of one
// layer as edit cells, with row, column and layer labels, paging over rows
// and columns, layer stepping, transpose, fill with the first element, text
// and CSV export and import, and row and column totals in a nested editor.
//
// The editor works on the matrix in place: every change of a cell goes into
// the matrix at once and stays however the editor is closed. It owns neither
// the matrix nor the labels; both must outlive it. A label array may be null
// or shorter than its axis: the missing labels are empty.
//
// For work with spreadsheets a block of cells of the shown layer is selected
// (mouse drag or Shift+click, Shift+arrows, Ctrl+A for the whole matrix);
// Ctrl+C copies it as tab-separated text, Ctrl+V pastes such text at the
// block's first cell (one value fills the whole block), and Ctrl+Z undoes
// the editor's changes one by one, newest first, since it opened. The wheel
// scrolls one row (Shift: one column) a notch; the arrow keys move between
// cells and scroll at the edges; Page Up and Page Down page as the scroll bar
// does; Enter moves to the cell below.
//
// A cell takes what is typed when it is one number, with ',' or '.' for the
// decimals; any other text leaves the element as it was and, when the cell
// is left, is refused with a message and replaced by the value. A value too
// wide for its cell shows in exponent form. A file dropped on the editor is
// loaded as "Carica" loads it. Changes that cannot be undone ask first.

// How an editor opens: on which layer, and whether it may change the matrix
// (a view of sums computed from another is shown, never edited).
struct EditorView {
    std::int32_t layer = 0;
    bool readOnly = false;
    // How many values the editor keeps for undo (EditHistory).
    std::size_t undoBudget = EditHistory::defaultBudget;
};

class CMatrixEditor : public CDialog {
  public:
    CMatrixEditor(CWnd* parent, matrix* m, const LabelArray* rowLabels, const LabelArray* colLabels,
                  const LabelArray* layerLabels, std::string title, EditorView view = {});
    ~CMatrixEditor() override;

    // Rewrites every cell and label from the matrix and the window position.
    void refreshGrid();

    // Writes a control's text without taking the change as the user's.
    void setCellText(int id, const std::string& text);

    // The window position: the layer shown, the matrix row in the top grid
    // row and the matrix column in the left grid column.
    std::int32_t layerShown() const { return shownLayer; }
    std::int32_t topRow() const { return firstRow; }
    std::int32_t leftColumn() const { return firstCol; }

    // The selected block of the shown layer (empty for a matrix without
    // elements).
    CellRange selection() const;

    // The grid's size and the control ids of the template.
    static constexpr int gridRows = 9;
    static constexpr int gridCols = 5;
    static constexpr int cellId(int r, int c) { return 100 * (r + 1) + c; }
    static constexpr int rowLabelId(int r) { return 10000 + r; }
    static constexpr int colLabelId(int c) { return 20000 + c; }
    static constexpr int layerLabelId = 30000;
    static constexpr int horizontalBarId = 10011;
    static constexpr int verticalBarId = 10012;
    static constexpr int previousLayerId = 10009;
    static constexpr int nextLayerId = 10010;
    static constexpr int saveId = 111;
    static constexpr int loadId = 121;
    static constexpr int transposeId = 1002;
    static constexpr int rowTotalsId = 1004;
    static constexpr int columnTotalsId = 1005;
    static constexpr int fillId = 1006;

  protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnHScroll(int code, int pos, CWnd* scrollBar) override;
    void OnVScroll(int code, int pos, CWnd* scrollBar) override;
    bool OnKeyDown(int key, unsigned flags) override;
    bool OnMouseWheel(unsigned flags, int delta, int horizontalDelta) override;
    void OnDropFiles(const std::vector<std::string>& paths) override;
    void OnLButtonDown(unsigned flags, CWnd* control) override;
    void OnMouseMove(unsigned flags, CWnd* control) override;
    void OnLButtonUp(unsigned flags, CWnd* control) override;

  private:
    // A matrix row and column of the shown layer.
    struct Cell {
        std::int32_t i = 0, j = 0;
    };

    bool inside(std::int32_t i, std::int32_t j) const;
    void enableControl(int id, bool enable);
    void setUpScrollBar(int id, std::int32_t count, int shown);
    void cellChanged(int id);
    void cellLeft(int id);
    std::string shownValue(int id, float value);
    bool mayChangeForGood(std::size_t values, const std::string& what);
    void setToolTips();
    bool buttonCommand(int id);
    void transpose();
    void fillWithFirstElement();
    void stepLayer(int step);
    void saveTextFile();
    bool loadTextFile(); // true when the matrix may have changed
    bool loadFile(const std::string& chosenPath, int filterIndex);
    // The matrix with its names, and what "Carica" and "Salva" work on: the
    // form chosen, the shown layer for CSV, every layer for OMX.
    NamedMatrix shown() const;
    MatrixTransfer transferOf(const std::string& path) const;
    void showRowTotals();
    void showColumnTotals();

    std::optional<Cell> cellShownBy(const CWnd* control) const;
    std::optional<Cell> focusedCell() const;
    void cellFocused(int id);
    void select(Cell from, Cell to);
    void showSelection();
    bool moveFocus(std::int32_t di, std::int32_t dj, bool extend);
    bool caretAtEdge(bool left) const;
    void pageRows(int code, bool extend);
    bool placeWindow(std::int32_t row, std::int32_t col);
    void scrollIntoView(Cell cell);
    void copySelection();
    void paste();
    void undo();
    void loadWithUndo();
    void refusePaste(const std::string& reason);
    void pasteByLabels(const PastedBlock& block);

    matrix* shownMatrix;
    std::int32_t shownLayer = 0;
    std::int32_t firstRow = 0;
    std::int32_t firstCol = 0;
    const LabelArray* rowLabels;
    const LabelArray* colLabels;
    const LabelArray* layerLabels;
    std::string title;
    bool quiet = false;
    bool readOnly = false;
    bool refusing = false;

    EditHistory history;
    // The element being typed into, and its value before the first key, to
    // put back when the typing ends in a text that is not a number.
    struct Typing {
        int id = 0;
        Cell cell;
        std::int32_t layer = 0;
        float before = 0.0f;
        bool stored = false;
    };
    std::optional<Typing> typing;
    Cell anchor; // where the selection started
    Cell corner; // where it ends, the cell the arrows move
    bool dragging = false;
    int wheelRows = 0; // wheel turns short of a notch
    int wheelCols = 0;
};

// Runs the editor modally on m over parent and returns when it is closed;
// whatever the user changed is already in m.
void openMatrixEditor(CWnd* parent, matrix* m, const LabelArray* rows, const LabelArray* cols,
                      const LabelArray* layers, const std::string& title, EditorView view = {});

} // namespace ombrive
