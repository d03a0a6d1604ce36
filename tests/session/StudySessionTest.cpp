/*
 * Exercises a session over a model state and a press history that the test owns and reads back
 * afterwards, then the Italian sentences built from run results. The session tests write a small
 * study area to a temporary folder, load it, fill it from a seed and send relative file names
 * through save, load, export and import. Another test cancels a run from its observer, with no
 * folder involved. The text tests run no model: they fill in outcomes by hand and compare whole
 * sentences, so a change of wording or number format shows up here.
 */
#include "session/StudySession.h"

#include "io/StudyAreaFiles.h"
#include "model/MatrixCatalogue.h"
#include "session/RunTexts.h"
#include "tests/support/StudyAreaFixture.h"
#include "tests/support/SyntheticArea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace ombrive {
namespace {

// The area is written before it is read, so a second call on the same folder writes the files
// again and returns a separate state. The seed sets the matrix values; two states meant to differ
// need different seeds.
std::unique_ptr<ModelState> exampleState(const TempDir& dir, std::uint64_t seed) {
    writeExampleArea(dir);
    auto state = std::make_unique<ModelState>(readStudyArea(dir.path()));
    fillSyntheticValues(*state, seed);
    return state;
}

const AreaCounts exampleCounts{10, 3, 2, 1, 1, 2, 1, 2, 2};

// The lookup result is dereferenced unchecked, so the name must exist in the catalogue. The
// returned copy still refers to the matrix inside the state, which is why an import through it
// shows up in that state.
NamedMatrix named(ModelState& state, const std::string& name) {
    return *findMatrix(state, name);
}

// Relative names are the study folder's, whatever the current directory;
// the state and every message keep the name as the user gave it.
TEST(StudySession, TakesRelativeNamesFromTheFolderWithoutMovingTheProcess) {
    TempDir area;
    auto state = exampleState(area, 3);
    std::vector<PressRecord> history;
    StudySession session(*state, history, area.path());
    // Taken before the first save: it serves both to look for a stray file in the current
    // directory and to show afterwards that the directory has not changed.
    const std::filesystem::path before = std::filesystem::current_path();

    ASSERT_TRUE(session.save("stato")) << "the name gets \".OMB\"";
    EXPECT_TRUE(std::filesystem::exists(area.path() / "stato.OMB"));
    EXPECT_FALSE(std::filesystem::exists(before / "stato.OMB"));
    // The state remembers the short name with its extension added, not the full path that was
    // opened.
    EXPECT_EQ(state->stateFileName, "stato.OMB");
    EXPECT_EQ(std::filesystem::current_path(), before);

    const IoResult missing = session.load("manca.OMB");
    // Fatal on purpose, since the lines below read the error, which needs a failed result.
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().path, "manca.OMB");
    EXPECT_EQ(missing.message().find(area.path().string()), std::string::npos) << missing.message();
    EXPECT_NE(missing.message().find("\"manca.OMB\""), std::string::npos) << missing.message();

    // An absolute name is taken as it is.
    const std::string elsewhere = (area.path() / "copia.OMB").string();
    // This name already ends in ".OMB", so it must come back unchanged, with no second extension.
    ASSERT_TRUE(session.save(elsewhere));
    EXPECT_EQ(state->stateFileName, elsewhere);
    // Nothing exists at a/b.csv, so resolving is a matter of names and needs no file. A session
    // built without a folder hands the relative name back as it came.
    EXPECT_EQ(session.resolve("a/b.csv"), (area.path() / "a/b.csv").string());
    EXPECT_EQ(StudySession(*state, history).resolve("a/b.csv"), "a/b.csv");
}

// Every form goes through one import and one export, and reads back the
// bits it wrote; a refusal says of which kind it is.
TEST(StudySession, ImportsWhatItExportsInEveryForm) {
    const struct {
        MatrixFileForm form;
        const char* file;
        std::int32_t layer;
    } forms[] = {
        {MatrixFileForm::matrix, "t.TXT", 0},
        {MatrixFileForm::csv, "t.csv", 0},
        {MatrixFileForm::omx, "t.omx", -1},
    };
    // Each form gets a folder of its own, so the file read back cannot be one left by the form
    // before it.
    for (const auto& f : forms) {
        TempDir area;
        auto state = exampleState(area, 5);
        // The second state starts from another seed, so that its Cij matches the first one's
        // through the import and not from the start.
        auto other = exampleState(area, 9);
        std::vector<PressRecord> history, otherHistory;
        StudySession session(*state, history, area.path());
        StudySession reader(*other, otherHistory, area.path());
        MatrixTransfer transfer;
        transfer.file = f.file;
        transfer.form = f.form;
        transfer.layer = f.layer;
        const NamedMatrix written = named(*state, "Cij");
        ASSERT_TRUE(session.exportMatrix(written, transfer)) << f.file;
        const FileResult<bool> read = reader.importMatrix(named(*other, "Cij"), transfer);
        ASSERT_TRUE(read) << f.file << ": " << read.message();
        // The assertion above tests that the import succeeded; this one tests the bool it carries,
        // which is a separate answer.
        EXPECT_TRUE(*read);
        // The loop is bounded by the first matrix and indexes both, which relies on the two states
        // coming from the same example area. The text tolerance is half a unit of the third
        // decimal, growing with the value above 1: 0.4 may differ by 0.0005, 200 by 0.1.
        const matrix& a = *written.values;
        const matrix& b = other->Cij;
        // The text forms keep three decimals; CSV and OMX every bit.
        for (std::size_t n = 0; n < a.size(); ++n)
            if (f.form == MatrixFileForm::matrix)
                ASSERT_NEAR(a.data()[n], b.data()[n], 5e-4 * std::max(1.0f, std::fabs(a.data()[n])))
                    << f.file << " at " << n;
            else
                ASSERT_EQ(a.data()[n], b.data()[n]) << f.file << " at " << n;
    }
}

