// The window "Diagnostica" on the bundled sample: the same figures as the
// core's report computed on the same state and presses, shown without
// changing the state, with its charts, their files and the report page.
#include "app/CDiagnosticsWindow.h"
#include "app/CMainDialog.h"
#include "app/CUntilDialog.h"
#include "app/DiagnosticsView.h"
#include "base/NumberText.h"
#include "base/Utf8Text.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "model/BetaBox.h"
#include "model/FitDiagnostics.h"
#include "model/ModelOperations.h"
#include "model/ModelRuns.h"
#include "platform/ScriptedDialogs.h"
#include "platform/UiDriver.h"
#include "resources/MainMenuIds.h"

#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <sys/wait.h>

namespace ombrive {

namespace {

// Reads raw bytes with no newline translation, so two files can be compared byte for byte. A file
// that can't be opened comes back as an empty string, not as an error.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own copy of the sample in a temporary folder, a main dialog that has loaded
// it through its Load button, and `reference`, a second state brought to the same values without
// the dialog. Expected figures are computed from `reference`, so the window is not checked against
// the state it reads.
class Diagnostics : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& entry : std::filesystem::directory_iterator(OMBRIVE_SAMPLE_DIR))
            std::filesystem::copy_file(entry.path(), area.path() / entry.path().filename());
        // The dialog works on the copied folder, so it can only be built once the files are there.
        dialog = std::make_unique<CMainDialog>(area.path());
        uiDriver::processEvents();
        sample = (area.path() / "sample.OMB").string();
        // The answer has to be queued before the click, because the file dialog opens and is
        // answered inside the click.
        script.chooseFile(sample);
        uiDriver::click(*dialog->GetDlgItem(CMainDialog::idLoad));
        reference = std::make_unique<ModelState>(readStudyArea(area.path()));
        ASSERT_TRUE(loadStateFile(*reference, sample).ok());
        // The dialog's beta passes through the text of the Beta box. Putting the reference through
        // the same text gives both sides the same rounding, which lets the tests compare with
        // exact equality.
        readBackBeta(*reference, betaBoxText(reference->beta));
    }
    // Saves the state and returns the file's bytes, so comparing two results covers everything
    // saveStateFile writes. Each call overwrites the same file, which is why the bytes are
    // returned and not the path. The file goes to `files`, which keeps the study area as it was.
    std::string stateBytes(const ModelState& state) {
        const std::string path = (files.path() / "stato.OMB").string();
        EXPECT_TRUE(saveStateFile(state, path).ok());
        return readAll(path);
    }
    // Opens the window as a user would, with F9 on the main dialog. The window is reached through
    // that dialog, so the reference must not be used after `dialog` has been replaced.
    CDiagnosticsWindow& open() {
        uiDriver::pressShortcut(*dialog, "F9");
        CDiagnosticsWindow* window = dialog->diagnosticsWindow();
        EXPECT_NE(window, nullptr);
        return *window;
    }

    // Members are destroyed in reverse order: the states and the dialog go first, then the script,
    // and the folders last. Keep the folders above whatever works on their files.
    TempDir area, files;
    std::string sample;
    ScriptedDialogs script;
    std::unique_ptr<CMainDialog> dialog;
    std::unique_ptr<ModelState> reference;
};

// NaN stands for a figure that can't be computed, and it never equals itself, so it needs its own
// branch. An expected NaN accepts only NaN. With 0.5 expected, a shown NaN still fails, in the
// equality branch.
void expectSameFigure(double shown, double expected, const char* what) {
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(shown)) << what;
    else
        EXPECT_EQ(shown, expected) << what;
}

