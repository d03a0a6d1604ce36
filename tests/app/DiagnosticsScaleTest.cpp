// "Diagnostica" at 200 % on a screen of 1600 x 1000 pixels, with a legend of
// more than thirty sectors of long names: the window inside the screen, its
// buttons where they can be clicked, every sector named whole.
#include "app/CDiagnosticsWindow.h"
#include "app/CMainDialog.h"
#include "base/Utf8Text.h"
#include "platform/ScriptedDialogs.h"
#include "platform/UiDriver.h"

#include "tests/support/StudyAreaFixture.h"
#include "tests/support/SyntheticArea.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace ombrive {

namespace {

// Before the toolkit starts: the screen and the scale factor it reads.
const bool screenChosen = [] {
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" OMBRIVE_TEST_SCREEN, 1);
    setenv("QT_SCALE_FACTOR", "2", 1);
    return true;
}();

std::vector<std::string> longNames(const std::string& stem, int count) {
    std::vector<std::string> names;
    for (int n = 1; n <= count; ++n)
        names.push_back(stem + " " + std::to_string(n));
    return names;
}

TEST(DiagnosticsAt200, FitsTheScreenWithItsButtonsAndNamesEverySector) {
    ASSERT_TRUE(screenChosen);
    TempDir area;
    writeLabelFiles(area, {{"zone.dat", longNames("Comune della provincia", 40)},
                           {"ind.dat", longNames("Industria manifatturiera", 22)},
                           {"mot.dat", longNames("Commercio all'ingrosso", 4)},
                           {"enel.dat", longNames("Centrale elettrica", 1)},
                           {"porto.dat", longNames("Porto commerciale", 1)},
                           {"simp.dat", longNames("Commercio al dettaglio", 3)},
                           {"simppop.dat", longNames("Servizi alla persona", 1)},
                           {"spop.dat", longNames("Servizi pubblici locali", 2)},
                           {"occup.dat", longNames("Occupati residenti", 3)}});
    ScriptedDialogs script;
    CMainDialog dialog(area.path());
    uiDriver::processEvents();
    fillSyntheticValues(dialog.model(), 7);
    // 800 x 500 of the toolkit's pixels: the screen at 200 %.
    const uiDriver::PixelRect screen = uiDriver::screenArea();
    ASSERT_EQ(screen.width, 800);
    ASSERT_EQ(screen.height, 500);

    uiDriver::pressShortcut(dialog, "F9");
    CDiagnosticsWindow* window = dialog.diagnosticsWindow();
    ASSERT_NE(window, nullptr);
    window->finishRefresh();
    const std::vector<ColumnFit>& sectors = window->figures().activities;
    ASSERT_GT(sectors.size(), 30u);

    const auto entries = uiDriver::legendEntries(*window, 1); // "Addetti (E)"
    const uiDriver::PixelRect shown = uiDriver::screenRect(*window);
    EXPECT_GE(shown.x, screen.x);
    EXPECT_GE(shown.y, screen.y);
    EXPECT_LE(shown.x + shown.width, screen.x + screen.width);
    EXPECT_LE(shown.y + shown.height, screen.y + screen.height);
    for (const int id : {CReportWindow::idRefresh, CReportWindow::idExport,
                         CReportWindow::idSaveChart, CReportWindow::idClose})
        EXPECT_TRUE(uiDriver::reportButtonReachable(*window, id)) << id;

    std::set<std::string> named;
    for (const auto& [name, whole] : entries) {
        EXPECT_TRUE(whole) << name << " is cut or out of sight";
        named.insert(name);
    }
    for (const ColumnFit& sector : sectors)
        EXPECT_EQ(named.count(utf8Label(sector.name)), 1u) << utf8Label(sector.name);
    // The series stay told apart: one colour or marker each.
    const auto looks = uiDriver::chartSeries(*window, 1);
    std::set<std::pair<std::uint32_t, int>> kinds;
    for (std::size_t n = 0; n < sectors.size(); ++n)
        kinds.insert({looks.at(n).colour, looks.at(n).marker});
    EXPECT_EQ(kinds.size(), sectors.size());
}

} // namespace

} // namespace ombrive
