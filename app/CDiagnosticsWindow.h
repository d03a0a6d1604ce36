#pragma once

#include "model/FitDiagnostics.h"
#include "platform/CReportWindow.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace ombrive {

class DiagnosticsMap;

// The window "Diagnostica - Ombrive'": the fit figures of the report the
// batch tool writes, computed by the same core code from the current state
// and the presses since start-up. "Aggiorna" computes them again, "Esporta…"
// writes the report's HTML page, "Salva grafico…" the chart shown as PNG or
// SVG. Computing never changes what a state file holds.
class CDiagnosticsWindow : public CReportWindow {
  public:
    // busy: true while the state must not be touched (a run is going on).
    CDiagnosticsWindow(CWnd* owner, ModelState& state, const std::vector<PressRecord>& history,
                       std::function<bool()> busy, std::filesystem::path studyFolder = {});
    ~CDiagnosticsWindow() override;

    // Computes the figures again and shows them.
    void refresh();
    const FitDiagnostics& figures() const { return shown; }
    // The page "Mappa", when the study folder has a zone geometry; else null.
    DiagnosticsMap* map() { return mapPage.get(); }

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
    std::filesystem::path folder; // where the zone geometry is looked for
    FitDiagnostics shown;
    std::unique_ptr<DiagnosticsMap> mapPage;
};

} // namespace ombrive
