/*
 * Runs the batch tool's sweep command on small scenario files and checks what it leaves behind:
 * exit status, messages, tables, saved states, logs and the report page. A test passes scenario
 * JSON and extra options to sweep(), which leaves its results in dir/"out", or calls
 * runBatchTool() directly when it needs other commands. Where exact results matter, the same steps
 * are run one at a time and the files compared byte for byte. Since a sweep is refused over
 * finished results unless it resumes, tests that sweep twice clear "out" in between.
 */
#include "base/FileError.h"
#include "tests/batch/BatchProcess.h"
#include "tests/batch/SweepFixture.h"
#include "tests/support/FaultFixture.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

namespace ombrive {

namespace {

// Three distinct lists of steps appear here: the default one, shared by "plain" and "port", and
// the lists of "costs" and "bad-file", which replace it. A sweep makes one reference run per list,
// so the order of the scenarios fixes the names riferimento, riferimento-2 and riferimento-3.
// "bad-file" loads a file that does not exist, so a full sweep of this text ends with status 1.
const char* const scenarios = R"({
  "base": "sample.OMB", "steps": ["simulate", "2", "calibrate-beta"],
  "scenarios": [
    {"name": "plain"},
    {"name": "port", "beta": "0.12",
     "edits": [{"matrix": "D", "rows": "Porto di Civitavecchia", "cols": 0, "op": "set", "value": 777.5}]},
    {"name": "costs", "edits": [{"matrix": "Cij", "op": "scale", "value": 2}], "steps": ["simulate"]},
    {"name": "bad-file", "steps": ["load", "manca.OMB"]}
  ]})";

// Three jobs run at once, so a scenario that leaked state into another would show up as a
// difference from the files made by separate runs.
TEST_F(Sweep, StatesAreThoseOfTheSameStepsRunOneAtATime) {
    const BatchRun run = sweep(scenarios, {"--save-states", "--jobs", "3"});
    EXPECT_EQ(run.status, 1) << run.err; // one scenario fails
    EXPECT_NE(run.err.find("scenario \"bad-file\": passo 1 (load manca.OMB)"), std::string::npos)
        << run.err;

    const fs::path area = dir / "area";
    // The port edit as the editor's vector form: D is 14 locations x 11 sectors.
    write(area / "porto.txt", "14 11 1\n----\n----\n14 1 777.5\n");
    // The same default steps as "plain", given as a command line in a fresh run of the tool.
    const BatchRun plain = runBatchTool({"--dir", area.string(), "load", "sample", "simulate", "2",
                                         "calibrate-beta", "save", "plain.OMB"});
    // The edit and beta come before the steps, the order in which the sweep must apply them.
    // Vector form counts from 1 and the scenario file from 0: "cols": 0 there is column 1 here,
    // and row 14 is Porto di Civitavecchia.
    const BatchRun port = runBatchTool({"--dir", area.string(), "load", "sample", "import", "D",
                                        "porto.txt", "--form", "vector", "beta", "0.12", "simulate",
                                        "2", "calibrate-beta", "save", "port.OMB"});
    // Both runs must have succeeded before the states they save can serve as the expected ones.
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(port.status, 0) << port.err;
    EXPECT_EQ(readFile(dir / "out" / "states" / "plain.OMB"), readFile(area / "plain.OMB"));
    EXPECT_EQ(readFile(dir / "out" / "states" / "port.OMB"), readFile(area / "port.OMB"));
    // The log of a scenario is the standard output that the same steps print when run alone.
    EXPECT_EQ(readFile(dir / "out" / "logs" / "plain.txt"), plain.out);
    // A failed scenario leaves no state, even under --save-states, so a file in "states" belongs
    // to a scenario that got to its end.
    EXPECT_FALSE(fs::exists(dir / "out" / "states" / "bad-file.OMB"));
}

