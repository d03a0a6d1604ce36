/*
 * Runs the main window around one model state: OnCommand receives an id, picks the handler that
 * reads or changes the state, and then has the title and status bar redrawn. Two guards keep the
 * state to one user at a time: the running flag turns commands, drops and closing away during a
 * repeated run or a beta fit, and waitForState lets the diagnostics worker finish first. Unsaved
 * changes are known from a flag together with a comparison of beta with its saved value, and
 * mayDiscardChanges asks before a load or quitting would drop them. Single presses that did not
 * halt join a history the diagnostics window reads; a successful load empties it.
 */
#include "app/CMainDialog.h"

#include "app/CDiagnosticsWindow.h"
#include "app/MatrixEditorLink.h"
#include "app/RunCommands.h"
#include "base/NumberText.h"
#include "base/TypedNumber.h"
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
#include "platform/Settings.h"
#include "resources/MainMenuIds.h"
#include "session/RunTexts.h"
#include "session/StudySession.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace ombrive {

namespace {

constexpr const char* caption = "Ombrive'";
constexpr const char* recentFilesKey = "fileRecenti";
constexpr const char* placementKey = "finestre/principale";
constexpr std::size_t betaTextLimit = 99;

// One row of OnCommand's table. A row with a step name is also timed for the status bar and makes
// an open diagnostics window compute its figures again.
struct CommandEntry {
    int id;
    void (CMainDialog::*handler)();
    const char* step; // what the status bar calls it; none: not a step
};

// The extension is put in capitals before the comparison, so "prova.omb" is accepted as ".OMB";
// stateFileExtension must therefore stay in capitals and keep its dot.
bool isStateFileName(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    // The parameter is unsigned char because toupper is undefined for the negative values a plain
    // char can have in accented names.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return extension == stateFileExtension;
}

// Where the help pages are: installed beside the program, or in the source
// tree the program was built from.
std::filesystem::path helpPage() {
    std::error_code error;
    // With the error code a failed lookup does not throw; only the documentation folder fixed at
    // build time is then tried.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    std::vector<std::filesystem::path> places;
    // Going up twice drops the program's name and its folder: /usr/bin/ombrive leads to
    // /usr/share/doc/ombrive/desktop.md.
    if (!error)
        places.push_back(program.parent_path().parent_path() / "share/doc/ombrive/desktop.md");
    places.push_back(std::filesystem::path(OMBRIVE_DOCS_DIR) / "desktop.md");
    for (const std::filesystem::path& place : places)
        if (std::filesystem::is_regular_file(place, error))
            return place;
    // An empty path tells showHelp that no page was found.
    return {};
}

// The editor on C shows six decimals; whatever happens inside, the flag
// is down again afterwards.
class PrecisionFor {
  public:
    // raised remembers whether this object put the flag up, so that the destructor leaves it alone
    // for a matrix shown with ordinary precision.
    explicit PrecisionFor(const NamedMatrix& shown) : raised(shown.highPrecision) {
        if (raised)
            highPrecision = true;
    }
    ~PrecisionFor() {
        if (raised)
            highPrecision = false;
    }
    // A copy would lower the flag when it was destroyed, while the first object still needed it
    // up.
    PrecisionFor(const PrecisionFor&) = delete;
    PrecisionFor& operator=(const PrecisionFor&) = delete;