TEST(StudySession, RefusalsCarryTheirKind) {
    TempDir area;
    auto state = exampleState(area, 5);
    std::vector<PressRecord> history;
    StudySession session(*state, history, area.path());
    // One file exists but is not HDF5, the other is a readable table of a single zone. Both can be
    // opened, so their refusal has to come from what they hold.
    area.write("testo.omx", "non sono un file HDF5\n");
    area.write("corto.csv", ",Z1\nZ1,1\n");
    // Each form is tried twice, with bad content and with a missing file, so the kind of fault
    // cannot be told from the form alone.
    const struct {
        const char* file;
        MatrixFileForm form;
        bool content;
    } cases[] = {
        {"testo.omx", MatrixFileForm::omx, true},
        {"manca.omx", MatrixFileForm::omx, false},
        {"corto.csv", MatrixFileForm::csv, true},
        {"manca.csv", MatrixFileForm::csv, false},
    };
    for (const auto& c : cases) {
        MatrixTransfer transfer;
        transfer.file = c.file;
        transfer.form = c.form;
        transfer.layer = c.form == MatrixFileForm::omx ? -1 : 0;
        const FileResult<bool> read = session.importMatrix(named(*state, "Cij"), transfer);
        ASSERT_FALSE(read) << c.file;
        EXPECT_EQ(isContentFault(read.error().kind), c.content) << c.file << ": " << read.message();
        // What the front ends show names the file as given, not as opened.
        const std::string shown = transferFailureText(read, transfer, c.file, named(*state, "Cij"));
        EXPECT_NE(shown.find(std::string("\"") + c.file + "\""), std::string::npos) << shown;
        EXPECT_EQ(shown.find(area.path().string()), std::string::npos) << shown;
    }
}

// Each press of a run goes into the history before the front end sees it,
// and a cancel from the front end stops the run there.
TEST(StudySession, KeepsEveryPressAndStopsWhenTheFrontEndCancels) {
    // Built in memory and used without a folder, because a run of presses touches no file here.
    auto state = syntheticState(exampleCounts, 11);
    std::vector<PressRecord> history;
    StudySession session(*state, history);
    std::size_t seen = 0;
    const RunOutcome outcome =
        session.run(PressKind::simulate, RunLimits{std::nullopt, 5}, [&](const PressRecord& r) {
            // Counted first, so the sizes agree only if the press is already stored: at the first
            // press both are 1, while storing it after the call would give 0 against 1.
            ++seen;
            EXPECT_EQ(history.size(), seen) << "kept before the observer";
            EXPECT_EQ(history.back().press, r.press);
            // Cancelling at the third of five possible presses tells a cancel from reaching the
            // limit. The press that was answered with cancel still counts, hence 3 in both the
            // history and the outcome.
            return seen == 3 ? PressAnswer::cancel : PressAnswer::goOn;
        });
    EXPECT_EQ(outcome.stop, RunStop::cancelled);
    EXPECT_EQ(history.size(), 3u);
    EXPECT_EQ(outcome.presses, 3);
}