void expectSameColumns(const std::vector<ColumnFit>& shown,
                       const std::vector<ColumnFit>& expected) {
    // The sizes must agree before the loop indexes both lists with one counter. A fatal failure
    // here leaves only this helper, and the calling test goes on.
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t n = 0; n < shown.size(); ++n) {
        EXPECT_EQ(shown[n].name, expected[n].name);
        EXPECT_EQ(shown[n].cells, expected[n].cells);
        expectSameFigure(shown[n].observedTotal, expected[n].observedTotal, "observed");
        expectSameFigure(shown[n].modelledTotal, expected[n].modelledTotal, "modelled");
        expectSameFigure(shown[n].srmse, expected[n].srmse, "srmse");
        expectSameFigure(shown[n].r2, expected[n].r2, "r2");
        expectSameFigure(shown[n].maxGap, expected[n].maxGap, "max gap");
        EXPECT_EQ(shown[n].maxGapLocation, expected[n].maxGapLocation);
    }
}

TEST_F(Diagnostics, ShowsTheCoresFiguresWithoutChangingTheState) {
    // The handler does nothing to the dialog that F8 opens, which has to end by itself. The
    // message box that follows is answered on the next line.
    script.onNextModal([](CDialog&) {});
    script.answerMessageBox(IDOK);
    uiDriver::pressShortcut(*dialog, "F8");
    // Repeats on the reference what F8 did to the dialog's state. Had the fit changed nothing, the
    // comparisons below would only cover the state as loaded, hence the assertion.
    const BetaFit fit = fitBeta(*reference);
    ASSERT_TRUE(fit.changedState());

    // Taken after the fit but before the window opens, so the comparison below covers both the
    // opening and the computing of the figures.
    const std::string before = stateBytes(dialog->model());
    CDiagnosticsWindow& window = open();
    EXPECT_EQ(window.GetWindowText(), "Diagnostica - Ombrive'");
    EXPECT_TRUE(window.IsWindowVisible());
    EXPECT_TRUE(dialog->IsWindowEnabled()) << "the window is not modal";
    EXPECT_EQ(stateBytes(dialog->model()), before);

    // The reference was never pressed, so the history has to come from the dialog. It is an input
    // on both sides, and further down only its length is compared.
    const FitDiagnostics expected = computeFitDiagnostics(*reference, {}, dialog->pressHistory());
    const FitDiagnostics& shown = window.figures();
    EXPECT_EQ(shown.beta, expected.beta);
    EXPECT_EQ(shown.cTot, expected.cTot);
    EXPECT_EQ(shown.cTotCal, expected.cTotCal);
    EXPECT_EQ(shown.flows.pairs, expected.flows.pairs);
    expectSameFigure(shown.flows.observedTotal, expected.flows.observedTotal, "flows observed");
    expectSameFigure(shown.flows.modelledTotal, expected.flows.modelledTotal, "flows modelled");
    expectSameFigure(shown.flows.srmse, expected.flows.srmse, "flows srmse");
    expectSameFigure(shown.flows.r2, expected.flows.r2, "flows r2");
    expectSameFigure(shown.flows.sorensen, expected.flows.sorensen, "sorensen");
    expectSameFigure(shown.flows.observedMeanCost, expected.flows.observedMeanCost, "mean cost");
    expectSameColumns(shown.activities, expected.activities);
    expectSameColumns(shown.residents, expected.residents);
    EXPECT_EQ(shown.history.size(), dialog->pressHistory().size());

    // The summary shows them in its tables, with the names.
    EXPECT_EQ(window.cellText(0, 0, 1), formatFixed(fit.beta, 6));
    // cellText takes table, row and column. Table 0 holds the overall figures, with the name in
    // column 0 and the value in column 1; tables 1 and 2 have one row per activity column and per
    // resident column.
    EXPECT_EQ(window.cellText(0, 8, 0), "SRMSE");
    EXPECT_EQ(window.cellText(0, 8, 1), figureText(expected.flows.srmse, 4));
    EXPECT_EQ(window.cellText(0, 10, 1), figureText(expected.flows.sorensen, 4));
    // The row number is used as an index into `activities` below, so a different row count has to
    // stop the test here.
    ASSERT_EQ(window.tableRows(1), static_cast<int>(expected.activities.size()));
    for (int row = 0; row < window.tableRows(1); ++row) {
        const ColumnFit& c = expected.activities[static_cast<std::size_t>(row)];
        EXPECT_EQ(window.cellText(1, row, 0), utf8Label(c.name));
        EXPECT_EQ(window.cellText(1, row, 2), figureText(c.observedTotal, 3));
        EXPECT_EQ(window.cellText(1, row, 5), figureText(c.r2, 4));
    }
    EXPECT_EQ(window.tableRows(2), static_cast<int>(expected.residents.size()));
}