  private:
    bool raised;
};

// Up while a run works on the state, down again however it ends (a run
// that runs out of memory ends with the toolkit's message).
class RunningFlag {
  public:
    // Keeps a reference to the caller's flag, which must outlive this object. Its scope decides
    // when the window accepts commands again.
    explicit RunningFlag(bool& flag) : raised(flag) { raised = true; }
    ~RunningFlag() { raised = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

  private:
    bool& raised;
};

// A fingerprint of a matrix's elements, to tell whether an editor changed
// anything without keeping a copy of a matrix that may be large.
std::size_t fingerprint(const matrix& m) {
    // The floats are hashed as raw bytes in place, so data() must point to size() contiguous
    // elements. Any change of bits counts, even 0 becoming -0.
    const std::string_view bytes(reinterpret_cast<const char*>(m.data()), m.size() * sizeof(float));
    return std::hash<std::string_view>{}(bytes);
}

// The study area as the status bar names it: its folder's name.
std::string folderName(const std::filesystem::path& dir) {
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::absolute(dir.empty() ? std::filesystem::path(".") : dir, error)
            .lexically_normal();
    std::string name = folder.filename().string();
    // A normalised path that ended in "." or a slash has an empty last part: with no folder given,
    // "/studi/nord/." becomes "/studi/nord/" and the name is taken from its parent, "nord". The
    // root has no name at all and is shown whole.
    if (name.empty())
        name = folder.parent_path().filename().string();
    return name.empty() ? folder.string() : name;
}

// Compares the representation, not the value: a NaN equals itself here, where == would report beta
// as changed for ever.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// The delegated constructor has already made the window, with the area named after the current
// folder. The real folder and name are set here, and the status bar is drawn again to show them.
CMainDialog::CMainDialog(const std::filesystem::path& studyArea)
    : CMainDialog(readStudyArea(studyArea)) {
    folder = studyArea;
    areaName = folderName(studyArea);
    showStatus();
}

// The state is in place before Create because OnInitDialog fills the Beta box and the status bar
// from it.
CMainDialog::CMainDialog(StudyArea area) : state(std::move(area)), areaName(folderName({})) {
    highPrecision = false;
    Create("MAIN", nullptr);
}

// The window "Diagnostica" goes first: it refers to the state.
CMainDialog::~CMainDialog() {
    diagnostics.reset();
}

bool CMainDialog::OnInitDialog() {
    // The base class goes first: it strips the leading '$' from the button texts, which
    // setMatrixToolTips then puts in the tips.
    CBitmapDialog::OnInitDialog();
    SetMenu("MAIN");
    SetStatusBar();
    DragAcceptFiles();
    RestoreWindowPlacement(*this, placementKey);
    setMatrixToolTips();
    setButtonToolTips();
    showRecentFiles();
    showBeta();
    // Comes last so that the state just read counts as saved; it also draws the title and the
    // status bar.
    markSaved();
    return true;
}

void CMainDialog::setButtonToolTips() {
    const std::pair<int, const char*> tips[] = {
        {idQuit, "Chiude il programma; se lo stato è cambiato chiede prima se salvarlo."},
        {idBeta, "Il parametro beta della funzione di distanza: un numero, con la virgola o "
                 "il punto per i decimali (0,12 o 0.12)."},
        {idLoad, "Legge lo stato del modello da un file .OMB (anche trascinandolo qui)."},
        {idSave, "Scrive lo stato del modello in un file .OMB."},
        {idSimulate, "Un'iterazione del modello: sostituisce E e P con i valori simulati."},
        {idCalibrateBeta, "Un passo della calibrazione di beta sui flussi osservati Fij."},
        {idCalibrateW, "Un passo della calibrazione dei pesi W su attività e residenti osservati."},
        {idCTot, "Il costo totale osservato, scritto da Calib. Beta."},
        {idCTotCal, "Il costo totale del modello con beta, scritto da Calib. Beta."},
    };
    // A control missing from the dialog is passed over without a message.
    for (const auto& [id, tip] : tips)
        if (CWnd* control = GetDlgItem(id))
            control->SetToolTip(tip);
}

// One line: the study area and its counts, beta, the last step and how long
// it took, and the mark of unsaved changes.
void CMainDialog::showStatus() {
    const SectorLayout& l = state.layout;
    std::string text = areaName + ": " + std::to_string(l.nZones) + " zone, " +
                       std::to_string(l.nLoc) + " luoghi, " + std::to_string(l.nSect) +
                       " settori | beta " + betaBoxText(state.beta);
    // lastStep is empty until the first timed command or load, and until then this part is left
    // out.
    if (!lastStep.empty())
        text += " | " + lastStep + " " + formatFixed(lastStepSeconds, 2) + " s";
    if (isModified())
        text += " | non salvato";
    SetStatusText(text);
}

// Handlers raise the flag when they change the state, while beta is compared because the box
// rewrites it as the user types. If only beta differs, bringing back exactly the saved value takes
// the mark away again.
bool CMainDialog::isModified() const {
    return changedSinceSaved || !sameBits(state.beta, savedBeta);
}

// Both parts of isModified are reset before showTitle, which asks it whether to draw the marks.
void CMainDialog::markSaved() {
    savedBeta = state.beta;
    changedSinceSaved = false;
    showTitle();
}

// Redraws the status bar as well, so a caller that changed the state, beta or the last step needs
// only this call.
void CMainDialog::showTitle() {
    std::string title = caption;
    if (!state.stateFileName.empty())
        title += " - " + state.stateFileName;
    SetWindowText(isModified() ? "*" + title : title);
    showStatus();
}

void CMainDialog::setMatrixToolTips() {
    // A buttonId of 0 means that the matrix has no button in this dialog; it gets no tip.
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
    // Nor while "Diagnostica" computes its figures from it.
    if (diagnostics)
        diagnostics->waitForState();
    // The Beta box is handled apart from the table because it notifies for focus and typing too;
    // betaBoxNotified updates the title itself.
    if (id == idBeta) {
        betaBoxNotified(code);
        return true;
    }
    // The handlers with a null step either leave the model's figures alone or, like loadState, set
    // the last step and refresh the diagnostics themselves.
    static constexpr std::array<CommandEntry, 13> commands = {{
        {idQuit, &CMainDialog::quit, nullptr},
        {idLoad, &CMainDialog::loadState, nullptr},
        {idSave, &CMainDialog::saveState, nullptr},
        {idSimulate, &CMainDialog::runSimulation, "Simula"},
        {idCalibrateBeta, &CMainDialog::runBetaCalibration, "Calib. Beta"},
        {idCalibrateW, &CMainDialog::runWCalibration, "Calib. W"},
        {mainMenu::idSimulateUntil, &CMainDialog::simulateUntil, "Simula fino a convergenza"},
        {mainMenu::idCalibrateBetaUntil, &CMainDialog::calibrateBetaUntil,
         "Calib. Beta fino a convergenza"},
        {mainMenu::idCalibrateWUntil, &CMainDialog::calibrateWUntil, "Calib. W fino a convergenza"},
        {mainMenu::idFitBeta, &CMainDialog::fitBetaCommand, "Adatta beta"},
        {mainMenu::idDiagnostics, &CMainDialog::showDiagnostics, nullptr},
        {mainMenu::idHelp, &CMainDialog::showHelp, nullptr},
        {mainMenu::idAbout, &CMainDialog::showAbout, nullptr},
    }};
    // The first row with this id wins and ends the search. Ids not in the table are offered to the
    // recent files, then to the matrix buttons, and last to the base class.
    for (const CommandEntry& entry : commands)
        if (entry.id == id) {
            const auto start = std::chrono::steady_clock::now();
            (this->*entry.handler)();
            if (entry.step) {
                lastStep = entry.step;
                lastStepSeconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            // The refresh must follow the handler, both to use the new state and because
            // CDiagnosticsWindow::refresh does nothing while running is up.
            if (diagnostics && entry.step)
                diagnostics->refresh();
            showTitle();
            return true;
        }
    // True means that the id belongs to the recent files, even when no file was loaded, so it is
    // not tried as a matrix button.
    if (openRecentFile(id)) {
        showTitle();
        return true;
    }
    if (openMatrixButton(id)) {
        showTitle();
        return true;
    }
    // Enter and Escape would end the dialog and leave the program running
    // without a window: here they do nothing.
    if (id == IDOK || id == IDCANCEL)
        return true;
    return CBitmapDialog::OnCommand(id, code);
}

void CMainDialog::OnClose() {
    // Quitting may save the state, so the worker must be done with it first.
    if (diagnostics)
        diagnostics->waitForState();
    // A close request during a run is ignored, not postponed: the user has to close again
    // afterwards.
    if (!running)
        quit();
}

void CMainDialog::quit() {
    if (!mayDiscardChanges())
        return;
    // The placements are stored while the windows still exist, and only once the user has agreed
    // to leave.
    SaveWindowPlacement(*this, placementKey);
    if (diagnostics)
        diagnostics->keepPlacement();
    EndDialog(1);
    PostQuitMessage(0);
}

// Asks before unsaved changes would be lost: true when the program may go
// on (saved, or the user chose not to save).
bool CMainDialog::mayDiscardChanges() {
    if (!isModified())
        return true;
    const int answer = MessageBox(this,
                                  "Lo stato del modello è cambiato dall'ultimo LOAD o SAVE.\n\n"
                                  "Salvare le modifiche?",
                                  caption, MB_SAVECHANGES | MB_ICONQUESTION);
    if (answer == IDNO)
        return true;
    // Any answer but Yes or No, such as Cancel, stops the action that asked.
    if (answer != IDYES)
        return false;
    saveState();
    // The user may cancel the save dialog, or the writing may fail. Both leave the state modified,
    // so this check keeps the caller from going on and losing it.
    return !isModified();
}

// beta follows the box while its text is a number (with ',' or '.' for the
// decimals); any other text leaves beta as it was and is refused once the
// box loses the focus.
void CMainDialog::betaBoxNotified(int code) {
    // The value to go back to is taken once, on entering the box, since each valid text on the way
    // replaces state.beta.
    if (code == EN_SETFOCUS)
        betaBeforeTyping = state.beta;
    const std::string text = GetDlgItemText(idBeta, betaTextLimit);
    // Typing "0.12x" sets beta at "0.12"; the "x" then leaves it there until the box loses the
    // focus, when refuseBetaText restores the value from before typing.
    if (const auto number = typedNumberText(text)) {
        readBackBeta(state, *number);
        showTitle();
    } else if (code == EN_KILLFOCUS && !refusingBeta) {
        refuseBetaText(text);
    }
}

// What the keys set on the way ("0.1" of "0.1x") goes too: beta is again
// what it was when the box took the focus.
void CMainDialog::refuseBetaText(const std::string& text) {
    // The flag goes up before the message box opens, because the box can take the focus away and a
    // second EN_KILLFOCUS would otherwise refuse the text again.
    refusingBeta = true;
    state.beta = betaBeforeTyping;
    // Must follow the restoring of beta, since the box is filled from state.beta.
    showBeta();
    showTitle();
    MessageBox(this, notANumberMessage(text) + "\n\nBeta resta " + betaBoxText(state.beta) + ".",
               "Beta", MB_OK | MB_ICONEXCLAMATION);
    refusingBeta = false;
}

void CMainDialog::showBeta() {
    SetDlgItemText(idBeta, betaBoxText(state.beta));
}

namespace {

// The default extension as the batch tool gives it to a name typed without
// one: the dialog passes the full path, whose folders may hold a '.'.
std::string completeStateFileName(const std::string& path) {
    const std::string completed = withDefaultExtension(path, stateFileExtension);
    if (completed != path)
        return completed;
    std::error_code error;
    const std::filesystem::path file(path);
    // Only the last part of the path is searched for a dot, so "/studi.v2/prova" becomes
    // "/studi.v2/prova.OMB". An existing file without an extension keeps its name and can still be
    // chosen.
    if (file.filename().string().find('.') == std::string::npos &&
        !std::filesystem::exists(file, error))
        return path + stateFileExtension;
    return path;
}

// Shared by LOAD and SAVE, which differ only in the flags, so both complete a typed name in the
// same way.
FileDialogRequest stateFileRequest(CWnd* owner, const std::string& fileName, unsigned flags) {
    FileDialogRequest request;
    request.owner = owner;
    request.filters = {{"File ombrive'", std::string("*") + stateFileExtension}};
    request.filterIndex = 1;
    request.fileName = fileName;
    request.flags = flags;
    request.completeName = [](const std::string& path) { return completeStateFileName(path); };
    return request;
}

} // namespace

void CMainDialog::loadState() {
    // The question comes before the file dialog; cancelling either one leaves the state as it is.
    if (!mayDiscardChanges())
        return;
    const FileDialogResult chosen = GetOpenFileName(
        stateFileRequest(this, state.stateFileName,
                         fileDialogFlags::pathMustExist | fileDialogFlags::fileMustExist));
    if (!chosen.chosen)
        return;
    loadStateFrom(chosen.path);
}

// The state file's changes are kept only when the whole file was read.
void CMainDialog::loadStateFrom(const std::string& path) {
    // No question is asked here: each caller must have passed mayDiscardChanges first, because a
    // successful load replaces the state.
    const IoResult loaded = StudySession(state, history).load(path);
    if (!loaded) {
        MessageBox(this, loaded.message(), captionOf(loaded.error()), MB_OK | MB_ICONSTOP);
        return;
    }
    // From here on the load has succeeded. A failed one returns above with the recent files, the
    // history and the unsaved mark untouched.
    showBeta();
    markSaved();
    rememberRecentFile(state.stateFileName);
    // The presses before belong to another state: the charts start again.
    history.clear();
    // Set here and not through the command table, so that recent and dropped files are reported as
    // LOAD too.
    lastStep = "LOAD";
    lastStepSeconds = 0.0;
    // Must come after history.clear(), because a refresh copies the presses as it starts.
    if (diagnostics)
        diagnostics->refresh();
    warnAboutCoefficients("LOAD");
}

void CMainDialog::warnAboutCoefficients(const char* title) {
    const std::string text = unreadCoefficientsText(unreadCoefficients(state));
    // Once for the same cells, not before every press.
    const bool fresh = text != coefficientsWarned;
    // Stored even when empty: once the cells are put right the memory is cleared, and the same
    // fault coming back is told again.
    coefficientsWarned = text;
    if (fresh && !text.empty())
        MessageBox(this, sentence(text), title, MB_OK | MB_ICONEXCLAMATION);
}

void CMainDialog::rememberRecentFile(const std::string& path) {
    std::vector<std::string> files = ReadSettingList(recentFilesKey);
    // Removing the path before inserting it keeps each file once: with a, b, c in the list, using
    // c gives c, a, b.
    files.erase(std::remove(files.begin(), files.end(), path), files.end());
    files.insert(files.begin(), path);
    // The check lets resize only shorten the list, never pad it with empty names.
    if (files.size() > static_cast<std::size_t>(mainMenu::maxRecentFiles))
        files.resize(mainMenu::maxRecentFiles);
    WriteSettingList(recentFilesKey, files);
    showRecentFiles();
}

void CMainDialog::showRecentFiles() {
    std::vector<std::string> items;
    for (const std::string& file : ReadSettingList(recentFilesKey)) {
        // The stored list may be longer than the menu has room for; the rest is left out.
        if (items.size() == static_cast<std::size_t>(mainMenu::maxRecentFiles))
            break;
        // The '&' makes the digit the item's access key, as in "&1 /studi/prova.OMB".
        items.push_back("&" + std::to_string(items.size() + 1) + " " + file);
    }
    SetMenuList(mainMenu::idRecentFiles, items, mainMenu::idFirstRecentFile);
}

bool CMainDialog::openRecentFile(int id) {
    // The menu items have consecutive ids, so the distance from the first is the index in the
    // stored list. An id outside the range is left to the other handlers.
    const int n = id - mainMenu::idFirstRecentFile;
    if (n < 0 || n >= mainMenu::maxRecentFiles)
        return false;
    const std::vector<std::string> files = ReadSettingList(recentFilesKey);
    // The id is in the range but the list is now shorter: the command counts as handled and
    // nothing is loaded.
    if (static_cast<std::size_t>(n) >= files.size())
        return true;
    // The path is picked before the question about unsaved changes, because answering Yes may save
    // a file and so reorder the stored list.
    const std::string path = files[static_cast<std::size_t>(n)];
    if (mayDiscardChanges())
        loadStateFrom(path);
    return true;
}

void CMainDialog::OnDropFiles(const std::vector<std::string>& paths) {
    // Drops do not pass through OnCommand, so its two guards, the running flag and the wait for
    // the worker, are repeated here.
    if (running)
        return;
    if (diagnostics)
        diagnostics->waitForState();
    if (paths.size() != 1 || !isStateFileName(paths.front())) {
        MessageBox(this,
                   "Sulla finestra si può trascinare un solo file di stato (" +
                       std::string(stateFileExtension) +
                       "), che viene letto come con LOAD. Le matrici in testo, CSV o OMX si "
                       "trascinano sull'editor della matrice.",
                   "LOAD", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (mayDiscardChanges())
        loadStateFrom(paths.front());
    // loadStateFrom draws the title before it sets the last step; this call brings "LOAD" into the
    // status bar.
    showTitle();
}

void CMainDialog::showHelp() {
    const std::filesystem::path page = helpPage();
    // A page that is found but cannot be opened gets the same message as a missing one.
    if (page.empty() || !OpenDocument(page.string()))
        MessageBox(this,
                   "La guida (desktop.md) non si trova tra i documenti installati con il "
                   "programma.",
                   "Guida", MB_OK | MB_ICONEXCLAMATION);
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
    // Reached only after a successful write, which is what mayDiscardChanges relies on to tell a
    // finished save from a cancelled or failed one.
    markSaved();
    rememberRecentFile(state.stateFileName);
}

void CMainDialog::runSimulation() {
    warnAboutCoefficients("Simula");
    PressRecord press;
    {
        // The block ends the wait cursor before any message box opens.
        CWaitCursor wait;
        press = pressSimulate(state);
    }
    tellAboutPress(press, "Simula");
}

void CMainDialog::tellAboutPress(const PressRecord& press, const char* title) {
    // A halted press neither joins the history nor marks the state as changed, but it may still
    // have a message to show.
    if (!press.halted) {
        history.push_back(press);
        changedSinceSaved = true;
    }
    if (const std::optional<RunMessage> message = pressMessage(press))
        MessageBox(this, message->text, title, message->style);
}

void CMainDialog::runBetaCalibration() {
    PressRecord press;
    {
        CWaitCursor wait;
        press = pressCalibrateBeta(state);
    }
    // The texts go into the boxes first, so the user can read them behind the message; this
    // happens for a halted press too.
    showBetaTexts(press.betaText, press.cTotText, press.cTotCalText);
    tellAboutPress(press, "Calib. Beta");
}

void CMainDialog::runWCalibration() {
    warnAboutCoefficients("Calib. W");
    PressRecord press;
    {
        CWaitCursor wait;
        press = pressCalibrateW(state);
    }
    tellAboutPress(press, "Calib. W");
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
    // The coefficient warning is skipped for beta here, just as in runBetaCalibration.
    if (kind != PressKind::calibrateBeta)
        warnAboutCoefficients(command.title);
    // Each kind of run has its own entry for as long as the window lives. The default limits go in
    // only the first time, since try_emplace leaves an existing entry as it is.
    auto remembered = untilLimits.try_emplace(
        kind, CUntilDialog::Limits{command.tolerance, RunLimits{}.maxPresses});
    UntilResult result;
    {
        // While the flag is up, OnCommand, OnClose and OnDropFiles turn requests away. The block
        // lowers it before the message and before OnCommand refreshes the diagnostics.
        const RunningFlag run(running);
        result = runUntil(this, state, kind, remembered.first->second, history);
    }
    if (!result.ran)
        return;
    // Without a last press there is nothing to mark or show, and only the message follows.
    if (result.last)
        changedSinceSaved = true;
    if (kind == PressKind::calibrateBeta && result.last)
        showBetaTexts(result.last->betaText, result.last->cTotText, result.last->cTotCalText);
    const RunMessage message = untilMessage(result);
    MessageBox(this, message.text, command.title, message.style);
}

void CMainDialog::fitBetaCommand() {
    BetaFit fit;
    {
        // Same guard as in runUntilCommand: down again before the message box and the refresh.
        const RunningFlag run(running);
        fit = runFitBeta(this, state, history);
    }
    // As after LOAD, the Beta box shows six decimals and beta is what it shows.
    if (fit.changedState())
        changedSinceSaved = true;
    if (fit.changedState())
        showBetaTexts(fit.betaText, fit.cTotText, fit.cTotCalText);
    const RunMessage message = fitMessage(fit);
    MessageBox(this, message.text, "Adatta beta", message.style);
}

bool CMainDialog::openMatrixButton(int id) {
    // Not the id of a matrix button: false lets OnCommand pass it on to the base class.
    const MatrixEntry* entry = matrixEntryForButton(id);
    if (entry == nullptr)
        return false;
    const NamedMatrix shown = namedMatrix(state, *entry);
    // Must be made before the editor opens and stay alive until it returns, hence a named local
    // and not a temporary.
    const PrecisionFor precision(shown);
    const std::size_t before = fingerprint(*shown.values);
    openEditorFor(this, shown.values, shown.rows, shown.cols, shown.layers, shown.title);
    // The fingerprints from before and after the editor are compared, so looking at a matrix
    // without changing it does not mark the state as unsaved.
    if (fingerprint(*shown.values) == before)
        return true;
    changedSinceSaved = true;
    // An import into Gamma or C may bring pairs no step reads, as a LOAD may.
    if (entry->values == &ModelState::Gamma || entry->values == &ModelState::C)
        warnAboutCoefficients(entry->title);
    return true;
}

void CMainDialog::showDiagnostics() {
    // Made at the first request and then kept, so later requests only refresh and raise it. It
    // holds references to state and history, and asks the running flag through the lambda each
    // time it needs to know.
    if (!diagnostics)
        diagnostics = std::make_unique<CDiagnosticsWindow>(
            this, state, history, [this] { return running; }, folder);
    // Only starts the computation; the window is raised at once and the new figures appear when
    // the worker has finished.
    diagnostics->refresh();
    diagnostics->showAndRaise();
}

} // namespace ombrive