// E is the first matrix of a state file: 14 locations x 11 sectors.
double totalOfE(const std::string& state) {
    // Summed in double, because the caller compares the total for equality with the figure printed
    // in the summary.
    double total = 0.0;
    // 14 * 11 = 154 floats of 4 bytes, so the state must hold at least 616 bytes.
    for (std::size_t n = 0; n < 14 * 11; ++n) {
        float v;
        // Copied out rather than read through a cast pointer, since the bytes of a string carry no
        // promise of alignment for a float.
        std::memcpy(&v, state.data() + 4 * n, 4);
        total += v;
    }
    return total;
}

TEST_F(Sweep, SummaryHasOneRowPerScenario) {
    const BatchRun run = sweep(scenarios, {"--save-states"});
    const std::vector<std::string> lines = summaryLines();
    // 1 header + 4 scenarios + 3 reference runs = 8 lines. It is an ASSERT because lines[0] is
    // read next.
    ASSERT_EQ(lines.size(), 8u) << run.err; // and a reference run per list of steps
    // rfind with position 0 can match at the start alone, so this tests a prefix; the sector
    // columns that follow are left open.
    EXPECT_EQ(
        lines[0].rfind("name,status,presses,beta,E_total,P_total,Industria manifatturiera,", 0),
        0u);
    const std::size_t columns = fieldsOf(lines[0]).size();
    std::set<std::string> seen;
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const std::vector<std::string> f = fieldsOf(lines[n]);
        // A failed run must still fill its row with empty fields, so that a reader can address
        // columns by number in any row.
        ASSERT_EQ(f.size(), columns) << lines[n];
        seen.insert(f[0]);
        if (f[0] == "plain") {
            EXPECT_EQ(f[1], "ok");
            // "simulate 2" counts two presses and "calibrate-beta" one more.
            EXPECT_EQ(f[2], "3");
            const double expected = totalOfE(readFile(dir / "out" / "states" / "plain.OMB"));
            // Compared for equality, not within a tolerance: the digits in the table must read
            // back as the very same double as the sum over the saved state.
            EXPECT_EQ(std::strtod(f[4].c_str(), nullptr), expected) << lines[n];
        }
        if (f[0] == "costs") {
            // One press, not three: a scenario's own steps replace the default list and are not
            // added to it.
            EXPECT_EQ(f[2], "1");
        }
        if (f[0] == "bad-file") {
            EXPECT_EQ(f[1], "failed");
            // From beta on, the fields of a failed run are blank, so that no figure from a
            // half-done run can be taken for a result.
            for (std::size_t k = 3; k < f.size(); ++k)
                EXPECT_EQ(f[k], "") << k;
        }
    }
    // Seven rows that give seven different names also prove that no name occurs twice.
    EXPECT_EQ(seen, (std::set<std::string>{"plain", "port", "costs", "bad-file", "riferimento",
                                           "riferimento-2", "riferimento-3"}));
    // "costs" is second in order of distinct step lists, so it is compared with riferimento-2 and
    // not with the run of the default steps.
    EXPECT_NE(
        readFile(dir / "out" / "differences.csv").find("costs,riferimento-2,E,Civitavecchia,"),
        std::string::npos);
}

