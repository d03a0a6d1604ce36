#pragma once

#include "model/FitDiagnostics.h"
#include "platform/CReportWindow.h"

#include <functional>
#include <vector>

namespace ombrive {

// The window "Diagnostica - Ombrive'": the fit figures of the report the
// batch tool writes, computed by the same core code from the current state
// and the presses since start-up. "Aggiorna" computes them again, "Esporta…"
// writes the report's HTML page, "Salva grafico…" the chart shown as PNG or
// SVG. Computing never changes what a state file holds.
class CDiagnosticsWindow : public CReportWindow {
  public:
    // busy: true while the state must not be touched (a run is going on).
    CDiagnosticsWindow(CWnd* owner, ModelState& state, const std::vector<PressRecord>& history,
                       std::function<bool()> busy);

    // Computes the figures again and shows them.
    void refresh();
    const FitDiagnostics& figures() const { return shown; }

    // Keeps where the window is, for the next time it opens (when it shows).
    void keepPlacement() const;

  protected:
    void OnCommand(int id) override;

  private:
    void exportReport();
    void saveShownChart();

    CWnd* owner;
    ModelState& state;
    const std::vector<PressRecord>& history;
    std::function<bool()> busy;
    FitDiagnostics shown;
};

} // namespace ombrive