// The run texts, worded once for the three front ends.
TEST(RunTexts, EachStopIsSaidAsEachFrontEndSaysIt) {
    RunOutcome settled;
    settled.stop = RunStop::settled;
    settled.presses = 3;
    settled.lastChange = 2.5e-7;
    RunOutcome max;
    max.stop = RunStop::maxReached;
    max.presses = 1;
    // With NaN as the last change, the sentence must still read as above the tolerance, although a
    // plain comparison with NaN is false.
    max.lastChange = std::numeric_limits<double>::quiet_NaN();
    RunOutcome cycle;
    cycle.stop = RunStop::cycle;
    cycle.presses = 12;
    cycle.cycleLength = 2;
    cycle.lastChange = 0.5;

    EXPECT_EQ(runOutcomeLine(settled, PressKind::simulate, 1e-6, 100),
              "stabile dopo 3 pressioni (variazione 2.500e-07 <= 1.000e-06).");
    // A single press takes the singular "pressione", and the limit is quoted as the option --max.
    EXPECT_EQ(runOutcomeLine(max, PressKind::calibrateW, 1e-5, 1),
              "non stabile dopo 1 pressione (--max 1; variazione nan > 1.000e-05); si prosegue "
              "con i passi seguenti.");
    // A cycle or a fixed point of the Beta box stops the button above the
    // tolerance: not settled, and the fit is named, as each front end calls it.
    EXPECT_EQ(runOutcomeLine(cycle, PressKind::calibrateBeta, 1e-3, 40),
              "non stabile: dopo 12 pressioni il campo Beta ripete il testo di 2 pressioni prima, "
              "un ciclo (r 5.000e-01 > 1.000e-03); il campo Beta con tre decimali non si avvicina "
              "di più alla radice; fit-beta la cerca con sei decimali. Si prosegue con i passi "
              "seguenti.");
    // Copied from the cycle, so the 12 presses and the change of 0.5 stay the same and the
    // sentences differ by the kind of stop alone.
    RunOutcome fixed = cycle;
    fixed.stop = RunStop::fixedPoint;
    fixed.cycleLength = 1;
    EXPECT_TRUE(fixed.unsettled());
    EXPECT_EQ(runOutcomeLine(fixed, PressKind::calibrateBeta, 1e-3, 40),
              "non stabile: il campo Beta mostra lo stesso testo di prima dopo 12 pressioni, un "
              "punto fisso (r 5.000e-01 > 1.000e-03); il campo Beta con tre decimali non si "
              "avvicina di più alla radice; fit-beta la cerca con sei decimali. Si prosegue con "
              "i passi seguenti.");
    // No press kind is passed here, so the advice about the Beta box follows from the stop itself.
    // This wording names fit_beta() and leaves out the remark about going on with the next steps.
    EXPECT_EQ(runNotSettledWarning(fixed, 1e-3, 40),
              "non stabile dopo 12 pressioni: il campo Beta mostra lo stesso testo della "
              "pressione precedente; variazione 5.000e-01 > 1.000e-03; il campo Beta con tre "
              "decimali non si avvicina di più alla radice; fit_beta() la cerca con sei "
              "decimali.");
    // The message form starts with a capital, uses the ≤ sign and names the menu entry instead of
    // a command.
    EXPECT_EQ(runOutcomeMessage(settled, PressKind::simulate, 1e-6),
              "Stabile dopo 3 pressioni (variazione 2.500e-07 ≤ 1.000e-06).");
    EXPECT_EQ(runOutcomeMessage(cycle, PressKind::calibrateBeta, 1e-3),
              "Non stabile dopo 12 pressioni: il campo Beta ripete il valore di 2 pressioni "
              "prima, un ciclo (r 5.000e-01 > 1.000e-03). Il campo Beta con tre decimali non si "
              "avvicina di più alla radice; \"Adatta beta\" (F8) la cerca con sei decimali.");
    EXPECT_EQ(runNotSettledWarning(max, 1e-5, 1),
              "non stabile dopo 1 pressioni (max 1); variazione nan > 1.000e-05.");
    EXPECT_EQ(runOutcomeLine(RunOutcome{}, PressKind::simulate, 1e-6, 100), "")
        << "a run without a stop rule says nothing";
}

// The float totals of the button beside their double sums: said with both
// figures past 1e-4 relative, and not below.
TEST(RunTexts, LostDigitsAreSaidWithBothFigures) {
    // The cTot pair stays equal throughout, so the cTotCal pair alone decides whether digits count
    // as lost.
    PressRecord press;
    press.press = 7;
    press.cTot = 100.0f, press.cTotCal = 50.0f;
    press.cTotAccurate = 100.0, press.cTotCalAccurate = 50.0;
    EXPECT_EQ(pressLostTotalsText(press), "");
    press.cTotCalAccurate = 50.004; // 8e-5: kept
    EXPECT_EQ(pressLostTotalsText(press), "");
    press.cTotCalAccurate = 50.02; // 4e-4: lost
    // Both totals are printed even though just one has drifted: |50 - 50.02| / 50.02 is about
    // 4e-4, past the 1e-4 limit.
    EXPECT_EQ(pressLostTotalsText(press),
              "alla pressione 7 i totali in float di \"Calib. Beta\" hanno perso cifre: cTot "
              "100.000 (in double 100.000), cTot (cal) 50.000 (in double 50.020); scarto "
              "relativo oltre 1.000e-04.");
    // Here cTot is off by 20 out of 100, far past the limit. The name passed in is the one the
    // sentence must use for the fit.
    BetaFit fit;
    fit.cTot = 80.0f, fit.cTotCal = 80.0f;
    fit.cTotAccurate = 100.0, fit.cTotCalAccurate = 80.0;
    EXPECT_NE(fitLostTotalsText(fit, batchFitName).find("fit-beta usa le somme in double"),
              std::string::npos);
}

} // namespace
} // namespace ombrive