// Runs the first half, damages the tables as an interrupted run would, then resumes and expects
// the tables of an undisturbed sweep.
TEST_F(Sweep, ShardsAndResumeRunEveryScenarioOnce) {
    // The first of two slices holds "plain" and "port"; "bad-file" is in the other one, hence
    // status 0.
    ASSERT_EQ(sweep(scenarios, {"--shard", "1/2"}).status, 0);
    EXPECT_EQ(summaryLines().size(), 4u); // header, riferimento, plain, port
    // A kill mid-write leaves a cut line; the rows of a scenario in flight may
    // be in the table of differences without its summary row.
    std::ofstream(dir / "out" / "summary.csv", std::ios::app) << "cos";
    // This row has no summary row for "costs" to go with it, so the resumed sweep must take
    // "costs" as not done. The odd figures 1,2,1,1 make the row easy to find again afterwards.
    std::ofstream(dir / "out" / "differences.csv", std::ios::app)
        << "costs,riferimento-2,E,Civitavecchia,Costruzioni,1,2,1,1\r\n";
    const BatchRun resumed = sweep(scenarios, {"--resume"});
    EXPECT_EQ(resumed.status, 1) << resumed.err; // bad-file fails again
    // A multiset keeps repeats, so a scenario run a second time by --resume would show as a second
    // entry.
    std::multiset<std::string> names;
    for (const std::string& line : summaryLines())
        names.insert(line.substr(0, line.find(',')));
    // The cut "cos" must be gone as well: left in the table it would be one more name, or would
    // run into the row appended after it.
    EXPECT_EQ(names, (std::multiset<std::string>{"name", "plain", "port", "costs", "bad-file",
                                                 "riferimento", "riferimento-2", "riferimento-3"}));
    // Resuming drops the rows of an unfinished scenario before running it anew; otherwise "costs"
    // would have two sets of differences.
    EXPECT_EQ(readFile(dir / "out" / "differences.csv").find("Costruzioni,1,2,1,1"),
              std::string::npos);

    // Without --resume a folder that already holds results is refused, so finished work is not
    // overwritten by mistake.
    const BatchRun again = sweep(scenarios);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("usare --resume"), std::string::npos) << again.err;
}

TEST_F(Sweep, RunsThatDoNotSettleAreMarked) {
    const BatchRun run = sweep(R"({"base": "sample.OMB", "scenarios": [
        {"name": "short", "steps": ["simulate", "--until", "1e-12", "--max", "2"]},
        {"name": "long", "steps": ["simulate", "--until", "0.5"]}]})");
    // Status 3 tells a run that did not settle from a failure, which gives 1. Both scenarios still
    // get their row.
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("scenario \"short\": non si è assestato"), std::string::npos) << run.err;
    std::set<std::string> rows;
    // The nested finds give the third comma, so the text kept is name, status and presses:
    // "short,not-settled,2" out of the whole row.
    for (const std::string& line : summaryLines())
        rows.insert(line.substr(0, line.find(',', line.find(',', line.find(',') + 1) + 1)));
    EXPECT_TRUE(rows.count("short,not-settled,2")) << *rows.begin();
    EXPECT_TRUE(rows.count("long,ok,1"));
}

// "none" has an empty list of steps, which is not the same as having no list: it overrides the
// default "simulate" and leaves the base as loaded.
const char* const rankedScenarios = R"({"base": "sample.OMB", "steps": ["simulate"], "scenarios": [
    {"name": "none", "steps": []},
    {"name": "port", "edits": [{"matrix": "D", "rows": "Porto di Civitavecchia",
                                "op": "scale", "value": 3}]},
    {"name": "plain"}]})";

