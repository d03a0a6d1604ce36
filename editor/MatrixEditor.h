#pragma once

#include "CDialog.h"

#include <cstdint>
#include <string>

class matrix;
class LabelArray;

// The modal grid editor on one matrix: a window of 9 rows x 5 columns of one
// layer as edit cells, with row, column and layer labels, paging over rows
// and columns, layer stepping, transpose, fill with the first element, text
// and CSV export and import, and row and column totals in a nested editor.
//
// The editor works on the matrix in place: every change of a cell goes into
// the matrix at once and stays however the editor is closed. It owns neither
// the matrix nor the labels; both must outlive it. A label array may be null
// or shorter than its axis: the missing labels are empty.
class CMatrixEditor : public CDialog {
  public:
    CMatrixEditor(CWnd* parent, matrix* m, const LabelArray* rowLabels, const LabelArray* colLabels,
                  const LabelArray* layerLabels, std::string title);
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

  private:
    bool inside(std::int32_t i, std::int32_t j) const;
    void enableControl(int id, bool enable);
    void setUpScrollBar(int id, std::int32_t count, int shown);
    void cellChanged(int id);
    bool buttonCommand(int id);
    void transpose();
    void fillWithFirstElement();
    void stepLayer(int step);
    void saveTextFile();
    void loadTextFile();
    void showRowTotals();
    void showColumnTotals();

    matrix* shownMatrix;
    std::int32_t shownLayer = 0;
    std::int32_t firstRow = 0;
    std::int32_t firstCol = 0;
    const LabelArray* rowLabels;
    const LabelArray* colLabels;
    const LabelArray* layerLabels;
    std::string title;
    bool quiet = false;
};

// Runs the editor modally on m over parent and returns when it is closed;
// whatever the user changed is already in m.
void openMatrixEditor(CWnd* parent, matrix* m, const LabelArray* rows, const LabelArray* cols,
                      const LabelArray* layers, const std::string& title);