// JSON has no NaN, so a figure that can't be computed is written as null. Turning it back into NaN
// lets expectSameFigure treat both sources alike.
double jsonFigure(const nlohmann::json& value) {
    return value.is_null() ? std::nan("") : value.get<double>();
}

// Compares the columns with the tool's JSON. Names are converted with utf8Label first, since JSON
// text is UTF-8. The size check has to come before the loop, because indexing a const JSON array
// past its end is undefined.
void expectColumnsAsJson(const std::vector<ColumnFit>& shown, const nlohmann::json& list) {
    ASSERT_EQ(shown.size(), list.size());
    for (std::size_t n = 0; n < shown.size(); ++n) {
        const nlohmann::json& j = list[n];
        EXPECT_EQ(utf8Label(shown[n].name), j["name"].get<std::string>());
        EXPECT_EQ(shown[n].cells, j["cells"].get<int>());
        expectSameFigure(shown[n].observedTotal, jsonFigure(j["observed_total"]), "observed_total");
        expectSameFigure(shown[n].modelledTotal, jsonFigure(j["modelled_total"]), "modelled_total");
        expectSameFigure(shown[n].srmse, jsonFigure(j["srmse"]), "srmse");
        expectSameFigure(shown[n].r2, jsonFigure(j["r2"]), "r2");
        expectSameFigure(shown[n].maxGap, jsonFigure(j["max_gap"]), "max_gap");
    }
}

