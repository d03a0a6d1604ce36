#include "app/CDiagnosticsWindow.h"

#include "app/DiagnosticsMap.h"
#include "app/DiagnosticsView.h"
#include "base/InternalError.h"
#include "io/FileNames.h"
#include "io/FitReportFiles.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "session/MapSteps.h"

#include <chrono>

namespace ombrive {

namespace {

constexpr const char* windowTitle = "Diagnostica - Ombrive'";
constexpr const char* placementKey = "finestre/diagnostica";

// The file name proposed for a chart: its tab's name, plainly.
std::string chartFileName(const std::string& tab) {
    std::string name;
    // The unsigned char matters: std::isalnum() is undefined for negative values, which bytes of
    // accented letters could give. "Addetti (E)" becomes "addettie"; a tab without letters or
    // digits falls back to "grafico".
    for (unsigned char ch : tab)
        if (std::isalnum(ch))
            name += static_cast<char>(std::tolower(ch));
    return name.empty() ? "grafico" : name;
}

} // namespace

CDiagnosticsWindow::CDiagnosticsWindow(CWnd* parent, ModelState& model,
                                       const std::vector<PressRecord>& presses,
                                       std::function<bool()> isBusy,
                                       std::filesystem::path studyFolder)
    : owner(parent), state(model), history(presses), busy(std::move(isBusy)),
      folder(std::move(studyFolder)) {
    Create(windowTitle, owner);
    mapPage = DiagnosticsMap::create(*this, state, folder, [this] { waitForState(); });
    // Where it was last, or beside the main window; on the screen either way.
    if (!RestoreWindowPlacement(*this, placementKey) && owner)
        PlaceBeside(*this, *owner);
}

void CDiagnosticsWindow::keepPlacement() const {
    if (IsWindowVisible())
        SaveWindowPlacement(*this, placementKey);
}

// The worker works on the state: it ends before the window goes.
CDiagnosticsWindow::~CDiagnosticsWindow() {
    if (computing.valid())
        computing.wait();
}

void CDiagnosticsWindow::refresh() {
    if (busy && busy())
        return;
    ++wanted;
    // The one under way goes on (it cannot be stopped halfway), but what it
    // finds is dropped and this one starts when it ends.
    if (!computing.valid())
        startComputing();
}

// The figures and the view from them on a worker thread; the presses are
// copied here, on the window's thread. Nothing else touches the state until
// the result is taken (waitForState).
void CDiagnosticsWindow::startComputing() {
    const unsigned run = ++runs;
    setWorkingText("Calcolo delle cifre in corso…");
    computing =
        std::async(std::launch::async, [this, generation = wanted, presses = history]() mutable {
            Computed result;
            result.generation = generation;
            try {
                result.figures = computeFitDiagnostics(state, {}, std::move(presses));
                result.view = diagnosticsView(result.figures, state);
            } catch (...) {
                result.error = std::current_exception();
            }
            return result;
        });
    awaitComputed(run);
}

// The window's thread looks for the result between turns of its event loop;
// nothing crosses from the worker but the future.
void CDiagnosticsWindow::awaitComputed(unsigned run) {
    constexpr int lookEveryMs = 10;
    runLater(lookEveryMs, [this, run] {
        if (run != runs || !computing.valid())
            return;
        if (computing.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            takeComputed(run);
        else
            awaitComputed(run);
    });
}

// On the window's thread, once the worker has ended (or waiting for it).
void CDiagnosticsWindow::takeComputed(unsigned run) {
    if (run != runs || !computing.valid())
        return; // taken already
    Computed result = computing.get();
    setWorkingText({});
    if (result.error) {
        MessageBox(this, outOfMemoryMessage(), "Errore", MB_OK | MB_ICONSTOP);
        return;
    }
    if (result.generation != wanted) {
        startComputing(); // superseded: the state has the last word
        return;
    }
    shown = std::move(result.figures);
    setView(result.view);
    if (mapPage)
        mapPage->redraw();
}

void CDiagnosticsWindow::waitForState() {
    while (computing.valid())
        takeComputed(runs);
}

void CDiagnosticsWindow::finishRefresh() {
    waitForState();
    finishPainting();
}

const FitDiagnostics& CDiagnosticsWindow::figures() {
    waitForState();
    return shown;
}

const ReportView& CDiagnosticsWindow::view() {
    waitForState();
    return CReportWindow::view();
}

void CDiagnosticsWindow::OnCommand(int id) {
    if (busy && busy())
        return;
    if (id != idRefresh)
        waitForState();
    switch (id) {
    case idRefresh:
        refresh();
        return;
    case idExport:
        exportReport();
        return;
    case idSaveChart:
        saveShownChart();
        return;
    case idClose:
        keepPlacement();
        CReportWindow::OnCommand(id);
        return;
    default:
        CReportWindow::OnCommand(id);
    }
}

void CDiagnosticsWindow::exportReport() {
    FileDialogRequest request;
    request.owner = this;
    request.filters = {{"Pagina HTML", "*.html;*.htm"}};
    request.fileName = "rapporto.html";
    request.flags = fileDialogFlags::pathMustExist | fileDialogFlags::overwritePrompt;
    request.completeName = [](const std::string& path) {
        return withDefaultExtension(path, ".html");
    };
    const FileDialogResult chosen = GetSaveFileName(request);
    if (!chosen.chosen)
        return;
    // The page holds what the window shows, computed now.
    refresh();
    waitForState();
    ReportSource source{state.stateFileName, {}, {}};
    if (auto maps = MapSteps(state, folder).reportMaps(shown, {}))
        source.mapSection = std::move(*maps);
    const IoResult written = saveFitReportHtml(shown, source, chosen.path);
    if (!written)
        MessageBox(this, written.message(), "Errore", MB_OK | MB_ICONSTOP);
}

void CDiagnosticsWindow::saveShownChart() {
    const int chart = currentChart();
    const bool onMap = mapPage && currentTab() == pageTab();
    if (chart < 0 && !onMap)
        return;
    FileDialogRequest request;
    request.owner = this;
    request.filters = {{"Immagine PNG", "*.png"}, {"Immagine SVG", "*.svg"}};
    request.fileName =
        onMap ? "mappa" : chartFileName(view().charts[static_cast<std::size_t>(chart)].tab);
    request.flags = fileDialogFlags::pathMustExist | fileDialogFlags::overwritePrompt;
    const FileDialogResult chosen = GetSaveFileName(request);
    if (!chosen.chosen)
        return;
    const std::string path =
        withDefaultExtension(chosen.path, chosen.filterIndex == 2 ? ".svg" : ".png");
    if (onMap) {
        if (const IoResult saved = mapPage->save(path); !saved)
            MessageBox(this, saved.message(), "Errore", MB_OK | MB_ICONSTOP);
        return;
    }
    if (!saveChart(chart, path))
        MessageBox(this, "Impossibile scrivere il file " + path + ".", "Errore",
                   MB_OK | MB_ICONSTOP);
}

} // namespace ombrive
