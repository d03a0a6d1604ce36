#include "app/CMainDialog.h"

#include "app/CDiagnosticsWindow.h"
#include "app/MatrixEditorLink.h"
#include "app/RunCommands.h"
#include "editor/EditorSettings.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "model/BetaBox.h"
#include "model/MatrixCatalogue.h"
#include "model/ModelOperations.h"
#include "platform/CWinApp.h"
#include "platform/Cursor.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "resources/MainMenuIds.h"
#include "session/StudySession.h"

#include <array>

namespace ombrive {

namespace {

constexpr const char* caption = "Ombrive'";
constexpr std::size_t betaTextLimit = 99;

struct CommandEntry {
    int id;
    void (CMainDialog::*handler)();
};

// The editor on C shows six decimals; whatever happens inside, the flag
// is down again afterwards.
class PrecisionFor {
  public:
    explicit PrecisionFor(const NamedMatrix& shown) : raised(shown.highPrecision) {
        if (raised)
            highPrecision = true;
    }
    ~PrecisionFor() {
        if (raised)
            highPrecision = false;
    }
    PrecisionFor(const PrecisionFor&) = delete;
    PrecisionFor& operator=(const PrecisionFor&) = delete;

  private:
    bool raised;
};

// Up while a run works on the state, down again however it ends (a run
// that runs out of memory ends with the toolkit's message).
class RunningFlag {
  public:
    explicit RunningFlag(bool& flag) : raised(flag) { raised = true; }
    ~RunningFlag() { raised = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

  private:
    bool& raised;
};

} // namespace

CMainDialog::CMainDialog(const std::filesystem::path& studyArea)
    : CMainDialog(readStudyArea(studyArea)) {
    folder = studyArea;
}

CMainDialog::CMainDialog(StudyArea area) : state(std::move(area)) {
    highPrecision = false;
    Create("MAIN", nullptr);
}

// The window "Diagnostica" goes first: it refers to the state.
CMainDialog::~CMainDialog() {
    diagnostics.reset();
}

bool CMainDialog::OnInitDialog() {
    CBitmapDialog::OnInitDialog();
    SetMenu("MAIN");
    setMatrixToolTips();
    showBeta();
    return true;
}

void CMainDialog::setMatrixToolTips() {
    for (const MatrixEntry& entry : matrixCatalogue())
        if (CWnd* button = entry.buttonId != 0 ? GetDlgItem(entry.buttonId) : nullptr)
            button->SetToolTip(button->GetWindowText() + ": " + entry.contents);
}

void CMainDialog::showAbout() {
    const std::string text =
        std::string("Ombrive' ") + OMBRIVE_VERSION +
        "\n\nSimulazione e calibrazione di un modello zonale di localizzazione "
        "delle attività e dei residenti.\n\n"
        "Software libero, distribuito secondo la GNU General Public License, "
        "versione 3 o successiva (GPL-3.0-or-later).\n\n"
        "Interfaccia grafica: " +
        toolkitVersion() + ".";
    MessageBox(this, text, "Informazioni su Ombrive'", MB_OK | MB_ICONINFORMATION);
}

bool CMainDialog::OnCommand(int id, int code) {
    // While a run works on the state, nothing here may touch it, not even
    // the Beta box's read-back on a focus change.
    if (running)
        return true;
    static constexpr std::array<CommandEntry, 13> commands = {{
        {idQuit, &CMainDialog::quit},
        {idBeta, &CMainDialog::readBetaBox},
        {idLoad, &CMainDialog::loadState},
        {idSave, &CMainDialog::saveState},
        {idSimulate, &CMainDialog::runSimulation},
        {idCalibrateBeta, &CMainDialog::runBetaCalibration},
        {idCalibrateW, &CMainDialog::runWCalibration},
        {mainMenu::idSimulateUntil, &CMainDialog::simulateUntil},
        {mainMenu::idCalibrateBetaUntil, &CMainDialog::calibrateBetaUntil},
        {mainMenu::idCalibrateWUntil, &CMainDialog::calibrateWUntil},
        {mainMenu::idFitBeta, &CMainDialog::fitBetaCommand},
        {mainMenu::idDiagnostics, &CMainDialog::showDiagnostics},
        {mainMenu::idAbout, &CMainDialog::showAbout},
    }};
    for (const CommandEntry& entry : commands)
        if (entry.id == id) {
            (this->*entry.handler)();
            return true;
        }
    if (openMatrixButton(id))
        return true;
    // Enter and Escape would end the dialog and leave the program running
    // without a window: here they do nothing.
    if (id == IDOK || id == IDCANCEL)
        return true;
    return CBitmapDialog::OnCommand(id, code);
}

void CMainDialog::OnClose() {
    if (!running)
        quit();
}

void CMainDialog::quit() {
    EndDialog(1);
    PostQuitMessage(0);
}

void CMainDialog::readBetaBox() {
    readBackBeta(state, GetDlgItemText(idBeta, betaTextLimit));
}

void CMainDialog::showBeta() {
    SetDlgItemText(idBeta, betaBoxText(state.beta));
}

namespace {

FileDialogRequest stateFileRequest(CWnd* owner, const std::string& fileName, unsigned flags) {
    FileDialogRequest request;
    request.owner = owner;
    request.filters = {{"File ombrive'", std::string("*") + stateFileExtension}};
    request.filterIndex = 1;
    request.fileName = fileName;
    request.flags = flags;
    request.completeName = [](const std::string& path) {
        return withDefaultExtension(path, stateFileExtension);
    };
    return request;
}

} // namespace

void CMainDialog::loadState() {
    const FileDialogResult chosen = GetOpenFileName(
        stateFileRequest(this, state.stateFileName,
                         fileDialogFlags::pathMustExist | fileDialogFlags::fileMustExist));
    if (!chosen.chosen)
        return;
    const IoResult loaded = StudySession(state, history).load(chosen.path);
    if (!loaded) {
        MessageBox(this, loaded.message(), captionOf(loaded.error()), MB_OK | MB_ICONSTOP);
        return;
    }
    showBeta();
    SetWindowText(std::string(caption) + " - " + state.stateFileName);
}

void CMainDialog::saveState() {
    // A new file in an existing folder is fine; replacing one asks first.
    const FileDialogResult chosen = GetSaveFileName(
        stateFileRequest(this, state.stateFileName,
                         fileDialogFlags::pathMustExist | fileDialogFlags::overwritePrompt));
    if (!chosen.chosen)
        return;
    const IoResult saved = StudySession(state, history).save(chosen.path);
    if (!saved) {
        MessageBox(this, saved.message(), captionOf(saved.error()), MB_OK | MB_ICONSTOP);
        return;
    }
    SetWindowText(std::string(caption) + " - " + state.stateFileName);
}

void CMainDialog::runSimulation() {
    CWaitCursor wait;
    history.push_back(pressSimulate(state));
}

void CMainDialog::runBetaCalibration() {
    PressRecord press;
    {
        CWaitCursor wait;
        press = pressCalibrateBeta(state);
    }
    history.push_back(press);
    showBetaTexts(press.betaText, press.cTotText, press.cTotCalText);
}

void CMainDialog::runWCalibration() {
    CWaitCursor wait;
    history.push_back(pressCalibrateW(state));
}

void CMainDialog::showBetaTexts(const std::string& beta, const std::string& cTot,
                                const std::string& cTotCal) {
    SetDlgItemText(idBeta, beta);
    SetDlgItemText(idCTot, cTot);
    SetDlgItemText(idCTotCal, cTotCal);
}

void CMainDialog::simulateUntil() {
    runUntilCommand(PressKind::simulate);
}

void CMainDialog::calibrateBetaUntil() {
    runUntilCommand(PressKind::calibrateBeta);
}

void CMainDialog::calibrateWUntil() {
    runUntilCommand(PressKind::calibrateW);
}

void CMainDialog::runUntilCommand(PressKind kind) {
    const UntilCommand& command = untilCommand(kind);
    auto remembered = untilLimits.try_emplace(
        kind, CUntilDialog::Limits{command.tolerance, RunLimits{}.maxPresses});
    UntilResult result;
    {
        const RunningFlag run(running);
        result = runUntil(this, state, kind, remembered.first->second, history);
    }
    if (!result.ran)
        return;
    if (kind == PressKind::calibrateBeta && result.last)
        showBetaTexts(result.last->betaText, result.last->cTotText, result.last->cTotCalText);
    const RunMessage message = untilMessage(result);
    MessageBox(this, message.text, command.title, message.style);
}

void CMainDialog::fitBetaCommand() {
    BetaFit fit;
    {
        const RunningFlag run(running);
        fit = runFitBeta(this, state, history);
    }
    // As after LOAD, the Beta box shows six decimals and beta is what it shows.
    if (fit.changedState())
        showBetaTexts(fit.betaText, fit.cTotText, fit.cTotCalText);
    const RunMessage message = fitMessage(fit);
    MessageBox(this, message.text, "Adatta beta", message.style);
}

bool CMainDialog::openMatrixButton(int id) {
    const MatrixEntry* entry = matrixEntryForButton(id);
    if (entry == nullptr)
        return false;
    const NamedMatrix shown = namedMatrix(state, *entry);
    const PrecisionFor precision(shown);
    openEditorFor(this, shown.values, shown.rows, shown.cols, shown.layers, shown.title);
    return true;
}

void CMainDialog::showDiagnostics() {
    if (!diagnostics)
        diagnostics = std::make_unique<CDiagnosticsWindow>(
            this, state, history, [this] { return running; }, folder);
    diagnostics->refresh();
    diagnostics->showAndRaise();
}

} // namespace ombrive