// The same presses in the window and in the batch tool, then the window's
// figures against the tool's `report --json`, and its page against the
// tool's page.
TEST_F(Diagnostics, NumbersAndPageAreTheBatchToolsReport) {
    // Sets the run's limit to the same 1e-9 that the batch command gets as --until. With different
    // limits the two runs could stop after different numbers of presses, and all the comparisons
    // below would be off.
    script.onNextModal([](CDialog& d) {
        uiDriver::clearText(*d.GetDlgItem(1101));
        uiDriver::typeText(*d.GetDlgItem(1101), "1e-9");
        uiDriver::click(*d.GetDlgItem(IDOK));
    });
    // The second modal belongs to the run itself and closes without help. Handlers are used up in
    // the order they are queued, so this one must follow the one for the limits.
    script.onNextModal([](CDialog&) {});
    script.answerMessageBox(IDOK);
    uiDriver::pressShortcut(*dialog, "F6");
    CDiagnosticsWindow& window = open();
    // The page is exported straight after the run, before anything else can change the state it
    // describes.
    const std::string page = (files.path() / "desktop.html").string();
    script.chooseFile(page);
    uiDriver::clickReportButton(window, CReportWindow::idExport);

    const std::string json = (files.path() / "batch.json").string();
    const std::string html = (files.path() / "batch.html").string();
    // The steps run from left to right in one process, so the report describes the state the
    // calibration left. The single quotes keep the shell from splitting the paths, and the output
    // is discarded, so the exit status and the two files are all the test sees.
    const std::string command = std::string("'") + OMBRIVE_BATCH_PATH + "' --dir '" +
                                area.path().string() + "' load '" + sample +
                                "' calibrate-beta --until 1e-9 --max 100 report '" + html +
                                "' --json '" + json + "' > /dev/null 2>&1";
    // On POSIX, std::system returns a wait status and not the exit code itself, so the code has to
    // be taken out with WEXITSTATUS, and only once WIFEXITED says the process ended normally.
    const int status = std::system(command.c_str());
    // 3: the run stops at the Beta box's fixed point, above 1e-9, and has
    // not settled; the report after it is written all the same.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << command;
    // Parsing throws on an empty or broken file, which fails the test at this line instead of
    // comparing nothing.
    const nlohmann::json report = nlohmann::json::parse(readAll(json));

    const FitDiagnostics& shown = window.figures();
    // These comparisons are exact, so the JSON text must carry enough digits to give back the same
    // number when it is read.
    EXPECT_EQ(shown.beta, report["beta"].get<double>());
    EXPECT_EQ(shown.cTot, report["cTot"].get<double>());
    EXPECT_EQ(shown.cTotCal, report["cTotCal"].get<double>());
    const nlohmann::json& flows = report["flows"];
    EXPECT_EQ(shown.flows.pairs, flows["pairs"].get<std::int64_t>());
    // The first entry spells out std::pair so that the list's element type can be deduced; the
    // entries in bare braces then convert to it. The key serves both as the JSON name and as the
    // label of a failure.
    for (const auto& [key, value] : {std::pair{"observed_total", shown.flows.observedTotal},
                                     {"modelled_total", shown.flows.modelledTotal},
                                     {"observed_mean_cost", shown.flows.observedMeanCost},
                                     {"modelled_mean_cost", shown.flows.modelledMeanCost},
                                     {"srmse", shown.flows.srmse},
                                     {"r2", shown.flows.r2},
                                     {"sorensen", shown.flows.sorensen}})
        expectSameFigure(value, jsonFigure(flows[key]), key);
    ASSERT_EQ(shown.flows.costBands.size(), flows["cost_bands"].size());
    for (std::size_t n = 0; n < shown.flows.costBands.size(); ++n) {
        expectSameFigure(shown.flows.costBands[n].to, jsonFigure(flows["cost_bands"][n]["to"]),
                         "to");
        expectSameFigure(shown.flows.costBands[n].observedShare,
                         jsonFigure(flows["cost_bands"][n]["observed_share"]), "observed_share");
    }
    expectColumnsAsJson(shown.activities, report["activities"]);
    expectColumnsAsJson(shown.residents, report["residents"]);
    // The run made presses of one kind only, so each entry must name the same step. Press numbers
    // and changes are compared as well, which shows that both programs took the same path and did
    // not merely end at the same beta.
    const nlohmann::json& history = report["history"];
    ASSERT_EQ(shown.history.size(), history.size());
    for (std::size_t n = 0; n < history.size(); ++n) {
        EXPECT_EQ(history[n]["step"].get<std::string>(), "calibrate-beta");
        EXPECT_EQ(shown.history[n].press, history[n]["press"].get<int>());
        expectSameFigure(shown.history[n].change, jsonFigure(history[n]["change"]), "change");
    }
    // What the summary shows is those numbers.
    EXPECT_EQ(window.cellText(0, 8, 1), figureText(jsonFigure(flows["srmse"]), 4));
    // Column 3 of the activity table is the modelled total, shown with three decimals.
    EXPECT_EQ(window.cellText(1, 0, 3),
              figureText(jsonFigure(report["activities"][0]["modelled_total"]), 3));

    // Both pages must be the same to the byte. Anything in them that depended on the program
    // writing them, the output path or the time would break this.
    EXPECT_EQ(readAll(page), readAll(html));
}