// Sweeps the same scenarios twice, first against their reference runs and then against the base,
// because the choice changes which scenarios count as moving something.
TEST_F(Sweep, ReportRanksScenariosByWhatTheyMove) {
    const fs::path page = dir / "confronto.html";
    const BatchRun run = sweep(rankedScenarios, {"--report", page.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = readFile(page);
    const std::size_t port = text.find("<td class=\"name\">port</td>");
    const std::size_t plain = text.find("<td class=\"name\">plain</td>");
    const std::size_t none = text.find("<td class=\"name\">none</td>");
    ASSERT_NE(port, std::string::npos);
    // The place in the page's text stands for the rank: a row found earlier is ranked higher.
    EXPECT_LT(port, none);
    EXPECT_LT(port, plain);
    // Against their references neither "none" nor "plain" moves anything.
    const std::size_t still = text.find("<td>0.0</td><td>0.0</td>");
    EXPECT_NE(still, std::string::npos);
    // Searching on from just past the first match proves a second such pair, one for "none" and
    // one for "plain".
    EXPECT_NE(text.find("<td>0.0</td><td>0.0</td>", still + 1), std::string::npos);
    EXPECT_EQ(text.find("<td class=\"name\">riferimento</td>"), std::string::npos)
        << "a reference run ranked as a scenario";
    // The locations that gain and lose most, for the port only.
    EXPECT_NE(text.find("<h3>port</h3><div class=\"scroll\"><table><tr><th>#</th>"
                        "<th class=\"name\">Addetti: crescono</th>"),
              std::string::npos);
    EXPECT_NE(text.find("<h3>plain</h3><p class=\"note\">Nessun luogo cambia.</p>"),
              std::string::npos);
    EXPECT_NE(text.find("senza una geometria delle zone"), std::string::npos); // none copied
    EXPECT_EQ(text.find("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"520\""),
              std::string::npos);
    // The page must stand on its own when it is mailed or moved, so none of the usual ways to pull
    // in another resource may occur in it.
    for (const char* outside : {"src=", "href=", "url(", "@import", "<script", "<link"})
        EXPECT_EQ(text.find(outside), std::string::npos) << outside;

    // Against the loaded base, which is not at the fixed point, running the
    // steps alone moves jobs too.
    fs::remove_all(dir / "out");
    // The first sweep's results are gone by now, without which this run would be refused for want
    // of --resume.
    const BatchRun old =
        sweep(rankedScenarios, {"--report", page.string(), "--compare-with", "base"});
    ASSERT_EQ(old.status, 0) << old.err;
    const std::string base = readFile(page);
    EXPECT_LT(base.find("<td class=\"name\">plain</td>"),
              base.find("<td class=\"name\">none</td>"));
    // find and rfind agree when the pair occurs no more than once: "plain" now differs from the
    // base, and "none" alone can show zeros.
    EXPECT_EQ(base.find("<td>0.0</td><td>0.0</td>"), base.rfind("<td>0.0</td><td>0.0</td>"));
}

// The sessions of the scenarios' page: the calibrated sample, then its example
// scenario file beside it, with the figures the page quotes.
TEST_F(Sweep, TheExampleSweepFromTheCalibratedSample) {
    const fs::path area = dir / "area", cal = dir / "cal";
    fs::create_directories(cal);
    // One command fits and calibrates, then writes the history, both reports and the state. These
    // go to "cal", outside the folder given by --dir, so their paths are passed in full.
    const BatchRun calibrated =
        runBatchTool({"--dir", area.string(), "--history", (cal / "storia.csv").string(), "load",
                      "sample", "fit-beta", "calibrate-w", "--until", "1e-4", "--max", "1000",
                      "report", (cal / "rapporto.html").string(), "--json",
                      (cal / "rapporto.json").string(), "save", (cal / "calibrato.OMB").string()});
    // The sample's observed totals are a few parts in ten thousand out of the
    // model's reach at the fitted beta: W is balanced but not settled, as the
    // page says, and the state is still saved.
    ASSERT_EQ(calibrated.status, 3) << calibrated.err;
    EXPECT_NE(calibrated.err.find("non stabile dopo 718 pressioni"), std::string::npos)
        << calibrated.err;
    ASSERT_TRUE(fs::exists(cal / "calibrato.OMB"));
    fs::copy_file(sampleDir().parent_path() / "scenari.json", cal / "scenari.json");
    // Geometry placed beside the label files is found without --zones, which is what gives this
    // report its maps.
    fs::copy_file(sampleDir() / "zone.gpkg", area / "zone.gpkg");
    const fs::path out = cal / "scenari";
    const BatchRun run =
        runBatchTool({"--dir", area.string(), "sweep", (cal / "scenari.json").string(), "--out",
                      out.string(), "--report", (out / "confronto.html").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("ombrive-batch: sweep: 6/6 scenari, "), std::string::npos) << run.err;
    const std::string summary = readFile(out / "summary.csv");
    // The header and six rows, the row of the reference among them, which agrees with the 6/6 in
    // the message above.
    EXPECT_EQ(linesOf(summary).size(), 7u);
    // The leading line break ties the match to the start of a row, and the closing comma makes it
    // cover the whole number rather than its first digits.
    EXPECT_NE(summary.find("\nriferimento,ok,5,0.097118,39774.17482876778,"), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("\nporto-x1.5,ok,8,0.097118,40955.473739147186,"), std::string::npos)
        << summary;
    EXPECT_EQ(linesOf(readFile(out / "differences.csv")).size(), 579u);
    const std::string zones = readFile(out / "zones.csv");
    // After the location come the reference value, the scenario's value, their difference and the
    // difference over the reference. For Porto di Civitavecchia 2025 - 1350 = 675 and 675 / 1350 =
    // 0.5; for the closed plant 0 - 420 = -420, a ratio of -1.
    for (const char* row :
         {"porto-x1.5,riferimento,E,Civitavecchia,12359.358032226562,12803.473236083984,"
          "444.1152038574219,0.035933517153513\r\n",
          "porto-x1.5,riferimento,E,Porto di Civitavecchia,1350,2025,675,0.5\r\n",
          "porto-x1.5,riferimento,P,Civitavecchia,40750.35028076172,41603.631103515625,"
          "853.2808227539062,0.02093922670296017\r\n",
          "centrale-chiusa,riferimento,E,Centrale di Torrevaldaliga,420,0,-420,-1\r\n"})
        EXPECT_NE(zones.find(row), std::string::npos) << row;
    // With the zones' geometry beside the label files, a map of each change.
    const std::string page = readFile(out / "confronto.html");
    for (const char* title :
         {"Addetti: porto-x1.5 − riferimento", "Residenti: centrale-chiusa − riferimento"}) {
        const std::size_t at = page.find(title);
        ASSERT_NE(at, std::string::npos) << title;
        // rfind gives npos, the largest value of its type, when no drawing starts before the
        // title, and then the comparison fails. A hit means that the title belongs to a page with
        // a map opened ahead of it.
        EXPECT_LT(page.rfind("<svg", at), at) << title;
    }
    EXPECT_EQ(page.find("nessuna mappa"), std::string::npos);
    // The log must tell the same count of presses as the reference's summary row, 5.
    EXPECT_NE(readFile(out / "logs" / "riferimento.txt")
                  .find("simulate: stabile dopo 5 pressioni (variazione 3.718e-07 <= 1.000e-06)."),
              std::string::npos);
}

// --zones names a geometry kept outside the study folder; one that is not
// there leaves the page without maps and says why, the sweep still done.
TEST_F(Sweep, ZonesNamedOnTheCommandLineDrawTheMaps) {
    const char* const json = R"({"base": "sample.OMB", "steps": ["simulate"], "scenarios": [
        {"name": "port", "edits": [{"matrix": "Cij", "op": "scale", "value": 2}]}]})";
    // Both the folder and the file name differ from the default place, so maps can come from the
    // option alone.
    const fs::path geometry = dir / "gis" / "comuni.gpkg";
    fs::create_directories(geometry.parent_path());
    fs::copy_file(sampleDir() / "zone.gpkg", geometry);
    const fs::path page = dir / "confronto.html";
    const BatchRun drawn = sweep(json, {"--report", page.string(), "--zones", geometry.string()});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const std::string text = readFile(page);
    const std::size_t at = text.find("Addetti: port − riferimento");
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(text.rfind("<svg", at), at);

    // The page stays where it is while the results go, so the next run starts afresh but finds an
    // old page with a map in it.
    fs::remove_all(dir / "out");
    const BatchRun missing =
        sweep(json, {"--report", page.string(), "--zones", (dir / "manca.gpkg").string()});
    // Missing geometry is a warning and not a failure: the scenarios have run and their tables are
    // valid without it.
    EXPECT_EQ(missing.status, 0) << missing.err;
    EXPECT_NE(missing.err.find("attenzione: --report: nessuna mappa: "), std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find("manca.gpkg"), std::string::npos) << missing.err;
    // The page of the first run had this title at the same path, so its absence also shows that
    // the page was written again.
    EXPECT_EQ(readFile(page).find("Addetti: port − riferimento"), std::string::npos);
}

