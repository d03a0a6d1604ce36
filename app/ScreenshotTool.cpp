// Takes the pictures of the desktop program's page, docs/desktop.md.
//
//   ombrive-screenshot AREA PICTURE.png [STATE.OMB]
//     the main window right after start-up on a study area, or, given a
//     state file, after loading it and pressing "Calib. Beta" once, so that
//     all three boxes show numbers;
//   ombrive-screenshot --runs AREA STATE.OMB FOLDER
//     in FOLDER: progress.png, the progress window in the middle of a run of
//     "Calib. W" on the loaded state (its presses slowed down so the picture
//     can catch it), and diagnostics-summary.png, diagnostics-flows.png,
//     diagnostics-convergence.png, the window "Diagnostica" after balancing
//     W, calibrating beta and fitting it; diagnostics-map.png, its page
//     "Mappa", when started in a study folder that has a zone geometry.
#include "app/CDiagnosticsWindow.h"
#include "app/CMainDialog.h"
#include "app/CProgressDialog.h"
#include "app/CUntilDialog.h"
#include "app/DiagnosticsMap.h"
#include "app/RunCommands.h"
#include "platform/CWinApp.h"
#include "platform/ScriptedDialogs.h"
#include "platform/UiDriver.h"
#include "resources/MainMenuIds.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <thread>

namespace ombrive {

namespace {

bool load(CMainDialog& dialog, ScriptedDialogs& script, const std::string& stateFile) {
    script.chooseFile(stateFile);
    uiDriver::click(*dialog.GetDlgItem(CMainDialog::idLoad));
    if (!script.messageBoxes().empty() || dialog.GetWindowText() == "Ombrive'") {
        std::fprintf(stderr, "cannot load %s\n", stateFile.c_str());
        return false;
    }
    return true;
}

bool save(CWnd& window, const std::filesystem::path& png) {
    if (uiDriver::saveScreenshot(window, png.string()))
        return true;
    std::fprintf(stderr, "cannot write %s\n", png.string().c_str());
    return false;
}

int takePicture(const std::filesystem::path& area, const std::string& png,
                const std::string& stateFile) {
    // The script first: the window then starts from no remembered place.
    ScriptedDialogs script;
    CMainDialog dialog(area);
    uiDriver::processEvents();
    if (!stateFile.empty()) {
        if (!load(dialog, script, stateFile))
            return 1;
        uiDriver::click(*dialog.GetDlgItem(CMainDialog::idCalibrateBeta));
    }
    uiDriver::focus(*dialog.GetDlgItem(CMainDialog::idQuit));
    return save(dialog, png) ? 0 : 1;
}

// The real progress window over real presses of "Calib. W", each held back
// a little so that the picture shows a run under way.
bool pictureOfProgress(CMainDialog& dialog, ScriptedDialogs& script,
                       const std::filesystem::path& png) {
    constexpr int shownPress = 24;
    bool saved = false;
    auto look = std::make_shared<std::function<void()>>();
    script.onNextModal([&, look](CDialog& progress) {
        *look = [&, look] {
            if (!progress.hasWindow())
                return;
            if (progress.GetDlgItem(CProgressDialog::idBar)->GetProgressPos() < shownPress) {
                uiDriver::afterDelay(5, *look);
                return;
            }
            saved = save(progress, png);
            uiDriver::click(*progress.GetDlgItem(IDCANCEL));
        };
        uiDriver::afterDelay(0, *look);
    });
    const UntilCommand& command = untilCommand(PressKind::calibrateW);
    CProgressDialog progress(
        &dialog, {command.title, "Pressione", command.changeLabel}, 100, [&](RunProgress& watch) {
            runCalibrateW(dialog.model(), {1e-5, 100}, [&](const PressRecord& r) {
                std::this_thread::sleep_for(std::chrono::milliseconds(45));
                watch.publish(pressFigures(r));
                return watch.cancelRequested() ? PressAnswer::cancel : PressAnswer::goOn;
            });
        });
    progress.run();
    return saved;
}

void runUntil(CMainDialog& dialog, ScriptedDialogs& script, const char* keys,
              const char* tolerance) {
    script.onNextModal([tolerance](CDialog& d) {
        uiDriver::clearText(*d.GetDlgItem(CUntilDialog::idTolerance));
        uiDriver::typeText(*d.GetDlgItem(CUntilDialog::idTolerance), tolerance);
        uiDriver::click(*d.GetDlgItem(IDOK));
    });
    script.onNextModal([](CDialog&) {});
    script.answerMessageBox(IDOK);
    uiDriver::pressShortcut(dialog, keys);
}

int takeRunPictures(const std::filesystem::path& area, const std::string& stateFile,
                    const std::filesystem::path& folder) {
    bool ok = true;
    {
        ScriptedDialogs script;
        CMainDialog dialog(area);
        uiDriver::processEvents();
        if (!load(dialog, script, stateFile))
            return 1;
        ok = pictureOfProgress(dialog, script, folder / "progress.png") && ok;
    }
    ScriptedDialogs script;
    CMainDialog dialog(area);
    uiDriver::processEvents();
    if (!load(dialog, script, stateFile))
        return 1;
    runUntil(dialog, script, "F7", "1e-5");
    runUntil(dialog, script, "F6", "1e-3");
    script.onNextModal([](CDialog&) {});
    script.answerMessageBox(IDOK);
    uiDriver::pressShortcut(dialog, "F8");
    uiDriver::pressShortcut(dialog, "F9");
    CDiagnosticsWindow* window = dialog.diagnosticsWindow();
    if (!window)
        return 1;
    window->finishRefresh();
    const std::pair<int, const char*> tabs[] = {{0, "diagnostics-summary.png"},
                                                {1, "diagnostics-flows.png"},
                                                {5, "diagnostics-convergence.png"}};
    for (const auto& [tab, name] : tabs) {
        window->setCurrentTab(tab);
        ok = save(*window, folder / name) && ok;
    }
    // The page "Mappa", when the tool runs in a study folder with a geometry.
    if (DiagnosticsMap* map = window->map()) {
        map->mapPanel().choose("P", 0, -1);
        window->setCurrentTab(window->pageTab());
        ok = save(*window, folder / "diagnostics-map.png") && ok;
    }
    return ok ? 0 : 1;
}

} // namespace

} // namespace ombrive

using namespace ombrive;

int main(int argc, char** argv) {
    const bool runs = argc == 5 && std::strcmp(argv[1], "--runs") == 0;
    if (!runs && argc != 3 && argc != 4) {
        std::fprintf(stderr,
                     "usage: %s study-area picture.png [state.OMB]\n"
                     "       %s --runs study-area state.OMB folder\n",
                     argv[0], argv[0]);
        return 2;
    }
    ensureToolkit();
    try {
        if (runs)
            return takeRunPictures(argv[2], std::filesystem::absolute(argv[3]).string(), argv[4]);
        return takePicture(argv[1], argv[2],
                           argc == 4 ? std::filesystem::absolute(argv[3]).string() : "");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
