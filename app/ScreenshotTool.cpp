// Writes a picture of the main window, as it looks right after start-up on
// the study area of the current directory, to the PNG file given.
#include "CMainDialog.h"
#include "CWinApp.h"
#include "UiDriver.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s picture.png\n", argv[0]);
        return 2;
    }
    ensureToolkit();
    try {
        CMainDialog dialog;
        uiDriver::processEvents();
        if (!uiDriver::saveScreenshot(dialog, argv[1])) {
            std::fprintf(stderr, "cannot write %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
