/*
 * Brings the program up: a message box is set for internal errors, the study area of the current
 * directory is read, and the main dialog is built on it and shown. What reading found odd about
 * the label files is collected on the way and said in one message afterwards. A failure before the
 * window shows gives an error box without an owner and a false return.
 */
#include "app/CModelApp.h"

#include "app/CMainDialog.h"
#include "base/InternalError.h"
#include "io/StudyAreaFiles.h"
#include "matrix/Matrix.h"
#include "platform/MessageBox.h"

#include <new>

namespace ombrive {

namespace {

void showInternalError(const char* text, const char* caption, unsigned style) {
    MessageBox(nullptr, text, caption, style);
}

void reportStartFailure(const std::string& text) {
    MessageBox(nullptr, text, "Errore", MB_OK | MB_ICONSTOP);
}

// Raises only a first byte from a to z; a text that is empty or opens with a digit, a capital or
// an accented letter comes back unchanged.
std::string sentence(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

} // namespace

std::string startUpWarnings(const std::filesystem::path& shownDir, bool labelFilesFound,
                            const std::vector<FileError>& warnings) {
    std::string text;
    const auto add = [&text](const std::string& line) {
        text += (text.empty() ? "" : "\n\n") + sentence(line);
    };
    if (!labelFilesFound)
        add(noLabelFilesWarning(shownDir));
    for (const FileError& warning : warnings)
        add(describe(warning));
    return text;
}

void installInternalErrorMessageBox() {
    setInternalErrorHandler(showInternalError);
}

CModelApp::CModelApp() = default;

CModelApp::~CModelApp() = default;

bool CModelApp::InitInstance() {
    // Comes first, so that an internal error while the study area is read already has its message
    // box.
    installInternalErrorMessageBox();
    std::vector<FileError> warnings;
    try {
        dialog = new CMainDialog(readStudyArea({}, &warnings));
    } catch (const StudyAreaError& error) {
        reportStartFailure(error.what());
        return false;
    } catch (const std::bad_alloc&) {
        reportStartFailure("Memoria insufficiente per le matrici di quest'area di studio.");
        return false;
    }
    if (!dialog->hasWindow()) {
        reportStartFailure("Impossibile creare la finestra principale.");
        return false;
    }
    m_pMainWnd = dialog;
    dialog->ShowWindow(m_nCmdShow);
    dialog->UpdateWindow();
    // Said once the window shows, so that the message has its owner.
    const std::string said = startUpWarnings({}, hasLabelFiles({}), warnings);
    if (!said.empty())
        MessageBox(dialog, said, "Area di studio", MB_OK | MB_ICONEXCLAMATION);
    return true;
}

} // namespace ombrive
