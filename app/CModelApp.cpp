#include "app/CModelApp.h"

#include "app/CMainDialog.h"
#include "base/InternalError.h"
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

} // namespace

void installInternalErrorMessageBox() {
    setInternalErrorHandler(showInternalError);
}

CModelApp::CModelApp() = default;

CModelApp::~CModelApp() = default;

bool CModelApp::InitInstance() {
    installInternalErrorMessageBox();
    try {
        dialog = new CMainDialog();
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
    return true;
}

} // namespace ombrive
