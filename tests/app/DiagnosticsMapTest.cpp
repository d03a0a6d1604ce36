// The page "Mappa" of Diagnostica on the bundled sample, whose folder has a
// zone geometry: the matrix, layer and column chosen, zoom, hover and files.
#include "app/DiagnosticsMap.h"
#include "app/CDiagnosticsWindow.h"
#include "app/CMainDialog.h"
#include "base/NumberText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/UiDriver.h"

#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace ombrive {

namespace {

// A file that cannot be opened gives an empty string, so the checks on its content fail instead of
// throwing.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program is started in its study folder, where it finds the geometry.
class DiagnosticsMapPage : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& entry : std::filesystem::directory_iterator(OMBRIVE_SAMPLE_DIR))
            std::filesystem::copy_file(entry.path(), area.path() / entry.path().filename());
        // The current folder belongs to the whole process, so it is kept here and put back in
        // TearDown for the tests that follow.
        before = std::filesystem::current_path();
        std::filesystem::current_path(area.path());
        dialog = std::make_unique<CMainDialog>();
        uiDriver::processEvents();
        // A relative name, found because the study folder is now the current one.
        script.chooseFile("sample.OMB");
        uiDriver::click(*dialog->GetDlgItem(CMainDialog::idLoad));
    }
    void TearDown() override {
        // The window goes first, while its study folder is still the current one.
        dialog.reset();
        std::filesystem::current_path(before);
    }
    CDiagnosticsWindow& open() {
        // F9 must have opened the window, as the pointer is dereferenced at once.
        uiDriver::pressShortcut(*dialog, "F9");
        return *dialog->diagnosticsWindow();
    }

    TempDir area;
    std::filesystem::path before;
    ScriptedDialogs script;
    std::unique_ptr<CMainDialog> dialog;
};

TEST_F(DiagnosticsMapPage, ShowsTheChosenColumnByZoneWithNamesAndValuesOnHover) {
    CDiagnosticsWindow& window = open();
    ASSERT_NE(window.map(), nullptr);
    EXPECT_EQ(window.pageTab(), static_cast<int>(window.view().charts.size()) + 1);
    CMapPanel& panel = window.map()->mapPanel();
    // The layer comes before the column here, while element() takes row, column, layer: this is
    // column 1 of layer 0 in both.
    ASSERT_TRUE(panel.choose("E", 0, 1));
    EXPECT_EQ(panel.picture().title, "E: Costruzioni");
    // Twelve zones and the two point units.
    EXPECT_EQ(panel.picture().places.size(), 14u);
    const float construction = dialog->model().E.element(1, 1, 0);
    const std::string hover = panel.hoverText("Tarquinia");
    // Checked first because substr(11) skips the 11 characters of "Tarquinia: " and would throw on
    // a shorter text.
    ASSERT_EQ(hover.rfind("Tarquinia: ", 0), 0u) << hover;
    EXPECT_NEAR(std::stod(hover.substr(11)), construction, 0.5) << hover;
    EXPECT_FALSE(panel.picture().legend.empty());
    EXPECT_FALSE(panel.choose("Gamma", 0, 0)) << "no row per zone: not offered";

    // The total of P: the sum over the categories.
    ASSERT_TRUE(panel.choose("P", 0, -1));
    double total = 0;
    for (int j = 0; j < dialog->model().P.cols(); ++j)
        total += dialog->model().P.element(0, j, 0);
    // "Civitavecchia: " has 15 characters. The 0.5 leaves room for a figure rounded to a whole
    // number in the text.
    EXPECT_NEAR(std::stod(panel.hoverText("Civitavecchia").substr(15)), total, 0.5);
}

TEST_F(DiagnosticsMapPage, TheScaleBarFollowsTheZoom) {
    CMapPanel& panel = open().map()->mapPanel();
    const std::string whole = panel.scaleText();
    EXPECT_NE(whole.find("km"), std::string::npos) << whole;
    panel.zoomBy(8.0);
    EXPECT_NEAR(panel.zoom(), 8.0, 1e-9);
    EXPECT_NE(panel.scaleText(), whole);
}

TEST_F(DiagnosticsMapPage, SalvaGraficoWritesTheMapAsSvgOrPng) {
    CDiagnosticsWindow& window = open();
    window.map()->mapPanel().choose("W", 0, 2);
    window.setCurrentTab(window.pageTab());
    EXPECT_TRUE(uiDriver::reportButtonEnabled(window, CReportWindow::idSaveChart));
    // The name has no extension: the second filter must add .svg, and the first, below, .png.
    script.chooseFile((area.path() / "pesi").string(), 2);
    uiDriver::clickReportButton(window, CReportWindow::idSaveChart);
    const std::string svg = readAll(area.path() / "pesi.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("W: Trasporti e logistica"), std::string::npos);
    script.chooseFile((area.path() / "pesi").string(), 1);
    uiDriver::clickReportButton(window, CReportWindow::idSaveChart);
    // A PNG file starts with byte 0x89 and the letters PNG. The escape ends before the P, which is
    // not a hex digit.
    EXPECT_EQ(readAll(area.path() / "pesi.png").substr(0, 4), "\x89PNG");
    EXPECT_EQ(script.fileDialogs().back().fileName, "mappa");
    EXPECT_TRUE(script.messageBoxes().empty());
}

TEST_F(DiagnosticsMapPage, NoGeometryNoMapPage) {
    // The window of SetUp was made while the geometry was there, so it is closed and a new one is
    // started after the file is gone.
    dialog.reset();
    std::filesystem::remove(area.path() / "zone.gpkg");
    dialog = std::make_unique<CMainDialog>();
    CDiagnosticsWindow& window = open();
    EXPECT_EQ(window.map(), nullptr);
    // -1 stands for no such page, since a tab index cannot be negative.
    EXPECT_EQ(window.pageTab(), -1);
}

} // namespace

} // namespace ombrive
