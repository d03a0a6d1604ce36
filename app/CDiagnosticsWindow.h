#pragma once

#include "model/FitDiagnostics.h"
#include "platform/CReportWindow.h"
#include "platform/ReportView.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <future>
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

    // Computes the figures again on a worker thread and shows them once
    // they are ready, drawing them slice by slice; the window answers
    // meanwhile. A refresh asked for while one is under way supersedes it:
    // only the last one is shown.
    void refresh();
    // Whether figures are being computed.
    bool refreshing() const { return computing.valid(); }
    // Waits for the figures under way: the state is the caller's again.
    // Whatever would touch the state calls it first.
    void waitForState();
    // Waits for the figures under way and draws the whole view now.
    void finishRefresh();
    // The figures shown, and the view of them, once those under way are
    // ready.
    const FitDiagnostics& figures();
    const ReportView& view();
    // The page "Mappa", when the study folder has a zone geometry; else null.
    DiagnosticsMap* map() { return mapPage.get(); }

    // Keeps where the window is, for the next time it opens (when it shows).
    void keepPlacement() const;

  protected:
    void OnCommand(int id) override;

  private:
    struct Computed {
        unsigned generation = 0;
        FitDiagnostics figures;
        ReportView view;
        std::exception_ptr error;
    };
    void startComputing();
    void awaitComputed(unsigned run);
    void takeComputed(unsigned run);
    void exportReport();
    void saveShownChart();

    CWnd* owner;
    ModelState& state;
    const std::vector<PressRecord>& history;
    std::function<bool()> busy;
    std::filesystem::path folder; // where the zone geometry is looked for
    FitDiagnostics shown;
    std::unique_ptr<DiagnosticsMap> mapPage;
    std::future<Computed> computing;
    unsigned wanted = 0; // the last refresh asked for
    unsigned runs = 0;   // the computation under way
};

} // namespace ombrive
