// Takes the pictures of the matrix editor shown in docs/desktop.md: the editor on
// "Prob (ijg)" of a study area after one "Simula", and its row totals.
//
//   ombrive-editor-screenshot AREA_DIR STATE_FILE OUT_DIR
#include "editor/MatrixEditor.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "model/ModelOperations.h"
#include "model/ModelState.h"
#include "platform/CWinApp.h"
#include "platform/ScriptedDialogs.h"
#include "platform/UiDriver.h"

#include <filesystem>
#include <iostream>

namespace ombrive {

namespace {

// "Commercio al dettaglio" in the sample: a sector spread over every zone.
constexpr int shownLayer = 8;

bool shoot(CWnd& window, const std::filesystem::path& file) {
    if (uiDriver::saveScreenshot(window, file.string()))
        return true;
    std::cerr << "Impossibile scrivere " << file << "\n";
    return false;
}

} // namespace

} // namespace ombrive

using namespace ombrive;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "uso: ombrive-editor-screenshot CARTELLA_AREA FILE_STATO CARTELLA_USCITA\n";
        return 2;
    }
    const std::filesystem::path out = argv[3];
    ensureToolkit();
    try {
        ModelState state{readStudyArea(argv[1])};
        if (const IoResult loaded = loadStateFile(state, argv[2]); !loaded) {
            std::cerr << loaded.message() << "\n";
            return 1;
        }
        simulate(state);

        bool ok = true;
        ScriptedDialogs script;
        script.onNextModal([&](CDialog& dialog) {
            auto& editor = dynamic_cast<CMatrixEditor&>(dialog);
            // The chosen layer, scrolled one row down.
            for (int n = 0; n < shownLayer; ++n)
                uiDriver::click(*editor.GetDlgItem(CMatrixEditor::nextLayerId));
            uiDriver::scroll(*editor.GetDlgItem(CMatrixEditor::verticalBarId),
                             uiDriver::ScrollAction::lineDown);
            ok = shoot(editor, out / "editor-pij.png") && ok;
            // The totals open on the layer shown.
            script.onNextModal([&](CDialog& totals) {
                ok = shoot(totals, out / "editor-pij-row-totals.png") && ok;
                totals.EndDialog(IDOK);
            });
            uiDriver::click(*editor.GetDlgItem(CMatrixEditor::rowTotalsId));
            editor.EndDialog(IDOK);
        });
        openMatrixEditor(nullptr, &state.Pij, &state.ERows, &state.ERows, &state.WCols, "Pij");
        return ok && script.unexpected() == 0 ? 0 : 1;
    } catch (const StudyAreaError& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
