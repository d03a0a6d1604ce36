// Runs "until", fit-beta, report, --history and the modelled flows, through
// the real command line on the sample area.
#include "tests/batch/BatchProcess.h"
#include "tests/support/StudyAreaFixture.h"

#include "base/NumberText.h"
#include "base/Utf8Text.h"
#include "io/MatrixCsvFile.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "model/FitDiagnostics.h"
#include "model/ModelState.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <sstream>
#include <utility>

namespace ombrive {

namespace {

// The state file ends with Beta as a 4-byte float, in the byte order of the machine. A file too
// short for it, or a missing one read as an empty string, gives -1.
float savedBeta(const std::string& stateFileBytes) {
    float beta = -1.0f;
    if (stateFileBytes.size() >= 4)
        std::memcpy(&beta, stateFileBytes.data() + stateFileBytes.size() - 4, 4);
    return beta;
}

// Counts the lines that begin with start. rfind from position 0 can match only there, so a summary
// such as "fit-beta: beta=" is not taken for a press line "beta=".
std::size_t countLines(const std::string& text, const std::string& start) {
    std::size_t n = 0;
    for (const std::string& line : linesOf(text))
        n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Gives each test its own copy of the sample, so saved states and reports of one test cannot reach
// another. Steps act on that folder, and results are read back from it by name.
class SampleRuns : public ::testing::Test {
  protected:
    void SetUp() override { copySample(dir.path()); }

    BatchRun run(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--dir", dir.path().string()});
        return runBatchTool(args);
    }
    std::string file(const std::string& name) const { return readFile(dir.path() / name); }

    TempDir dir;
};

// --until presses the ordinary button: the saved state is byte for byte the
// one of pressing it as many times as the run did.
TEST_F(SampleRuns, UntilSavesWhatPressingThatManyTimesSaves) {
    struct Case {
        const char* step;
        const char* tolerance;
    };
    // Each button has its own tolerance, loose enough to be met by the sample yet tight enough to
    // need more than one press.
    for (const Case c :
         {Case{"simulate", "1e-4"}, Case{"calibrate-w", "5e-2"}, Case{"calibrate-beta", "1e-3"}}) {
        const BatchRun until =
            run({"load", "sample", c.step, "--until", c.tolerance, "save", "until.OMB"});
        ASSERT_EQ(until.status, 0) << c.step << until.err;
        // The verdict on a run that settled is the last line on standard output, even with a save
        // step after it.
        const std::string summary = linesOf(until.out).back();
        ASSERT_TRUE(contains(summary, "stabile dopo") || contains(summary, "punto fisso"))
            << summary;
        // The number of presses is taken from the printed lines, one per press. Calib. Beta starts
        // its line with the beta, the other two buttons with "press=".
        const std::size_t presses =
            countLines(until.out, std::string(c.step) == "calibrate-beta" ? "beta=" : "press=");
        // With a single press the comparison below would say nothing about repeating.
        ASSERT_GT(presses, 1u) << c.step;
        // The same step with a plain count, starting again from the untouched sample. Any
        // difference in how --until presses the button would show in the saved bytes.
        const BatchRun pressed =
            run({"load", "sample", c.step, std::to_string(presses), "save", "pressed.OMB"});
        ASSERT_EQ(pressed.status, 0) << pressed.err;
        EXPECT_EQ(file("until.OMB"), file("pressed.OMB")) << c.step;
        EXPECT_TRUE(contains(summary, std::to_string(presses) + " pressioni")) << summary;
    }
}

TEST_F(SampleRuns, NotSettlingIsStatusThreeAfterTheRemainingSteps) {
    // The tolerance is far too small to be met in three presses, so the run stops on --max. The
    // message repeats the step with its options and its place in the line: load is step 1,
    // simulate step 2.
    const BatchRun r =
        run({"load", "sample", "simulate", "--until", "1e-12", "--max", "3", "save", "after.OMB"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(countLines(r.out, "press="), 3u);
    EXPECT_TRUE(contains(r.err, "passo 2 (simulate --until 1e-12 --max 3)")) << r.err;
    EXPECT_TRUE(contains(r.err, "non stabile dopo 3 pressioni")) << r.err;
    EXPECT_FALSE(file("after.OMB").empty()); // the step after it ran
    // A failing step still wins: status 1.
    EXPECT_EQ(
        run({"load", "sample", "simulate", "--until", "1e-12", "--max", "2", "load", "missing.OMB"})
            .status,
        1);
}

TEST_F(SampleRuns, CalibrateBetaUntilPrintsTheUsualLines) {
    // Five plain presses serve as the reference: the lines of the --until run must begin with
    // these same five.
    const BatchRun plain = run({"load", "sample", "calibrate-beta", "5"});
    const BatchRun until = run({"load", "sample", "calibrate-beta", "--until", "1e-9"});
    ASSERT_EQ(plain.status, 0);
    // The box settles at 0.097 and shows it again: a fixed point of the
    // button, with r still above 1e-9: not settled, and fit-beta is named.
    ASSERT_EQ(until.status, 3) << until.err;
    const auto lines = linesOf(until.out), first = linesOf(plain.out);
    for (std::size_t n = 0; n < first.size(); ++n)
        EXPECT_EQ(lines.at(n), first[n]);
    // Here the last line of standard output is still a press line. The verdict on a run that did
    // not settle goes to standard error, unlike that of a settled one.
    EXPECT_EQ(lines.back().rfind("beta=0.097 ", 0), 0u);
    EXPECT_TRUE(contains(until.err, "non stabile: il campo Beta mostra lo stesso testo di prima"))
        << until.err;
    EXPECT_TRUE(contains(until.err, "fit-beta la cerca con sei decimali")) << until.err;
}

TEST_F(SampleRuns, FitBetaEndsWithTheShownSixDecimals) {
    const BatchRun r = run({"load", "sample", "fit-beta", "save", "fit.OMB"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = linesOf(r.out);
    ASSERT_GE(lines.size(), 3u);
    // The search starts from beta 0, and cTot is the observed cost the modelled one has to reach.
    EXPECT_EQ(lines[0].rfind("eval=1 beta=0.000000 cTot=381140.250 ", 0), 0u) << lines[0];
    const std::string result = lines.back();
    ASSERT_EQ(result.rfind("fit-beta: beta=", 0), 0u) << result;
    // "fit-beta: beta=" is 15 characters long, so the number starts at offset 15 and runs to the
    // next space, as in "0.097118".
    const std::string betaText = result.substr(15, result.find(' ', 15) - 15);
    EXPECT_EQ(betaText.size(), 8u) << betaText; // 0.dddddd
    // An exact comparison is right here: the saved float must be the one the printed text converts
    // to, so that typing the shown beta gives the same state.
    EXPECT_EQ(savedBeta(file("fit.OMB")), betaFromText(betaText));
    // Calib. Beta at that beta gives the printed modelled cost.
    const BatchRun press = run({"load", "fit", "calibrate-beta"});
    // The label "cTotCal=" has 8 characters, and the figure after it 10, as in "381141.031": six
    // digits, the point and three decimals.
    const std::string cTotCal = result.substr(result.find("cTotCal=") + 8, 10);
    EXPECT_TRUE(contains(press.out, "cTotCal=" + cTotCal)) << press.out << " / " << cTotCal;
    EXPECT_NEAR(betaFromText(betaText), 0.0971, 1e-4);
}

TEST_F(SampleRuns, FitBetaWithoutFlowsFailsAndChangesNothing) {
    // The label files are replaced by an area of two zones, and no load step follows, so the model
    // has no observed flows to fit to.
    writeLabelFiles(dir, {{"zone.dat", {"A", "B"}}});
    const BatchRun r = run({"fit-beta", "save", "after.OMB"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "Nulla è stato cambiato")) << r.err;
    EXPECT_TRUE(contains(r.err, "passo 1 (fit-beta")) << r.err;
}

TEST_F(SampleRuns, ReportLeavesTheStateBytesAsTheyWere) {
    // Saves the state just before and just after the report, within one run. The two presses come
    // first so that the report has a history to write as well.
    const BatchRun r = run({"load", "sample", "calibrate-beta", "2", "save", "before.OMB", "report",
                            "r.html", "--json", "r.json", "save", "after.OMB"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("before.OMB"), file("after.OMB"));
    EXPECT_TRUE(contains(r.out, "report: r.html e r.json scritti")) << r.out;
}

TEST_F(SampleRuns, ReportJsonHasTheStableKeysAndTheRunsHistory) {
    const BatchRun r = run({"load", "sample", "calibrate-beta", "2", "simulate", "report", "r.html",
                            "--json", "r.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // parse throws on malformed or empty text, so a report that was not written fails the test
    // here.
    const auto j = nlohmann::json::parse(file("r.json"));
    for (const char* key :
         {"beta", "cTot", "cTotCal", "flows", "activities", "residents", "history", "observed"})
        EXPECT_TRUE(j.contains(key)) << key;
    const auto& flows = j["flows"];
    // The 14 zones and units, taken as origins and as destinations, give 14 x 14 = 196 pairs.
    EXPECT_EQ(flows["pairs"], 196);
    for (const char* key : {"observed_total", "modelled_total", "observed_mean_cost",
                            "modelled_mean_cost", "srmse", "r2", "sorensen"})
        EXPECT_TRUE(flows[key].is_number()) << key;
    ASSERT_EQ(flows["cost_bands"].size(), 20u);
    EXPECT_EQ(flows["cost_bands"][0]["from"], 0.0);
    // The 20 bands must cover the observed flows without gap or overlap, so their shares add up to
    // 1 within rounding.
    double observedShares = 0.0;
    for (const auto& band : flows["cost_bands"])
        observedShares += band["observed_share"].get<double>();
    EXPECT_NEAR(observedShares, 1.0, 1e-9);
    ASSERT_EQ(j["activities"].size(), 11u);
    const auto& first = j["activities"][0];
    for (const char* key : {"name", "column", "cells", "observed_total", "modelled_total", "srmse",
                            "r2", "max_gap", "max_gap_location"})
        EXPECT_TRUE(first.contains(key)) << key;
    EXPECT_EQ(first["name"], "Industria manifatturiera");
    // Cells are the places where an activity is compared: 12 zones for manufacturing, but a single
    // unit for the sector of the power plant.
    EXPECT_EQ(first["cells"], 12);
    EXPECT_EQ(j["activities"][3]["cells"], 1); // the power plant's own sector
    EXPECT_EQ(j["residents"].size(), 3u);
    // Two presses of Calib. Beta and one of Simula.
    ASSERT_EQ(j["history"].size(), 3u);
    EXPECT_EQ(j["history"][0]["step"], "calibrate-beta");
    // The press number counts within its step, so the second press of calibrate-beta is 2 and the
    // count starts over for simulate.
    EXPECT_EQ(j["history"][1]["press"], 2);
    EXPECT_EQ(j["history"][2]["step"], "simulate");
    // Simula works out no travel cost, so the key is there with null rather than with a 0 that
    // could be read as a cost.
    EXPECT_TRUE(j["history"][2]["cTot"].is_null());
    // Beta is held as a float and widened for the JSON. The value is therefore that of 0.1f, about
    // 0.1000000015, and comparing with the double 0.1 would fail.
    EXPECT_EQ(j["beta"].get<double>(), static_cast<double>(0.1f));
    // After a Simula the observed activities are the model's own output.
    EXPECT_EQ(j["observed"]["replaced"], true);
    EXPECT_TRUE(contains(r.err, "attenzione: E è uguale a Esim")) << r.err;
    EXPECT_TRUE(contains(file("r.html"), "le attivit&agrave; osservate"));
}

// A Gamma cell in a block no step reads (an activity inducing a sector that
// only residents induce), where C is not 0: said after the load, not again
// before the run for the same cells, and listed in the report.
TEST_F(SampleRuns, CoefficientsNoStepReadsAreNamed) {
    // The altered state is built with the model's own load and save functions, because the sample
    // itself has no such cell.
    auto s = std::make_unique<ModelState>(readStudyArea(dir.path()));
    ASSERT_TRUE(loadStateFile(*s, (dir.path() / "sample.OMB").string()));
    const SectorLayout& L = s->layout;
    // The first sector of the spop group, the one induced by residents. Row 0 is an activity,
    // which makes this cell one that no step reads.
    const std::int32_t spop = L.sectStart[SectorLayout::spop];
    // The warning concerns pairs in which both Gamma and C differ from 0. If C were 0 here, the
    // edit below would not produce one.
    ASSERT_NE(s->C.element(0, spop, 0), 0.0f);
    // 0.125 is exact in binary, so the message shows it as 0.125000 without a rounding tail.
    s->Gamma.element(0, spop, 0) = 0.125f;
    ASSERT_TRUE(saveStateFile(*s, (dir.path() / "gamma.OMB").string()));

    const BatchRun r = run({"load", "gamma", "simulate", "report", "r.html", "--json", "r.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string said = "passo 1 (load gamma): 1 coppia di coefficienti Gamma e C diversi "
                             "da 0 che nessun passo legge";
    EXPECT_TRUE(contains(r.err, said)) << r.err;
    EXPECT_TRUE(contains(r.err, "riga «" + utf8Label(s->GammaRows[0]) + "», colonna «" +
                                    utf8Label(s->GammaCols[static_cast<std::size_t>(spop)]) +
                                    "» (Gamma 0.125000"))
        << r.err;
    // The first and the last occurrence are the same one, so the warning is printed exactly once
    // although two steps could give it.
    EXPECT_EQ(r.err.find("nessun passo legge"), r.err.rfind("nessun passo legge")) << r.err;
    const auto j = nlohmann::json::parse(file("r.json"));
    EXPECT_EQ(j["unread_coefficients"]["count"], 1);
    EXPECT_TRUE(contains(file("r.html"), "Coefficienti che il modello non legge"));

    // The unedited sample prints no warning at all, so the single pair counted above comes from
    // the edit alone.
    EXPECT_EQ(run({"load", "sample", "simulate"}).err, "") << "the sample has none";
}

// After Simula the observed E is gone from the state; the base file keeps it.
TEST_F(SampleRuns, ReportComparesWithTheObservedBase) {
    // The three presses overwrite the activities in memory. --observed sample brings the originals
    // back from sample.OMB, for the report alone.
    const BatchRun r = run({"load", "sample", "simulate", "3", "report", "r.html", "--json",
                            "r.json", "--observed", "sample"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, ""); // no warning: the observed data are the base's
    const auto j = nlohmann::json::parse(file("r.json"));
    EXPECT_EQ(j["observed"]["base"], "sample.OMB");
    // The counterpart of the warning case: the state was simulated, but the observed figures come
    // from the base file and so do not count as replaced.
    EXPECT_EQ(j["observed"]["replaced"], false);
    EXPECT_EQ(j["activities"][0]["observed_total"], 12579.0); // the sample's own E
    EXPECT_TRUE(contains(file("r.html"), "Dati osservati: sample.OMB"));
    EXPECT_EQ(j["state"]["steps"], "simulato in questa esecuzione: simulate (3 pressioni)");
    // No unit was given, so the key is null. The report does not assume one.
    EXPECT_EQ(j["cost_unit"], nullptr);
    EXPECT_TRUE(contains(file("r.html"), "Ombrive' 0.1")) << "the version";

    const BatchRun minutes =
        run({"load", "sample", "report", "m.html", "--json", "m.json", "--cost-unit", "minuti"});
    ASSERT_EQ(minutes.status, 0) << minutes.err;
    const auto m = nlohmann::json::parse(file("m.json"));
    EXPECT_EQ(m["cost_unit"], "minuti");
    // Nothing was computed between load and report, and the description of the state has to say
    // so.
    EXPECT_EQ(m["state"]["steps"], "come caricato");
    EXPECT_TRUE(contains(file("m.html"), "costi in minuti"));
    EXPECT_TRUE(contains(file("m.html"), "Costo medio (minuti)"));

    // The same state is reported twice, once with the observed data held in memory and once with
    // those read from the base file. For a state just loaded the two sources are equal.
    run({"load", "sample", "report", "a.html", "--json", "a.json"});
    run({"load", "sample", "report", "b.html", "--json", "b.json", "--observed", "sample"});
    auto a = nlohmann::json::parse(file("a.json")), b = nlohmann::json::parse(file("b.json"));
    // The "observed" block names the source and so differs by design. It is made equal first, and
    // then every other figure must agree.
    b["observed"] = a["observed"];
    EXPECT_EQ(a, b); // the state's own data, from the file or from memory

    // Eight bytes cannot be a state file. The message must blame the option, and no page may be
    // written without its observed data.
    dir.write("short.OMB", "12345678");
    const BatchRun bad = run({"load", "sample", "report", "c.html", "--observed", "short.OMB"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(contains(bad.err, "--observed: ")) << bad.err;
    EXPECT_TRUE(file("c.html").empty());
}

TEST_F(SampleRuns, ReportPageIsSelfContained) {
    const BatchRun r = run({"load", "sample", "fit-beta", "report", "r.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = file("r.html");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    // Traces of content the page would have to fetch: scripts, linked styles, images by address,
    // imports and web links.
    for (const char* outside : {"<script", "<link", "src=", "url(", "@import", "https:"})
        EXPECT_FALSE(contains(page, outside)) << outside;
    EXPECT_TRUE(isValidUtf8(page));
    // At least two general charts, one for each of the 11 activities and one for each of the 3
    // resident groups. Only tags at the start of a line are counted.
    EXPECT_GE(countLines(page, "<svg"), 2u + 11u + 3u);
    EXPECT_TRUE(contains(page, "Industria manifatturiera"));
    EXPECT_TRUE(contains(page, "Storia delle pressioni"));
}

TEST_F(SampleRuns, HistoryHasOneRowPerPressAsItGoes) {
    // Four steps that record presses, with a different number of rows each, so that a row in the
    // wrong place shows.
    const BatchRun r = run({"--history", "h.csv", "load", "sample", "simulate", "2",
                            "calibrate-beta", "3", "fit-beta", "--max", "4", "calibrate-w"});
    // fit-beta uses up its 4 evaluations without an answer, which gives status 3 at the end but
    // does not keep calibrate-w from running.
    ASSERT_EQ(r.status, 3) << r.err; // fit-beta stopped on --max
    auto rows = linesOf(file("h.csv"));
    for (std::string& row : rows) // CSV rows end with CR LF
        if (!row.empty() && row.back() == '\r')
            row.pop_back();
    // The heading, 2 presses of simulate, 3 of calibrate-beta, 4 evaluations of fit-beta and 1 of
    // calibrate-w: 11 rows. The steps therefore begin at rows 1, 3, 6 and 10.
    ASSERT_EQ(rows.size(), 1u + 2u + 3u + 4u + 1u);
    EXPECT_EQ(rows[0], "step,press,beta,cTot,cTotCal,change");
    // The two cost columns are empty for simulate, which computes none. 0.15 is the beta the
    // sample is loaded with.
    EXPECT_EQ(rows[1].rfind("simulate,1,0.15,,,", 0), 0u) << rows[1];
    EXPECT_EQ(rows[3].rfind("calibrate-beta,1,0.112,381140.25,", 0), 0u) << rows[3];
    // fit-beta starts its search from 0, whatever beta the presses before it had reached.
    EXPECT_EQ(rows[6].rfind("fit-beta,1,0,381140.25,", 0), 0u) << rows[6];
    EXPECT_EQ(rows[10].rfind("calibrate-w,1,", 0), 0u) << rows[10];
}

TEST_F(SampleRuns, HistoryFileThatCannotBeCreatedStopsBeforeAnyStep) {
    // The path leads into a folder that does not exist. The line itself is well formed, so the
    // status is 1 and not 2, and the missing x.OMB shows that not even the save was reached.
    const BatchRun r = run({"--history", "no/such/folder/h.csv", "load", "sample", "save", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "--history")) << r.err;
    EXPECT_TRUE(file("x.OMB").empty());
}

// The exported FijCal are Calib. Beta's modelled flows: their cost on Cij
// is the printed cTotCal (up to the order of the sums) and the state is
// unchanged.
TEST_F(SampleRuns, ExportFijCalGivesTheModelledFlows) {
    // The order matters. Both exports and the save come before the button, which changes Beta, so
    // the flows belong to the loaded beta, the one the button's first line reports on.
    const BatchRun r = run({"load", "sample", "export", "FijCal", "fijcal.csv", "export", "Cij",
                            "cij.csv", "save", "after.OMB", "calibrate-beta"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Computing the modelled flows for an export must not touch the state: the copy saved after it
    // equals the sample byte for byte.
    EXPECT_EQ(file("after.OMB"), file("sample.OMB"));
    auto s = std::make_unique<ModelState>(readStudyArea(dir.path()));
    matrix FijCal(s->Fij.rows(), s->Fij.cols(), 1), Cij(s->Cij.rows(), s->Cij.cols(), 1);
    ASSERT_TRUE(
        loadMatrixCsv(FijCal, (dir.path() / "fijcal.csv").string(), 0, &s->FijRows, &s->FijCols));
    ASSERT_TRUE(loadMatrixCsv(Cij, (dir.path() / "cij.csv").string(), 0, &s->CijRows, &s->CijCols));
    double cost = 0.0;
    // The total cost is the sum of flow times cost over all pairs, taken in double. The printed
    // figure was summed in another way, which is why a relative difference of 1e-5 is allowed.
    for (std::int32_t i = 0; i < FijCal.rows(); ++i)
        for (std::int32_t j = 0; j < FijCal.cols(); ++j)
            cost += double(FijCal.element(i, j, 0)) * double(Cij.element(i, j, 0));
    // The exports and the save print nothing on standard output, so the first line is that of
    // calibrate-beta.
    const std::string line = linesOf(r.out).at(0);
    const double printed = parseLeadingNumber(line.substr(line.find("cTotCal=") + 8));
    EXPECT_NEAR(cost, printed, printed * 1e-5);
    EXPECT_TRUE(contains(file("fijcal.csv"), "Civitavecchia"));
}

// The page's commands "$b --dir examples/sample ...", continuation lines
// joined, as the words after that prefix. The page writes its files into
// /tmp/cal/; the test keeps them in its own folder.
std::vector<std::vector<std::string>> pageCommands(const std::string& page) {
    const std::string prefix = "$b --dir examples/sample ", folder = "/tmp/cal/";
    std::vector<std::vector<std::string>> commands;
    std::string command;
    // True while the line before ended in a backslash. The next line then belongs to the command
    // even though it lacks the prefix.
    bool continued = false;
    for (const std::string& line : linesOf(page)) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        std::string text = line.substr(start);
        // Prose and the output quoted on the page are skipped here, as are commands that do not
        // begin with exactly this prefix.
        if (!continued && text.rfind(prefix, 0) != 0)
            continue;
        if (!continued)
            text.erase(0, prefix.size());
        continued = text.back() == '\\';
        // The backslash is dropped and a space added, so the last word of one line does not run
        // into the first of the next: "simulate \" and "save x" join as "simulate  save x".
        command += (continued ? text.substr(0, text.size() - 1) : text) + " ";
        if (continued)
            continue;
        // Words are split at white space alone and quotes have no meaning, so a command on the
        // page must not contain an argument with a space in it.
        std::istringstream words(command);
        std::vector<std::string>& args = commands.emplace_back();
        // The folder is removed only at the start of a word: "/tmp/cal/prima.html" becomes
        // "prima.html", which run() then places in the test's own folder.
        for (std::string word; words >> word;)
            args.push_back(word.rfind(folder, 0) == 0 ? word.substr(folder.size()) : word);
        command.clear();
    }
    return commands;
}

// The calibration page's session, command for command as the page writes
// them, with the lines and figures it quotes.
TEST_F(SampleRuns, TheCalibrationPageSession) {
    const std::string page = readFile(OMBRIVE_DOCS_DIR "/calibration.md");
    const auto commands = pageCommands(page);
    // The commands are used by position below. A command added to the page, or one whose prefix is
    // written differently, has to be followed up here.
    ASSERT_EQ(commands.size(), 3u) << page;
    // First the page itself must contain these figures. The runs below then have to produce them,
    // so neither the page nor the tool can change alone.
    for (const char* printed :
         {"report: /tmp/cal/prima.html scritto; flussi SRMSE=0.6772 R2=0.9750 parte comune=0.8829 "
          "Sorensen=0.4004; pendolari R2=0.9806",
          "eval=1 beta=0.000000 cTot=381140.250 cTotCal=1481963.875 r=2.888e+00",
          "fit-beta: beta=0.097118 cTot=381140.250 cTotCal=381141.031 r=2.283e-06 valutazioni=10",
          "passo 3 (calibrate-w --until 1e-04 --max 1000): non stabile dopo 718 pressioni",
          "«Trasporti e logistica» (settore) 100.07 %, ×0.9993",
          "simulate: stabile dopo 5 pressioni (variazione 3.718e-07 <= 1.000e-06)."})
        EXPECT_TRUE(contains(page, printed)) << printed;

    // The three commands run in the page's order in one folder, so files written by one are there
    // for those after it.
    const BatchRun start = run(commands[0]);
    ASSERT_EQ(start.status, 0) << start.err;
    // The comparison starts at "scritto" because the file name before it differs: the page shows
    // its own folder, the run a plain name.
    EXPECT_TRUE(contains(start.out, "scritto; flussi SRMSE=0.6772 R2=0.9750 parte comune=0.8829 "
                                    "Sorensen=0.4004; pendolari R2=0.9806"));

    const BatchRun calibrate = run(commands[1]);
    // The weights settle in shape, but nine totals stay a few parts in ten
    // thousand out of reach: not settled, and the steps after it run.
    ASSERT_EQ(calibrate.status, 3) << calibrate.err;
    EXPECT_TRUE(contains(calibrate.err, "passo 3 (calibrate-w --until 1e-04 --max 1000): non "
                                        "stabile dopo 718 pressioni"))
        << calibrate.err;
    EXPECT_TRUE(contains(calibrate.err, "«Trasporti e logistica» (settore) 100.07 %, ×0.9993"))
        << calibrate.err;
    const std::string& out = calibrate.out;
    for (const char* quoted :
         {"eval=1 beta=0.000000 cTot=381140.250 cTotCal=1481963.875 r=2.888e+00\n"
          "eval=2 beta=0.150000",
          "eval=3 beta=0.137787",
          "fit-beta: beta=0.097118 cTot=381140.250 cTotCal=381141.031 r=2.283e-06 valutazioni=10 "
          "(il beta con sei decimali più vicino alla radice: sei decimali non possono "
          "avvicinarsi di più.)",
          "press=1 change=3.216e-01\npress=2 change=3.689e-02\n",
          "flussi SRMSE=0.3659 R2=0.9927 parte comune=0.9257 Sorensen=0.6666; pendolari R2=0.9999"})
        EXPECT_TRUE(contains(out, quoted)) << quoted;
    const auto j = nlohmann::json::parse(file("rapporto.json"));
    // The page quotes three decimals, and 5e-4 is half a unit of the last one. Observed and
    // modelled mean cost agree to that precision once beta is fitted.
    EXPECT_NEAR(j["flows"]["observed_mean_cost"].get<double>(), 11.008, 5e-4);
    EXPECT_NEAR(j["flows"]["modelled_mean_cost"].get<double>(), 11.008, 5e-4);
    for (const char* group : {"activities", "residents"})
        for (const auto& c : j[group]) {
            const double total = c["observed_total"], modelled = c["modelled_total"];
            // The modelled total of each group may miss the observed one by less than 0.1 %. The
            // sector named in the message above, at 100.07 %, is within that.
            EXPECT_LT(std::fabs(modelled / total - 1.0), 1e-3) << c["name"];
            EXPECT_LE(c["srmse"].get<double>(), 0.0013) << c["name"];
        }
    // One heading row, 10 evaluations of fit-beta and 718 presses of calibrate-w. These are the
    // counts the messages above give.
    EXPECT_EQ(linesOf(file("storia.csv")).size(), 1u + 10u + 718u);

    // r at the two six-decimal neighbours, from Calib. Beta's own totals.
    for (const auto& [b, r] : {std::pair{"0.097117", 1.0e-05}, std::pair{"0.097119", 6.4e-06}}) {
        const BatchRun press = run({"load", "sample", "beta", b, "calibrate-beta"});
        const std::string line = linesOf(press.out).at(0);
        const double cTotCal = parseLeadingNumber(line.substr(line.find("cTotCal=") + 8));
        // 381140.25 is the observed cost cTot. The allowance of 0.05e-5 is half a unit in the last
        // digit of the figure 1.0e-05.
        EXPECT_NEAR(std::fabs(cTotCal / 381140.25 - 1.0), r, 0.05e-5) << line;
    }
    // The button works with the three decimals its box shows, so it settles at 0.097 where
    // fit-beta reaches 0.097118.
    const BatchRun button = run({"load", "sample", "calibrate-beta", "--until", "1e-3"});
    EXPECT_TRUE(contains(button.out, "calibrate-beta: stabile dopo 5 pressioni")) << button.out;
    EXPECT_TRUE(contains(button.out, "beta=0.097 ")) << button.out;

    const BatchRun forecast = run(commands[2]);
    ASSERT_EQ(forecast.status, 0) << forecast.err;
    // The forecast must also be free of warnings, not just succeed.
    EXPECT_EQ(forecast.err, "");
    EXPECT_TRUE(contains(forecast.out, "simulate: stabile dopo 5 pressioni (variazione "
                                       "3.718e-07 <= 1.000e-06)."))
        << forecast.out;
}

// A command line that must be refused, with a part of the message that explains it.
struct BadLine {
    std::vector<std::string> args;
    const char* says;
};

TEST(BatchRunArguments, BadTolerancesAndCountsAreRefused) {
    // "nan" and "1e-3x" are the subtle ones. The first can be read as a number but is not greater
    // than 0, and the second begins with a valid number, so the whole text has to be checked.
    const BadLine cases[] = {
        {{"simulate", "--until", "0"}, "TOL deve essere un numero maggiore di 0"},
        {{"simulate", "--until", "-1e-3"}, "TOL deve essere un numero maggiore di 0"},
        {{"calibrate-w", "--until", "abc"}, "TOL deve essere un numero maggiore di 0"},
        {{"calibrate-beta", "--until", "nan"}, "TOL deve essere un numero maggiore di 0"},
        {{"calibrate-beta", "--until", "1e-3x"}, "TOL deve essere un numero maggiore di 0"},
        {{"simulate", "--until", "1e-3", "--max", "0"}, "N deve essere un numero intero"},
        {{"simulate", "--until", "1e-3", "--max", "-4"}, "N deve essere un numero intero"},
        {{"fit-beta", "--tol", "0"}, "TOL deve essere un numero maggiore di 0"},
        {{"fit-beta", "--max", "0"}, "N deve essere un numero intero"},
        {{"simulate", "--max", "5"}, "--max vale solo con --until"},
        {{"simulate", "3", "--until", "1e-3"}, "N e --until non vanno insieme"},
        {{"report"}, "manca l'argomento FILE"},
    };
    for (const BadLine& c : cases) {
        const BatchRun r = runBatchTool(c.args);
        // None of these lines names a study folder or loads a state. They have to be refused on
        // their arguments alone, with status 2.
        EXPECT_EQ(r.status, 2) << c.args[0] << " " << c.says;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    }
}

TEST(BatchRunArguments, HelpShowsTheNewStepsAndStatusThree) {
    // Help that was asked for is a normal result: status 0, with the text on standard output and
    // not on standard error.
    const BatchRun r = runBatchTool({"--help"});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "ombrive-batch [OPZIONI] PASSO [PASSO ...]")) << r.out;
    for (const char* part : {"--until TOL", "fit-beta", "report FILE", "--history", "FijCal",
                             "3 se tutti i passi riescono"})
        EXPECT_TRUE(contains(r.out, part)) << part;
}

// A label read as Windows-1252 reaches the report as UTF-8.
TEST(BatchReportLabels, AreValidUtf8) {
    TempDir dir;
    // The byte E0 is "à" in Windows-1252, but followed by nothing it is not valid UTF-8. Copied as
    // it is, it would make both output files invalid.
    writeLabelFiles(dir, {{"zone.dat", {"Citt\xE0", "Borgo"}}, {"ind.dat", {"Industria"}}});
    const BatchRun r =
        runBatchTool({"--dir", dir.path().string(), "report", "r.html", "--json", "r.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = readFile(dir.path() / "r.json"),
                      page = readFile(dir.path() / "r.html");
    EXPECT_TRUE(isValidUtf8(json));
    EXPECT_TRUE(isValidUtf8(page));
    // The same letter in UTF-8 is the two bytes C3 A0.
    EXPECT_TRUE(contains(page, "Citt\xC3\xA0"));
    EXPECT_TRUE(contains(json, "\"max_gap_location\": \"Citt\xC3\xA0\""));
}

} // namespace

} // namespace ombrive