TEST_F(Diagnostics, AggiornaFollowsTheStateAndWarnsWhenEIsTheModelsOwn) {
    CDiagnosticsWindow& window = open();
    // Copied as a number, because the figures in the window are replaced by the refresh below.
    const double srmseBefore = window.figures().flows.srmse;
    EXPECT_TRUE(window.view().notice.empty());
    uiDriver::clearText(*dialog->GetDlgItem(CMainDialog::idBeta));
    uiDriver::typeText(*dialog->GetDlgItem(CMainDialog::idBeta), "0.3");
    // Typing changes the model's beta at once, but the window computes its figures again only at
    // Aggiorna or after a press. Until then it goes on showing the earlier beta.
    EXPECT_NE(window.figures().beta, 0.3f) << "typing is no step: shown at Aggiorna";
    uiDriver::clickReportButton(window, CReportWindow::idRefresh);
    EXPECT_EQ(window.figures().beta, 0.3f);
    EXPECT_NE(window.figures().flows.srmse, srmseBefore);
    // Editing beta is not a press, so the history stays empty although the figures have changed.
    EXPECT_TRUE(window.figures().history.empty());
    EXPECT_FALSE(window.figures().observedReplaced);
    // A press is shown as soon as it is done.
    uiDriver::click(*dialog->GetDlgItem(CMainDialog::idSimulate));
    // Nobody clicked Aggiorna after Simulate: the press itself refreshed the window. The edit of
    // beta left no entry, so the history below holds exactly one.
    EXPECT_TRUE(window.figures().observedReplaced);
    EXPECT_NE(window.view().notice.find("Esim"), std::string::npos);
    ASSERT_EQ(window.figures().history.size(), 1u);
}

// Off the main window's buttons where the screen has room, inside the screen
// always, and where it was last when it opens again.
TEST_F(Diagnostics, OpensBesideTheMainWindowAndInsideTheScreen) {
    CDiagnosticsWindow& window = open();
    const uiDriver::PixelRect main = uiDriver::screenRect(*dialog);
    const uiDriver::PixelRect shown = uiDriver::screenRect(window);
    const uiDriver::PixelRect screen = uiDriver::screenArea();
    EXPECT_TRUE(uiDriver::isResizable(window));
    // The four checks hold the window inside the screen on each side. They are made against the
    // screen's own origin, which need not be 0, 0.
    EXPECT_GE(shown.x, screen.x);
    EXPECT_GE(shown.y, screen.y);
    EXPECT_LE(shown.x + shown.width, screen.x + screen.width);
    EXPECT_LE(shown.y + shown.height, screen.y + screen.height);
    // Side by side is only required when both widths fit. Widths of 900 and 800 need 1700, so a
    // screen 1920 wide has to show them apart, while on one 1280 wide they may overlap.
    if (screen.width >= main.width + shown.width) {
        EXPECT_TRUE(shown.x >= main.x + main.width || shown.x + shown.width <= main.x);
    }
    uiDriver::resizeWindow(window, 500, 400);
    // The two offsets differ, so a mix-up of x and y on reopening would show.
    uiDriver::moveWindow(window, screen.x + 5, screen.y + 6);
    // Measured after the move, so the reopened window is compared with the place and size it
    // really got, not with the ones asked for.
    const uiDriver::PixelRect moved = uiDriver::screenRect(window);
    uiDriver::clickReportButton(window, CReportWindow::idClose);
    // A new main window, as at the next start: its Diagnostica opens there.
    dialog = std::make_unique<CMainDialog>(area.path());
    // The old main dialog has just been destroyed, so `window` must not be used from here on. The
    // position can't have come from that object and must have been kept outside it.
    CDiagnosticsWindow& again = open();
    const uiDriver::PixelRect reopened = uiDriver::screenRect(again);
    EXPECT_EQ(reopened.x, moved.x);
    EXPECT_EQ(reopened.y, moved.y);
    EXPECT_EQ(reopened.width, moved.width);
    EXPECT_EQ(reopened.height, moved.height);
}

