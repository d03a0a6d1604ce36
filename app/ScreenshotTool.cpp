// Writes a picture of the main window to a PNG file: right after start-up on
// a study area, or, given a state file, after loading it and pressing
// "Calib. Beta" once, so that all three boxes show numbers.
#include "CMainDialog.h"
#include "CWinApp.h"
#include "ScriptedDialogs.h"
#include "UiDriver.h"

#include <cstdio>
#include <exception>
#include <filesystem>

namespace {

int takePicture(const std::filesystem::path& area, const std::string& png,
                const std::string& stateFile) {
    CMainDialog dialog(area);
    uiDriver::processEvents();
    if (!stateFile.empty()) {
        ScriptedDialogs script;
        script.chooseFile(stateFile);
        uiDriver::click(*dialog.GetDlgItem(CMainDialog::idLoad));
        if (!script.messageBoxes().empty() || dialog.GetWindowText() == "Ombrive'") {
            std::fprintf(stderr, "cannot load %s\n", stateFile.c_str());
            return 1;
        }
        uiDriver::click(*dialog.GetDlgItem(CMainDialog::idCalibrateBeta));
    }
    uiDriver::focus(*dialog.GetDlgItem(CMainDialog::idQuit));
    if (!uiDriver::saveScreenshot(dialog, png)) {
        std::fprintf(stderr, "cannot write %s\n", png.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s study-area picture.png [state.OMB]\n", argv[0]);
        return 2;
    }
    ensureToolkit();
    try {
        return takePicture(argv[1], argv[2],
                           argc == 4 ? std::filesystem::absolute(argv[3]).string() : "");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