// The slices run in reverse order and the second meets a summary already there. It is let in
// without --resume, since none of its own scenarios has a row yet.
TEST_F(Sweep, ShardsShareOneFolder) {
    EXPECT_EQ(sweep(scenarios, {"--shard", "2/2"}).status, 1); // costs, bad-file
    EXPECT_EQ(sweep(scenarios, {"--shard", "1/2"}).status, 0); // plain, port
    // The count also covers the header: "name" must occur once, so the later slice appends to the
    // table without a second header.
    std::multiset<std::string> names;
    for (const std::string& line : summaryLines())
        names.insert(line.substr(0, line.find(',')));
    // Each reference run once, from the slice of the first scenario compared with it.
    EXPECT_EQ(names, (std::multiset<std::string>{"name", "plain", "port", "costs", "bad-file",
                                                 "riferimento", "riferimento-2", "riferimento-3"}));
}

// Scenario "a" is sound and comes first. If checking were done scenario by scenario, it would have
// run and left a summary before "b" was refused.
TEST_F(Sweep, BadScenariosAreRefusedBeforeAnythingRuns) {
    // Each case is one edit, spliced into scenario "b" below, with the part of the message it must
    // produce. Messages count edits from 1.
    const struct {
        const char* edit;
        const char* fragment;
    } cases[] = {
        {R"({"matrix": "D", "rows": "Atlantide", "op": "set", "value": 1})",
         "scenario \"b\": modifica 1: etichetta \"Atlantide\" sconosciuta fra le righe di D"},
        {R"({"matrix": "Pij", "layer": 40, "op": "set", "value": 1})",
         "scenario \"b\": modifica 1: indice 40 fuori dagli strati di Pij"},
        {R"({"matrix": "X", "op": "set", "value": 1})", "matrice \"X\" sconosciuta"},
    };
    for (const auto& c : cases) {
        const BatchRun run =
            sweep(std::string(R"({"base": "sample.OMB", "scenarios": [{"name": "a"},
            {"name": "b", "edits": [)") +
                  c.edit + "]}]}");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.fragment), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "out" / "summary.csv"));
    }
    // Steps are checked up front too, so an unknown word is reported with its scenario's name.
    const BatchRun step =
        sweep(R"({"base": "sample.OMB", "scenarios": [{"name": "s", "steps": ["simula"]}]})");
    EXPECT_EQ(step.status, 1);
    EXPECT_NE(step.err.find("scenario \"s\": passi non validi"), std::string::npos) << step.err;
    // The folder belongs to the sweep as a whole; one scenario may not switch to another through
    // its own steps.
    const BatchRun dirStep = sweep(
        R"({"base": "sample.OMB", "scenarios": [{"name": "s", "steps": ["--dir", "x", "info"]}]})");
    EXPECT_NE(dirStep.err.find("--dir non è ammesso"), std::string::npos) << dirStep.err;
    const BatchRun base = sweep(R"({"base": "nessuna.OMB", "scenarios": [{"name": "s"}]})");
    EXPECT_EQ(base.status, 1);
    EXPECT_NE(base.err.find("base: "), std::string::npos) << base.err;
}

