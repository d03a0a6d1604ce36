#pragma once

#include "app/CBitmapDialog.h"
#include "app/CUntilDialog.h"
#include "model/ModelRuns.h"
#include "model/ModelState.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ombrive {

class CDiagnosticsWindow;

// The program's main window, built from the template "MAIN": it owns the
// whole model state and dispatches its buttons on the control id alone.
// The Beta box (113) is read back into beta on every notification it
// sends, the program's own writes included.
class CMainDialog : public CBitmapDialog {
  public:
    // Control ids of the template "MAIN".
    enum : int {
        idQuit = 102,
        idBeta = 113,
        idLoad = 115,
        idSave = 116,
        idSimulate = 117,
        idCalibrateBeta = 143,
        idCalibrateW = 144,
        idCTot = 1000,
        idCTotCal = 1001,
    };

    // Reads the label files of studyArea (empty: the current directory),
    // builds the model state and creates the visible window. Throws
    // StudyAreaError (or std::bad_alloc) when the study area cannot be set up.
    explicit CMainDialog(const std::filesystem::path& studyArea = {});
    // The same on a study area already read (or built in memory).
    explicit CMainDialog(StudyArea area);
    ~CMainDialog() override;

    ModelState& model() { return state; }
    const ModelState& model() const { return state; }

    // Every press since start-up or the last LOAD (the buttons', the runs', the fit's
    // evaluations), oldest first.
    const std::vector<PressRecord>& pressHistory() const { return history; }

    // The window "Diagnostica", once it has been opened; else nullptr.
    CDiagnosticsWindow* diagnosticsWindow() const { return diagnostics.get(); }
    // The folder the label files were read from (empty: the current one),
    // where the zone geometry is looked for.
    const std::filesystem::path& studyFolder() const { return folder; }

    // True when the state has changed since start-up or the last LOAD or
    // SAVE; the title then starts with "*".
    bool isModified() const;

  protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    // The title bar's close ends the program the way Quit does.
    void OnClose() override;
    // A state file dropped on the window is loaded as LOAD loads it.
    void OnDropFiles(const std::vector<std::string>& paths) override;

  private:
    std::filesystem::path folder;
    void setMatrixToolTips();
    void setButtonToolTips();
    void showHelp();
    void loadStateFrom(const std::string& path);
    void rememberRecentFile(const std::string& path);
    void showRecentFiles();
    bool openRecentFile(int id);
    void showStatus();
    void showAbout();
    void quit();
    bool mayDiscardChanges();
    void betaBoxNotified(int code);
    void refuseBetaText(const std::string& text);
    void markSaved();
    void showTitle();
    void showBeta();
    void loadState();
    void saveState();
    void runSimulation();
    void runBetaCalibration();
    void runWCalibration();
    // Keeps a whole press in the history and says what it must (a press
    // stopped before a non-finite value, float totals that lost digits).
    void tellAboutPress(const PressRecord& press, const char* title);
    // Pairs of Gamma and C that no step reads, once for the same cells.
    void warnAboutCoefficients(const char* title);
    void simulateUntil();
    void calibrateBetaUntil();
    void calibrateWUntil();
    void runUntilCommand(PressKind kind);
    void fitBetaCommand();
    void showDiagnostics();
    void showBetaTexts(const std::string& beta, const std::string& cTot,
                       const std::string& cTotCal);
    bool openMatrixButton(int id);

    ModelState state;
    std::vector<PressRecord> history;
    // The limits last confirmed for each run, kept while the program runs.
    std::map<PressKind, CUntilDialog::Limits> untilLimits;
    std::string coefficientsWarned; // the unread coefficients last warned about
    // A run is going on the worker thread: the dialog takes no command.
    bool running = false;
    std::unique_ptr<CDiagnosticsWindow> diagnostics;
    // What the state file last loaded or saved holds of what can change
    // here besides the matrices: beta, bit for bit.
    float savedBeta = 0.0f;
    bool changedSinceSaved = false;
    bool refusingBeta = false;
    float betaBeforeTyping = 0.0f;
    // For the status bar: the study area's folder name, and the last step
    // that ran with how long it took, in seconds.
    std::string areaName;
    std::string lastStep;
    double lastStepSeconds = 0.0;
};

} // namespace ombrive