// The window follows the presses and runs as they are done, and its
// convergence chart starts again at a LOAD.
TEST_F(Diagnostics, FollowsEveryPressAndStartsAgainAtALoad) {
    // Opened before the first press, so whatever the window shows below got there without a click
    // on Aggiorna.
    CDiagnosticsWindow& window = open();
    uiDriver::click(*dialog->GetDlgItem(CMainDialog::idCalibrateW));
    uiDriver::click(*dialog->GetDlgItem(CMainDialog::idCalibrateW));
    EXPECT_EQ(window.figures().history.size(), 2u);
    const ReportChart& convergence = window.view().charts.back();
    // Two presses of the same step in a row make one line with two points, not two lines.
    ASSERT_EQ(convergence.series.size(), 1u);
    EXPECT_EQ(convergence.series[0].points.size(), 2u);
    // A run of the menu "Modello" too, once it has ended.
    script.onNextModal([](CDialog& limits) {
        uiDriver::clearText(*limits.GetDlgItem(CUntilDialog::idTolerance));
        uiDriver::typeText(*limits.GetDlgItem(CUntilDialog::idTolerance), "1e-3");
        uiDriver::click(*limits.GetDlgItem(IDOK));
    });
    // Handles the second modal, which comes after the limits have been accepted and needs no
    // action.
    script.onNextModal([](CDialog&) {});
    script.answerMessageBox(IDOK);
    uiDriver::pressShortcut(*dialog, "F7");
    // The two clicks already account for two entries. Only a longer history proves that the run
    // added its own presses for the window to follow.
    ASSERT_GT(dialog->pressHistory().size(), 2u);
    EXPECT_EQ(window.figures().history.size(), dialog->pressHistory().size());
    script.answerMessageBox(IDNO); // "Salvare le modifiche?": Non salvare
    script.chooseFile(sample);
    uiDriver::click(*dialog->GetDlgItem(CMainDialog::idLoad));
    EXPECT_TRUE(window.figures().history.empty());
    EXPECT_TRUE(window.view().charts.back().series.empty());
    // No step has been run on `reference` in this test, so its beta is still the one loaded in
    // SetUp, and a new load has to give it back.
    EXPECT_EQ(window.figures().beta, reference->beta);
}

TEST_F(Diagnostics, ChartsNameThePointUnderThePointer) {
    CDiagnosticsWindow& window = open();
    const ReportView& view = window.view();
    ASSERT_EQ(view.charts.size(), 5u);
    EXPECT_EQ(view.charts[0].tab, "Flussi");
    EXPECT_TRUE(view.charts[0].diagonal);
    // at() throws on an empty list, so missing pairs end the test with a clear error.
    const FlowPair& largest = window.figures().flows.largestPairs.at(0);
    // The arguments are chart, series and point. Point 0 of the flow chart is the largest pair, so
    // the tip must start with that pair's origin. Searching backwards from position 0 can match
    // only at the start, which makes rfind a test for a prefix.
    const std::string tip = uiDriver::hoverChartPoint(window, 0, 0, 0);
    EXPECT_EQ(tip.rfind(utf8Label(dialog->model().ERows[static_cast<std::size_t>(largest.origin)]) +
                            " → ",
                        0),
              0u)
        << tip;
    EXPECT_NE(tip.find("Fij osservato: "), std::string::npos) << tip;
    const std::string sector = uiDriver::hoverChartPoint(window, 1, 0, 0);
    EXPECT_NE(sector.find(utf8Label(window.figures().activities.at(0).name)), std::string::npos)
        << sector;
    // Chart 3 has one category per cost band. Chart 4 is the convergence chart, which has no
    // series until something is pressed.
    EXPECT_EQ(view.charts[3].categories.size(), costBandCount);
    EXPECT_EQ(view.charts[4].series.size(), 0u) << "no presses yet";
}