// A base whose beta "%f" does not show exactly: LOAD puts it through the Beta
// box, and so must the sweep, or its scenarios start from another beta.
TEST_F(Sweep, TheBaseIsLoadedAsLoadLoadsIt) {
    const fs::path area = dir / "area";
    // "%f" keeps six decimals: 0.1234567 becomes 0.123457, and 1e-7 becomes 0.000000. The first
    // value is changed slightly and the second is lost altogether.
    for (const float beta : {0.1234567f, 1e-7f}) {
        std::string state = readFile(area / "sample.OMB");
        // Beta is the last float of a state file, so writing over the final four bytes changes
        // nothing else.
        std::memcpy(state.data() + state.size() - sizeof beta, &beta, sizeof beta);
        write(area / "odd.OMB", state);
        fs::remove_all(dir / "out");
        const BatchRun run = sweep(R"({"base": "odd.OMB", "scenarios": [
            {"name": "none"}, {"name": "run", "steps": ["simulate", "2"]}]})",
                                   {"--save-states"});
        ASSERT_EQ(run.status, 0) << run.err;
        const BatchRun none =
            runBatchTool({"--dir", area.string(), "load", "odd", "save", "none.OMB"});
        const BatchRun simulated = runBatchTool(
            {"--dir", area.string(), "load", "odd", "simulate", "2", "save", "run.OMB"});
        ASSERT_EQ(none.status, 0) << none.err;
        ASSERT_EQ(simulated.status, 0) << simulated.err;
        // "none" runs no steps, so a difference here can come from loading alone; "run" then shows
        // whether the same beta reached the model.
        EXPECT_EQ(readFile(dir / "out" / "states" / "none.OMB"), readFile(area / "none.OMB"))
            << beta;
        EXPECT_EQ(readFile(dir / "out" / "states" / "run.OMB"), readFile(area / "run.OMB")) << beta;
    }
}

