#pragma once

#include "platform/CWnd.h"
#include "platform/ReportView.h"

#include <functional>
#include <memory>
#include <string>

namespace ombrive {

// A window of its own beside the main window (not modal): a first tab
// "Riepilogo" with the view's tables, one tab per chart, and the buttons
// "Aggiorna", "Esporta…", "Salva grafico…" and "Chiudi". The buttons call
// OnCommand with their ids; "Chiudi" and the title bar's close hide the
// window. Charts are drawn by the toolkit's chart library; resting the
// pointer on a point shows its label and values.
class CReportWindow : public CWnd {
  public:
    enum : int { idRefresh = 3001, idExport = 3002, idSaveChart = 3003, idClose = 3004 };

    CReportWindow();
    ~CReportWindow() override;

    // Creates the window, hidden, over owner; false if it exists already.
    bool Create(const std::string& title, CWnd* owner);

    // Shows the view, keeping the tab that was shown when it still exists.
    // The tabs and the charts' axes come at once; the tables and the points
    // come slice by slice as the event loop turns, so that a large view
    // never holds up the window. A new view drops what was left to draw of
    // the old one.
    void setView(const ReportView& view);
    const ReportView& view() const;
    // Whether some of the view is still to be drawn.
    bool painting() const;
    // Draws the rest of the view now.
    void finishPainting();
    // What the window is working on, beside its buttons; empty: nothing
    // (or, while it draws, that it does).
    void setWorkingText(const std::string& text);

    // The tab shown: 0 for "Riepilogo", 1 + n for chart n.
    int currentTab() const;
    void setCurrentTab(int tab);
    // The chart of the tab shown, or -1 on "Riepilogo" and on a page of
    // its own (the map).
    int currentChart() const;
    // The tab of the page added after the charts, or -1 when there is none.
    int pageTab() const;

    // Writes chart n, once wholly drawn, with its legend: SVG when the path ends in ".svg"
    // (any case), PNG otherwise, at the chart's size on screen times scale.
    // False if the file could not be written.
    bool saveChart(int chart, const std::string& path, double scale = 1.0) const;

    // The text of a cell of table t as the window shows it, once drawn.
    std::string cellText(int table, int row, int col) const;
    int tableRows(int table) const;

    // Shows the window over its owner, or raises it when it shows already.
    void showAndRaise();

    // Runs step after delayMs of event-loop time, on the window's thread
    // (call it from there); dropped if the window is gone by then.
    void runLater(int delayMs, std::function<void()> step);

  protected:
    virtual void OnCommand(int id);

  private:
    void dispatch(int id);

    struct Parts;
    std::unique_ptr<Parts> parts;
    friend struct ReportWindowAccess;
};

} // namespace ombrive
