// The runs of the menu "Modello" through the real windows: the limits
// dialog, the progress window over the worker thread, the message at the
// end, and the state they leave, compared with the core's own runs.
#include "app/CMainDialog.h"
#include "app/CProgressDialog.h"
#include "app/CUntilDialog.h"
#include "app/RunCommands.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "model/BetaBox.h"
#include "model/ModelRuns.h"
#include "platform/ScriptedDialogs.h"
#include "platform/UiDriver.h"
#include "resources/MainMenuIds.h"
#include "tests/app/MainDialogFixture.h"
#include "tests/support/SyntheticArea.h"

#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

#include <sys/wait.h>

namespace ombrive {

namespace {

// Two states count as equal when their saved files are, byte for byte. Each call overwrites the
// same file in scratch, which is fine because the content is returned by value before the next
// call. A failed save is reported, but the test goes on.
std::string stateBytes(const ModelState& state, const TempDir& scratch) {
    const std::string path = (scratch.path() / "stato.OMB").string();
    EXPECT_TRUE(saveStateFile(state, path).ok());
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Holds the main window and the scripted answers to what it opens. Modal windows block the command
// that opens them, so a test queues its answers first and only then presses the key or button.
class RunFixture : public ::testing::Test {
  protected:
    // The control must exist: the pointer is dereferenced without a check.
    CWnd& item(int id) { return *dialog->GetDlgItem(id); }
    std::string text(int id) { return dialog->GetDlgItemText(id); }

    // Types the limits into the dialog the next command opens and confirms.
    void confirmLimits(const std::string& tolerance, const std::string& maxPresses) {
        // Only queued here; it runs later, when the command opens the dialog. The texts are
        // therefore captured by copy, as the parameters are gone by then.
        script.onNextModal([tolerance, maxPresses](CDialog& d) {
            for (auto [id, value] : {std::pair{CUntilDialog::idTolerance, tolerance},
                                     std::pair{CUntilDialog::idMaxPresses, maxPresses}}) {
                // The fields open with the defaults or the last limits already in them, so typing
                // without clearing would mix the two texts.
                uiDriver::clearText(*d.GetDlgItem(id));
                uiDriver::typeText(*d.GetDlgItem(id), value);
            }
            uiDriver::click(*d.GetDlgItem(IDOK));
        });
    }
    // Lets the progress window run; watch() runs once it is up.
    void letRun(std::function<void(CDialog&)> watch = {}) {
        // Takes the next modal window after those already queued. For a run with limits,
        // confirmLimits must therefore be called before letRun, or this action would meet the
        // limits dialog instead.
        script.onNextModal([watch](CDialog& progress) {
            // Calling an empty std::function would throw, and most runs need no watcher.
            if (watch)
                watch(progress);
        });
        // Answers the message that closes the run.
        script.answerMessageBox(IDOK);
    }
    ScriptedDialogs::MessageBoxShown lastMessage() {
        // With no message shown, the test fails here and gets an empty one, since back() on an
        // empty list is undefined.
        EXPECT_FALSE(script.messageBoxes().empty());
        return script.messageBoxes().empty() ? ScriptedDialogs::MessageBoxShown{}
                                             : script.messageBoxes().back();
    }

    TempDir area, scratch;
    ScriptedDialogs script;
    // Declared last, so destroyed first: the script and the folders outlive the window that uses
    // them.
    std::unique_ptr<CMainDialog> dialog;
};

// The bundled sample, loaded through LOAD as a user does, beside a second
// state loaded the same way for the core's runs.
class SampleRuns : public RunFixture {
  protected:
    void SetUp() override {
        copySampleArea(OMBRIVE_SAMPLE_DIR, area.path());
        dialog = std::make_unique<CMainDialog>(area.path());
        uiDriver::processEvents();
        const std::string sample = (area.path() / "sample.OMB").string();
        // The file name has to be queued before the click, because LOAD asks for it at once.
        script.chooseFile(sample);
        uiDriver::click(item(CMainDialog::idLoad));
        reference = std::make_unique<ModelState>(readStudyArea(area.path()));
        ASSERT_TRUE(loadStateFile(*reference, sample).ok());
        // Takes beta through its text and back, so that the reference holds the value the box text
        // gives, rounding included. Without this the two states could differ in the last bits of
        // beta.
        readBackBeta(*reference, betaBoxText(reference->beta));
        // Both sides must start equal, or the comparisons after a run would mean nothing. A fatal
        // failure in SetUp keeps the test body from running.
        ASSERT_EQ(stateBytes(dialog->model(), scratch), stateBytes(*reference, scratch));
    }
    std::unique_ptr<ModelState> reference;
};

// One run "until" and its limits, kept as text because they are typed into the dialog. With keys
// null the command is chosen by menuId; otherwise menuId is not used and is 0.
struct UntilCase {
    const char* name;
    const char* keys;
    int menuId;
    PressKind kind;
    const char* tolerance;
    const char* maxPresses;
};

class UntilRuns : public SampleRuns, public ::testing::WithParamInterface<UntilCase> {};

TEST_P(UntilRuns, LeaveTheStateOfTheCoreRunAndSayHowItEnded) {
    const UntilCase& c = GetParam();
    confirmLimits(c.tolerance, c.maxPresses);
    bool ownerTookNoInput = false;
    // Capturing by reference is fine here: the action runs while the shortcut or menu call further
    // down is still under way, within this function.
    letRun([&](CDialog&) {
        ownerTookNoInput =
            !dialog->IsWindowEnabled() && !uiDriver::menuItemEnabled(*dialog, mainMenu::idLoad);
        // Input sent to the main window during the run must do nothing. A LOAD would add to the
        // file dialogs counted below, and a Simula press would add to the history and change the
        // state.
        uiDriver::pressShortcut(*dialog, "Ctrl+O");
        uiDriver::click(item(CMainDialog::idSimulate));
    });
    if (c.keys)
        uiDriver::pressShortcut(*dialog, c.keys);
    else
        uiDriver::chooseMenuItem(*dialog, c.menuId);
    EXPECT_EQ(script.unexpected(), 0);
    EXPECT_TRUE(ownerTookNoInput);
    EXPECT_EQ(script.fileDialogs().size(), 1u) << "only the LOAD of the set-up";

    // Parsed from the very texts typed into the dialog, so both runs get the same numbers.
    const RunLimits limits{std::stod(c.tolerance), std::stoi(c.maxPresses)};
    std::vector<PressRecord> presses;
    // Always answers to go on, so the core run ends only by its own rules and limits, and presses
    // gets one record per press.
    const PressObserver keep = [&](const PressRecord& r) {
        presses.push_back(r);
        return PressAnswer::goOn;
    };
    RunOutcome expected;
    if (c.kind == PressKind::simulate)
        expected = runSimulate(*reference, limits, keep);
    else if (c.kind == PressKind::calibrateW)
        expected = runCalibrateW(*reference, limits, keep);
    else
        expected = runCalibrateBeta(*reference, limits, keep);
    // From the same start and with the same limits, the worker thread's run must leave exactly the
    // bytes of the core's direct run.
    EXPECT_EQ(stateBytes(dialog->model(), scratch), stateBytes(*reference, scratch));
    EXPECT_EQ(dialog->pressHistory().size(), presses.size());

    const auto message = lastMessage();
    EXPECT_EQ(message.caption, untilCommand(c.kind).title);
    const std::string count = std::to_string(expected.presses) + " pressioni";
    EXPECT_NE(message.text.find(count), std::string::npos) << message.text;
    if (c.kind == PressKind::calibrateBeta) {
        // The boxes show the figures of the last press, not those of an earlier one.
        EXPECT_EQ(text(CMainDialog::idBeta), presses.back().betaText);
        EXPECT_EQ(text(CMainDialog::idCTot), presses.back().cTotText);
        EXPECT_EQ(text(CMainDialog::idCTotCal), presses.back().cTotCalText);
    } else {
        EXPECT_EQ(text(CMainDialog::idBeta), "0.150000")
            << "a Simula or Calib. W run shows no beta";
        EXPECT_EQ(text(CMainDialog::idCTot), "");
    }
    EXPECT_TRUE(dialog->IsWindowEnabled());
}

// The second case asks for 1e-12 but allows 3 presses, so that it ends at the maximum; it is also
// the one that goes through the menu instead of a key. The names given here become part of the
// test names in place of an index.
INSTANTIATE_TEST_SUITE_P(
    Sample, UntilRuns,
    ::testing::Values(UntilCase{"SimulaSettles", "F5", 0, PressKind::simulate, "1e-4", "100"},
                      UntilCase{"SimulaStopsAtTheMaximum", nullptr, mainMenu::idSimulateUntil,
                                PressKind::simulate, "1e-12", "3"},
                      UntilCase{"BetaReachesAFixedPoint", "F6", 0, PressKind::calibrateBeta, "1e-9",
                                "50"},
                      UntilCase{"WSettles", "F7", 0, PressKind::calibrateW, "1e-3", "200"}),
    [](const auto& run) { return std::string(run.param.name); });

// The batch tool on the same area and state file; its exit status.
int runBatch(const std::filesystem::path& area, const std::string& steps) {
    // The paths stand in single quotes so that spaces in them survive the shell. The steps go in
    // bare, to be split into words, so a caller quotes the paths inside them itself.
    const std::string command = std::string("'") + OMBRIVE_BATCH_PATH + "' --dir '" +
                                area.string() + "' " + steps + " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code. -1 marks an end other than a normal
    // exit and cannot be confused with a real code, which lies between 0 and 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same run named twice: keys starts it in the window, step is its word on the batch tool's
// command line.
struct BatchCase {
    const char* keys;
    const char* tolerance;
    const char* maxPresses;
    const char* step;
};

class SameAsBatch : public SampleRuns, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(SameAsBatch, RunGivesTheBatchToolsStateBytes) {
    const BatchCase& c = GetParam();
    confirmLimits(c.tolerance, c.maxPresses);
    letRun();
    uiDriver::pressShortcut(*dialog, c.keys);
    // Saved through the window's own SAVE, so the file compared is the one a user would get.
    const std::string saved = (scratch.path() / "desktop.OMB").string();
    script.chooseFile(saved);
    uiDriver::click(item(CMainDialog::idSave));

    const std::string batchSaved = (scratch.path() / "batch.OMB").string();
    // For the first case the steps read: load sample simulate --until 1e-4 --max 100 save
    // '<scratch>/batch.OMB'.
    const int status =
        runBatch(area.path(), std::string("load sample ") + c.step + " --until " + c.tolerance +
                                  " --max " + c.maxPresses + " save '" + batchSaved + "'");
    // Two codes are accepted because the saved state is what counts here. Any other, the -1 of
    // runBatch included, fails.
    EXPECT_TRUE(status == 0 || status == 3) << status;
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // A missing file reads as an empty string, and two missing files would compare equal.
    ASSERT_FALSE(bytes(batchSaved).empty());
    EXPECT_EQ(bytes(saved), bytes(batchSaved));
}

// The last case runs F7 again with a tighter tolerance and only 4 presses, against 200 in the case
// before.
INSTANTIATE_TEST_SUITE_P(Sample, SameAsBatch,
                         ::testing::Values(BatchCase{"F5", "1e-4", "100", "simulate"},
                                           BatchCase{"F6", "1e-9", "50", "calibrate-beta"},
                                           BatchCase{"F7", "1e-3", "200", "calibrate-w"},
                                           BatchCase{"F7", "1e-9", "4", "calibrate-w"}));

// The second run starts from the state the first one left; each needs its own limits and its own
// answers queued.
TEST_F(SampleRuns, MessagesTellSettledFromNotSettled) {
    confirmLimits("1e-12", "3");
    letRun();
    uiDriver::pressShortcut(*dialog, "F5");
    // Searching backwards from position 0 can match only at the very start, so the message has to
    // begin with these words.
    EXPECT_EQ(lastMessage().text.rfind("Non stabile: raggiunto il massimo di 3 pressioni", 0), 0u)
        << lastMessage().text;
    EXPECT_EQ(lastMessage().style, MB_OK | MB_ICONEXCLAMATION);

    confirmLimits("1e-9", "50");
    letRun();
    uiDriver::pressShortcut(*dialog, "F6");
    EXPECT_NE(lastMessage().text.find("punto fisso"), std::string::npos) << lastMessage().text;
    EXPECT_NE(lastMessage().text.find("\"Adatta beta\" (F8)"), std::string::npos)
        << lastMessage().text;
    EXPECT_EQ(lastMessage().style, MB_OK | MB_ICONEXCLAMATION);
}

// Every way a run can end unsettled says so with the exclamation mark, and
// why; settled alone is information.
TEST(RunMessages, EveryUnsettledEndSaysWhy) {
    // A column the model cannot fill: it reaches 2/3 of its target, shown as 66.67 %, and 1 /
    // (2/3) gives the factor 1.5, shown as 1.5000.
    UnreachableColumn column;
    column.name = "Commercio al dettaglio";
    column.factor = 1.5;
    column.reached = 2.0 / 3.0;
    NonFiniteHalt halt;
    halt.matrix = "W";
    halt.rowName = "Z1";
    halt.columnName = "I1";
    struct Case {
        PressKind kind;
        RunStop stop;
        // A piece of the text to be found anywhere in the message, not the whole of it.
        const char* says;
    } cases[] = {
        {PressKind::simulate, RunStop::settled, "Stabile dopo 4 pressioni"},
        {PressKind::calibrateBeta, RunStop::fixedPoint, "\"Adatta beta\" (F8)"},
        {PressKind::calibrateBeta, RunStop::cycle, "la cerca con sei decimali"},
        {PressKind::calibrateW, RunStop::unreachable,
         "«Commercio al dettaglio» (settore) non è raggiungibile: il modello ne dà il 66.67 % e "
         "ogni pressione moltiplica i pesi della colonna per 1.5000"},
        {PressKind::calibrateW, RunStop::maxReached, "«Commercio al dettaglio»"},
        {PressKind::calibrateW, RunStop::halted,
         "la pressione 5 è stata fermata prima di cambiare lo stato: W avrebbe un valore non "
         "finito"},
    };
    // No model runs here: each outcome is filled in by hand, with only the fields that its kind of
    // end would carry.
    for (const Case& c : cases) {
        UntilResult result;
        result.kind = c.kind;
        result.limits = {1e-4, 100};
        result.outcome.stop = c.stop;
        // Four whole presses were done, so the halted case must name the next one, "la pressione
        // 5".
        result.outcome.presses = 4;
        result.outcome.lastChange = 0.5;
        result.outcome.cycleLength = c.stop == RunStop::cycle ? 2 : 1;
        // Set for the run that reached its maximum too: that message must also name the column
        // that cannot be reached.
        if (c.kind == PressKind::calibrateW && c.stop != RunStop::halted)
            result.outcome.unreachable = {column};
        if (c.stop == RunStop::halted)
            result.outcome.halt = halt;
        const RunMessage message = untilMessage(result);
        SCOPED_TRACE(static_cast<int>(c.stop));
        EXPECT_NE(message.text.find(c.says), std::string::npos) << message.text;
        EXPECT_EQ(message.style, c.stop == RunStop::settled ? MB_OK | MB_ICONINFORMATION
                                                            : MB_OK | MB_ICONEXCLAMATION);
    }
    // A single press has its own message: one when it was halted, none when it went through.
    PressRecord press;
    press.halted = halt;
    const std::optional<RunMessage> stopped = pressMessage(press);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->text.rfind("La pressione 1 è stata fermata", 0), 0u) << stopped->text;
    EXPECT_FALSE(pressMessage(PressRecord{}));
}

TEST_F(SampleRuns, TheLimitsAreRememberedForEachRun) {
    confirmLimits("0.5", "7");
    letRun();
    uiDriver::pressShortcut(*dialog, "F7");
    std::string tolerance, presses, other;
    script.onNextModal([&](CDialog& d) {
        tolerance = d.GetDlgItemText(CUntilDialog::idTolerance);
        presses = d.GetDlgItemText(CUntilDialog::idMaxPresses);
        // Cancelled after reading, so no run starts and no progress window or message has to be
        // scripted.
        uiDriver::click(*d.GetDlgItem(IDCANCEL));
    });
    uiDriver::pressShortcut(*dialog, "F7");
    // F5 has limits of its own, which the values typed for F7 must not have touched.
    script.onNextModal([&](CDialog& d) {
        other = d.GetDlgItemText(CUntilDialog::idTolerance) + " " +
                d.GetDlgItemText(CUntilDialog::idMaxPresses);
        uiDriver::click(*d.GetDlgItem(IDCANCEL));
    });
    uiDriver::pressShortcut(*dialog, "F5");
    EXPECT_EQ(tolerance, "0.5");
    EXPECT_EQ(presses, "7");
    EXPECT_EQ(other, "1e-06 100") << "Simula's own defaults";
    EXPECT_EQ(script.messageBoxes().size(), 1u) << "a cancelled dialog runs nothing";
}

TEST_F(SampleRuns, AdattaBetaShowsSixDecimalsAndTheTotals) {
    // No confirmLimits here: F8 goes straight to the progress window, which would otherwise meet
    // the wrong action.
    letRun();
    uiDriver::pressShortcut(*dialog, "F8");
    std::vector<PressRecord> evaluations;
    // The core's fit with its default limits, recording each evaluation so that the count can be
    // compared with the window's history.
    const BetaFit expected = fitBeta(*reference, {}, [&](const PressRecord& r) {
        evaluations.push_back(r);
        return PressAnswer::goOn;
    });
    // If the fit had left the state alone, the comparisons below would show little.
    ASSERT_TRUE(expected.changedState());
    EXPECT_EQ(text(CMainDialog::idBeta), expected.betaText);
    EXPECT_EQ(text(CMainDialog::idBeta).size(), std::string("0.000000").size());
    EXPECT_EQ(text(CMainDialog::idCTot), expected.cTotText);
    EXPECT_EQ(text(CMainDialog::idCTotCal), expected.cTotCalText);
    EXPECT_EQ(dialog->model().beta, expected.beta);
    EXPECT_EQ(stateBytes(dialog->model(), scratch), stateBytes(*reference, scratch));
    EXPECT_EQ(dialog->pressHistory().size(), evaluations.size());
    EXPECT_EQ(lastMessage().caption, "Adatta beta");
    EXPECT_EQ(lastMessage().text.rfind("Beta = " + expected.betaText, 0), 0u) << lastMessage().text;
    // On the sample the root lies between two six-decimal values: the
    // better one is the result, a success, with the reason it is not closer.
    EXPECT_EQ(expected.stop, FitStop::closest);
    EXPECT_EQ(lastMessage().style, MB_OK | MB_ICONINFORMATION);
    EXPECT_NE(lastMessage().text.find("sei decimali non possono avvicinarsi di più"),
              std::string::npos)
        << lastMessage().text;
}

TEST_F(SampleRuns, AdattaBetaWithoutFlowsChangesNothing) {
    matrix& flows = dialog->model().Fij;
    std::fill(flows.layerData(0), flows.layerData(0) + flows.layerSize(), 0.0f);
    // Taken after the flows are set to zero, so that the emptied matrix is itself part of what
    // must stay as it is.
    const std::string before = stateBytes(dialog->model(), scratch);
    letRun();
    uiDriver::pressShortcut(*dialog, "F8");
    EXPECT_EQ(stateBytes(dialog->model(), scratch), before);
    EXPECT_EQ(lastMessage().style, MB_OK | MB_ICONSTOP);
    EXPECT_NE(lastMessage().text.find("Nulla è stato cambiato"), std::string::npos);
    EXPECT_EQ(text(CMainDialog::idCTot), "");
}

TEST_F(SampleRuns, ButtonPressesGoIntoTheHistoryToo) {
    uiDriver::click(item(CMainDialog::idSimulate));
    uiDriver::click(item(CMainDialog::idCalibrateBeta));
    uiDriver::click(item(CMainDialog::idCalibrateW));
    const auto& history = dialog->pressHistory();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].kind, PressKind::simulate);
    EXPECT_EQ(history[1].kind, PressKind::calibrateBeta);
    // Read after the Calib. W press, so this also shows that the press left the beta box alone.
    EXPECT_EQ(history[1].betaText, text(CMainDialog::idBeta));
    EXPECT_EQ(history[2].kind, PressKind::calibrateW);
    // Same order as the clicks: each press starts from the state the one before it left.
    pressSimulate(*reference);
    pressCalibrateBeta(*reference);
    pressCalibrateW(*reference);
    EXPECT_EQ(stateBytes(dialog->model(), scratch), stateBytes(*reference, scratch));
}

// A study area large enough that a press takes a while, so that "Annulla"
// comes in the middle of the run.
class CancelledRun : public RunFixture {
  protected:
    void SetUp() override {
        const AreaCounts counts = regionalCounts(160, 24);
        dialog = std::make_unique<CMainDialog>(syntheticStudyArea(counts));
        // The same counts and the same seed, 7, give the window and the reference equal values
        // without any file to load.
        fillSyntheticValues(dialog->model(), 7);
        reference = syntheticState(counts, 7);
        uiDriver::processEvents();
    }
    std::unique_ptr<ModelState> reference;
};

TEST_F(CancelledRun, AnnullaLeavesTheStateOfTheWholePressesDone) {
    // Limits so far off that the click on "Annulla" is what ends the run.
    confirmLimits("1e-300", "100000");
    // Declared outside the watcher so that it still exists after the watcher has returned.
    Poll poll;
    int shown = 0;
    letRun([&](CDialog& progress) {
        poll.until([&] {
            CWnd* bar = progress.GetDlgItem(CProgressDialog::idBar);
            // Returning false means not yet. Waiting for position 2 makes sure that some presses
            // are done before the cancel.
            if (!bar || bar->GetProgressPos() < 2)
                return false;
            shown = bar->GetProgressPos();
            uiDriver::click(*progress.GetDlgItem(IDCANCEL));
            return true;
        });
    });
    // Simula: Calib. W on these synthetic values would soon be stopped
    // before W overflows.
    uiDriver::pressShortcut(*dialog, "F5");

    const std::string message = lastMessage().text;
    std::smatch found;
    ASSERT_TRUE(
        std::regex_search(message, found, std::regex("^Annullato dopo ([0-9]+) pressioni intere")))
        << message;
    const int presses = std::stoi(found[1]);
    // The worker can finish more presses between the reading of the bar and the stop, so the
    // message may give a higher count than was shown, not a lower one.
    EXPECT_GE(presses, shown);
    EXPECT_LT(presses, 100000);
    EXPECT_EQ(static_cast<int>(dialog->pressHistory().size()), presses);
    // Replays exactly the number in the message. If the cancel had cut a press short, or the count
    // were off by one, the bytes would differ.
    for (int k = 0; k < presses; ++k)
        pressSimulate(*reference);
    EXPECT_EQ(stateBytes(dialog->model(), scratch), stateBytes(*reference, scratch));
}

} // namespace

} // namespace ombrive