// The scenario file, the base and the tables in --out are named by the user:
// a pipe, a folder or a device there is refused at once, in the words every
// reader of the program uses, and nothing runs.
TEST_F(Sweep, WhatIsNoRegularFileIsRefusedAtOnce) {
    enum class Make { fifo, folder, device };
    const fs::path area = dir / "area", out = dir / "out";
    // Each case puts one wrong thing at one path. The prefix is part of the message when the base
    // is at fault and empty for the rest.
    const struct {
        const char* name;
        fs::path at; // what is made there
        Make make;
        std::string path; // as the message names it
        const char* prefix;
    } cases[] = {
        {"scenario file a pipe", area / "scenari.json", Make::fifo,
         (area / "scenari.json").string(), ""},
        {"scenario file a folder", area / "scenari.json", Make::folder,
         (area / "scenari.json").string(), ""},
        {"scenario file a device", area / "scenari.json", Make::device,
         (area / "scenari.json").string(), ""},
        {"base a pipe", area / "tubo.OMB", Make::fifo, (area / "tubo.OMB").string(), "base: "},
        {"summary a pipe", out / "summary.csv", Make::fifo, (out / "summary.csv").string(), ""},
        {"summary a folder", out / "summary.csv", Make::folder, (out / "summary.csv").string(), ""},
        {"differences a pipe", out / "differences.csv", Make::fifo,
         (out / "differences.csv").string(), ""},
        {"differences a folder", out / "differences.csv", Make::folder,
         (out / "differences.csv").string(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything is first made sound again, then the one path under test is replaced, so a
        // refusal can have a single cause.
        fs::remove_all(out);
        fs::create_directories(out);
        // Removed before writing because the last case may have left a pipe, a folder or a link
        // here: opening a pipe for writing waits for a reader, and writing through the link would
        // go to the device.
        fs::remove_all(area / "scenari.json");
        write(area / "scenari.json",
              R"({"base": "tubo.OMB", "scenarios": [{"name": "s", "steps": ["simulate"]}]})");
        fs::remove_all(area / "tubo.OMB");
        fs::copy_file(area / "sample.OMB", area / "tubo.OMB");
        // Clears the path for what is made next. An absent path is no error, and for a link the
        // link goes, not its target.
        fs::remove_all(c.at);
        FileError expected;
        // The expected text comes from describe(), the shared source of these messages, so a
        // change of wording does not break this test but a separate wording in the sweep does.
        expected.path = c.path;
        switch (c.make) {
        case Make::fifo:
            ASSERT_EQ(mkfifo(c.at.c_str(), 0644), 0);
            expected.kind = FileErrorKind::notRegular;
            expected.found = S_IFIFO;
            break;
        case Make::folder:
            fs::create_directory(c.at);
            expected.kind = FileErrorKind::isFolder;
            break;
        case Make::device:
            // A link, because making a device node needs privileges. The check must therefore look
            // at the target, which would supply bytes without end if it were read.
            fs::create_symlink("/dev/zero", c.at);
            expected.kind = FileErrorKind::notRegular;
            expected.found = S_IFCHR;
            break;
        }
        // Opening a pipe that nobody writes to blocks, so the limit of 20 seconds turns a hang
        // into a failed case and lets the other cases run.
        const BatchRun run =
            runBatchTool({"--dir", area.string(), "sweep", "scenari.json", "--out", out.string()},
                         {}, {.seconds = 20});
        if (run.timedOut) {
            ADD_FAILURE() << "hangs";
            continue;
        }
        EXPECT_EQ(run.status, 1) << run.err;
        // The closing line break makes the match reach the end of the message, so nothing may
        // follow it on the line.
        const std::string said =
            "ombrive-batch: sweep: " + std::string(c.prefix) + describe(expected) + "\n";
        EXPECT_NE(run.err.find(said), std::string::npos) << said << " in\n" << run.err;
        EXPECT_FALSE(fs::exists(out / "logs" / "s.txt")) << "a scenario ran";
    }
}

// Status 2 is for a command line that is wrong in itself, whatever the scenario file says; faults
// in that file give 1. The cases cover a slice past the last, a malformed one, zero jobs, an
// unknown option and bad values.
TEST_F(Sweep, CommandLineFaultsAreStatusTwo) {
    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{"--shard", "3/2"},
                                               {"--shard", "1-2"},
                                               {"--jobs", "0"},
                                               {"--nessuna"},
                                               {"--compare-with", "altro"},
                                               {"--min-difference", "-1"},
                                               {"--min-difference", "tanto"}}) {
        const BatchRun run = sweep(scenarios, extra);
        EXPECT_EQ(run.status, 2) << extra[0];
    }
}