TEST_F(Diagnostics, ConvergenceHasOneLinePerStretchOfPresses) {
    // The presses are Beta, Beta, W, Beta. A new line starts whenever the step changes, which
    // gives the stretches 1-2, 3 and 4 and so three series, although only two different steps were
    // used.
    uiDriver::click(*dialog->GetDlgItem(CMainDialog::idCalibrateBeta));
    uiDriver::click(*dialog->GetDlgItem(CMainDialog::idCalibrateBeta));
    uiDriver::click(*dialog->GetDlgItem(CMainDialog::idCalibrateW));
    uiDriver::click(*dialog->GetDlgItem(CMainDialog::idCalibrateBeta));
    // Opened after the presses, so the chart is built from the stored history and not by following
    // each press.
    CDiagnosticsWindow& window = open();
    const ReportChart& convergence = window.view().charts.at(4);
    ASSERT_EQ(convergence.series.size(), 3u);
    EXPECT_EQ(convergence.series[0].name, "Calib. Beta");
    EXPECT_EQ(convergence.series[0].points.size(), 2u);
    EXPECT_EQ(convergence.series[1].name, "Calib. W");
    // x is the press number over the whole history and does not start again with each line: the
    // third stretch begins at 4.
    EXPECT_EQ(convergence.series[2].points.at(0).x, 4.0);
    EXPECT_TRUE(convergence.logY);
}

