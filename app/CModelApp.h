#pragma once

#include "platform/CWinApp.h"

namespace ombrive {

class CMainDialog;

// The application: its start-up creates the one main dialog on the study
// area in the current directory and makes it the main window.
class CModelApp : public CWinApp {
  public:
    CModelApp();
    ~CModelApp() override;

    // Installs the internal-error message box, creates the main dialog and
    // shows it. False (the program ends with status 1, after a message box)
    // when the study area cannot be set up or the window cannot be made.
    bool InitInstance() override;

    // The main dialog after a successful InitInstance, else nullptr. It is
    // never released before the process ends.
    CMainDialog* mainDialog() const { return dialog; }

  private:
    CMainDialog* dialog = nullptr;
};

// Makes an internal error show its message box (no owner) before the
// process ends with status 1.
void installInternalErrorMessageBox();

} // namespace ombrive