TEST_F(Sweep, MoreScenariosAtOnceThanMemoryHoldsAreRefused) {
    if (!addressLimitsWork())
        GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    // 3,000 zones: every scenario needs about 150 MB; under a 1 GB limit the
    // base fits but eight scenarios at a time do not.
    const fs::path big = dir / "big";
    fs::create_directories(big);
    std::string zones = "3000\n";
    // Each label file starts with its count, so exactly 3,000 names must follow the first line.
    for (int n = 1; n <= 3000; ++n)
        zones += "Z" + std::to_string(n) + "\n";
    write(big / "zone.dat", zones);
    write(big / "ind.dat", "3\nA\nB\nC\n");
    write(big / "occup.dat", "2\nO1\nO2\n");
    // With nothing loaded, the tool saves a state sized by the label files, which serves as the
    // base.
    ASSERT_EQ(runBatchTool({"--dir", big.string(), "save", "base.OMB"}).status, 0);
    write(big / "s.json", R"({"base": "base.OMB", "scenarios": [{"name": "a"}, {"name": "b"}]})");
    // The limit is set in a shell so that it binds the tool and not the test process. It is in
    // units of 1,024 bytes, about 1,024 MB, against 8 x 150 = 1,200 MB needed. With exec the tool
    // takes the shell's place, and its status is the one returned.
    const std::string command = "ulimit -v 1000000; exec '" OMBRIVE_BATCH_PATH "' --dir '" +
                                big.string() + "' sweep s.json --out out --jobs 8 2>'" +
                                (big / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    // The exit code has a meaning only after a normal exit; a tool killed for want of memory must
    // not pass for an orderly refusal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string err = readFile(big / "err.txt");
    // The need is reckoned from --jobs, so the message says 8 although the file lists two
    // scenarios.
    EXPECT_NE(err.find("8 scenari alla volta richiedono"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(big / "out" / "summary.csv"));
}

} // namespace

} // namespace ombrive