TEST_F(Diagnostics, EachChartSavesAsPngOrSvg) {
    CDiagnosticsWindow& window = open();
    EXPECT_FALSE(uiDriver::reportButtonEnabled(window, CReportWindow::idSaveChart))
        << "no chart on Riepilogo";
    // Tab 0 is the summary, so chart n sits on tab n + 1: tab 1 is the flow chart and tab 5 the
    // convergence chart.
    window.setCurrentTab(1);
    EXPECT_TRUE(uiDriver::reportButtonEnabled(window, CReportWindow::idSaveChart));
    // The second argument picks the file type, 1 for PNG and 2 for SVG. The name is given without
    // an extension, so the file read back below exists only if the matching one was added.
    script.chooseFile((files.path() / "flussi").string(), 1);
    uiDriver::clickReportButton(window, CReportWindow::idSaveChart);
    const std::string png = readAll(files.path() / "flussi.png");
    ASSERT_GT(png.size(), 1000u);
    // The start of the PNG signature. The hex escape ends at 89 because P is not a hexadecimal
    // digit.
    EXPECT_EQ(png.substr(0, 4), "\x89PNG");

    // Nothing has been pressed, so this saves a chart without any series. Its title must still be
    // in the file.
    window.setCurrentTab(5);
    script.chooseFile((files.path() / "storia").string(), 2);
    uiDriver::clickReportButton(window, CReportWindow::idSaveChart);
    const std::string svg = readAll(files.path() / "storia.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("Convergenza"), std::string::npos);
    // Index 0 is the file dialog SetUp used to load the sample, so the two saves are 1 and 2.
    EXPECT_EQ(script.fileDialogs().at(1).filters.size(), 2u);
    // fileName is the name the dialog proposes, not the one chosen: the script answered "storia"
    // here.
    EXPECT_EQ(script.fileDialogs().at(2).fileName, "convergenza");
    EXPECT_TRUE(script.messageBoxes().empty());
}

TEST_F(Diagnostics, EsportaWritesTheReportPageAndChangesNothing) {
    CDiagnosticsWindow& window = open();
    // Taken with the window already open, so a difference below could only come from the export.
    const std::string before = stateBytes(dialog->model());
    script.chooseFile((files.path() / "rapporto").string());
    uiDriver::clickReportButton(window, CReportWindow::idExport);
    const std::string page = readAll(files.path() / "rapporto.html");
    EXPECT_NE(page.find("<svg"), std::string::npos) << "the extension is added";
    EXPECT_EQ(stateBytes(dialog->model()), before);
    EXPECT_TRUE(script.messageBoxes().empty());
    EXPECT_EQ(script.fileDialogs().back().fileName, "rapporto.html");

    // The folder "manca" does not exist. The file dialog turns the name down itself, so the export
    // never gets a path and has no error to show.
    script.chooseFile((files.path() / "manca" / "rapporto.html").string());
    uiDriver::clickReportButton(window, CReportWindow::idExport);
    EXPECT_TRUE(script.messageBoxes().empty()) << "refused by the dialog: no such folder";
    EXPECT_FALSE(script.fileDialogs().back().refusal.empty());
}

// Drawn by a window that computed the view itself, at once.
std::vector<std::vector<uiDriver::SeriesLook>> drawnAtOnce(const ReportView& view) {
    // A plain report window is handed a finished view, so its charts serve as the standard for
    // what the diagnostics window should have drawn after its interrupted refreshes.
    CReportWindow w;
    w.Create("Prova", nullptr);
    w.setView(view);
    std::vector<std::vector<uiDriver::SeriesLook>> charts;
    for (std::size_t n = 0; n < view.charts.size(); ++n)
        charts.push_back(uiDriver::chartSeries(w, static_cast<int>(n)));
    // The points are returned by value, since the window they were read from is destroyed on
    // return.
    return charts;
}

// A refresh under way gives way to a press and to the next refresh, however
// their turns fall: what shows in the end is what a blocking refresh of the
// last state gives, in the figures and in every point drawn.
TEST_F(Diagnostics, ARefreshUnderWayGivesWayToAPressAndToTheNextRefresh) {
    CDiagnosticsWindow& window = open();
    // Nothing waits for this refresh to end, so the press, the direct refresh and the second click
    // can each arrive while earlier work is still pending.
    uiDriver::clickReportButton(window, CReportWindow::idRefresh);
    uiDriver::click(*dialog->GetDlgItem(CMainDialog::idSimulate));
    window.refresh();
    uiDriver::clickReportButton(window, CReportWindow::idRefresh);
    // Carries the pending work through to the end. Without it the figures and charts read below
    // could still belong to an earlier turn.
    window.finishRefresh();
    EXPECT_FALSE(window.refreshing());
    EXPECT_FALSE(window.painting());

    // Simulate was the only press; the refreshes change no state. One simulate on the reference
    // therefore brings it level with the dialog.
    simulate(*reference);
    const FitDiagnostics expected = computeFitDiagnostics(*reference, {}, dialog->pressHistory());
    const FitDiagnostics& shown = window.figures();
    EXPECT_TRUE(shown.observedReplaced);
    // Three refreshes were asked for around one press, and they must not add entries of their own.
    ASSERT_EQ(shown.history.size(), 1u);
    expectSameFigure(shown.flows.srmse, expected.flows.srmse, "flows srmse");
    expectSameFigure(shown.commuting.srmse, expected.commuting.srmse, "commuting srmse");
    expectSameColumns(shown.activities, expected.activities);
    expectSameColumns(shown.residents, expected.residents);
    const auto charts = drawnAtOnce(diagnosticsView(expected, *reference));
    ASSERT_EQ(charts.size(), 5u);
    for (std::size_t n = 0; n < charts.size(); ++n) {
        const auto looks = uiDriver::chartSeries(window, static_cast<int>(n));
        // The number of series must match before they are compared in pairs. The points are then
        // compared exactly, so a single one left from an outdated drawing fails.
        ASSERT_EQ(looks.size(), charts[n].size()) << "chart " << n;
        for (std::size_t k = 0; k < looks.size(); ++k)
            EXPECT_EQ(looks[k].points, charts[n][k].points) << "chart " << n << ", series " << k;
    }
    EXPECT_EQ(window.cellText(1, 0, 3), figureText(expected.activities.at(0).modelledTotal, 3));
}

TEST_F(Diagnostics, ChiudiHidesTheWindowAndF9BringsItBack) {
    CDiagnosticsWindow& window = open();
    uiDriver::clickReportButton(window, CReportWindow::idClose);
    EXPECT_FALSE(window.IsWindowVisible());
    // F9 shows the same object again and creates no second window, so a reference taken earlier
    // stays good after Chiudi.
    EXPECT_EQ(&open(), &window);
    EXPECT_TRUE(window.IsWindowVisible());
}

} // namespace

} // namespace ombrive
