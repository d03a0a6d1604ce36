#pragma once

#include "base/FileError.h"
#include "platform/CWinApp.h"

#include <filesystem>
#include <string>
#include <vector>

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

// What start-up says about the study area in one message (empty: nothing):
// a folder without any label file, then each label file that could not be
// used as it is. shownDir names the folder (empty: the current one).
std::string startUpWarnings(const std::filesystem::path& shownDir, bool labelFilesFound,
                            const std::vector<FileError>& warnings);

// Makes an internal error show its message box (no owner) before the
// process ends with status 1.
void installInternalErrorMessageBox();

} // namespace ombrive
