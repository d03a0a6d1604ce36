// What a scenario is compared with, what the tables of its differences hold,
// and what the check of a scenario file finds before anything runs.
#include "tests/batch/BatchProcess.h"
#include "tests/batch/SweepFixture.h"
#include "tests/support/FaultFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ombrive {

namespace {

// E is the first matrix of a state file: 14 locations x 11 sectors.
constexpr int locations = 14, sectors = 11;

// Adds up each location's row of E from the raw bytes of a state file, where the floats lie row by
// row: location 1, sector 2 is at byte 4 * (1 * 11 + 2) = 52. The text must hold at least 14 * 11
// * 4 = 616 bytes. The sums are kept in double and added in sector order, because the caller
// compares them with the table's values for exact equality.
std::vector<double> locationTotalsOfE(const std::string& state) {
    std::vector<double> totals(locations, 0.0);
    for (int i = 0; i < locations; ++i)
        for (int j = 0; j < sectors; ++j) {
            float v;
            // memcpy reads the float without needing the string's bytes to be aligned for it.
            std::memcpy(&v, state.data() + 4 * (i * sectors + j), 4);
            totals[static_cast<std::size_t>(i)] += v;
        }
    return totals;
}

// Parses a whole table field and fails the test when characters are left over. That works on the
// last column too, because fieldsOf drops the '\r' of the line end. An empty field passes the
// check and gives 0, so a column that may be empty has to be tested as text.
double number(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    EXPECT_EQ(end, text.c_str() + text.size()) << text;
    return v;
}

// The first scenario edits nothing and must equal the reference. The second doubles one row of D,
// so its differences come from that edit alone.
const char* const portAndNothing = R"({"base": "sample.OMB", "steps": ["simulate", "2"],
  "scenarios": [
    {"name": "nothing"},
    {"name": "port", "edits": [{"matrix": "D", "rows": "Porto di Civitavecchia",
                                "op": "scale", "value": 2}]}]})";

TEST_F(Sweep, ScenariosAreComparedWithTheBaseThroughTheSameSteps) {
    const BatchRun run = sweep(portAndNothing, {"--save-states"});
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path area = dir / "area", states = dir / "out" / "states";
    // The same steps typed as a plain batch run, without a sweep. Its state must match the
    // reference's byte for byte, which shows that the reference is the base taken through the
    // steps and nothing else.
    const BatchRun plain = runBatchTool(
        {"--dir", area.string(), "load", "sample", "simulate", "2", "save", "plain.OMB"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(readFile(states / "riferimento.OMB"), readFile(area / "plain.OMB"));

    const std::vector<std::vector<std::string>> reference =
        rowsOf(readFile(dir / "out" / "summary.csv"), "riferimento");
    ASSERT_EQ(reference.size(), 1u);
    EXPECT_EQ(reference[0][1], "ok");
    // The third column counts the presses: "simulate 2" gives 2.
    EXPECT_EQ(reference[0][2], "2");

    // A scenario that edits nothing has no differences at all.
    const std::string differences = readFile(dir / "out" / "differences.csv");
    const std::string zones = readFile(dir / "out" / "zones.csv");
    EXPECT_TRUE(rowsOf(differences, "nothing").empty());
    EXPECT_TRUE(rowsOf(zones, "nothing").empty());
    // linesOf leaves the '\r' of the CRLF line end in place, so the expected header ends with one.
    EXPECT_EQ(linesOf(differences)[0],
              "scenario,reference,matrix,location,column,reference_value,scenario_value,"
              "difference,relative_difference\r");
    EXPECT_EQ(linesOf(zones)[0], "scenario,reference,matrix,location,reference_value,"
                                 "scenario_value,difference,relative_difference\r");

    // The port's totals by location against the reference's, location by
    // location, as the two saved states give them.
    const std::vector<double> before = locationTotalsOfE(readFile(states / "riferimento.OMB"));
    const std::vector<double> after = locationTotalsOfE(readFile(states / "port.OMB"));
    // zones.csv has rows for several matrices; only those of E can be checked against the totals
    // read from the states.
    std::vector<std::vector<std::string>> e;
    for (const auto& row : rowsOf(zones, "port"))
        if (row[2] == "E")
            e.push_back(row);
    std::size_t n = 0;
    for (int i = 0; i < locations; ++i) {
        // A location whose total did not change has no row, so n moves on only for changed ones.
        // The rows must follow the order of the locations for this walk to match.
        if (before[i] == after[i])
            continue;
        // Stops the test before e[n] would be read past the end when the table has too few rows.
        ASSERT_LT(n, e.size());
        const std::vector<std::string>& row = e[n++];
        ASSERT_EQ(row.size(), 8u);
        EXPECT_EQ(row[1], "riferimento");
        // Exact equality is meant: the table has to write enough digits for the double to be read
        // back unchanged.
        EXPECT_EQ(number(row[4]), before[i]) << row[3];
        EXPECT_EQ(number(row[5]), after[i]) << row[3];
        EXPECT_EQ(number(row[6]), after[i] - before[i]) << row[3];
        // A reference of 0 has no relative difference, and the field is then left empty. It is
        // compared as text because number() would read it as 0.
        if (before[i] != 0.0)
            EXPECT_EQ(number(row[7]), (after[i] - before[i]) / before[i]) << row[3];
        else
            EXPECT_EQ(row[7], "") << row[3];
    }
    // No row of E may be left over, such as one for an unchanged location.
    EXPECT_EQ(n, e.size());
    // Without this the loop would also pass if the edit had changed nothing.
    EXPECT_GT(n, 0u);
    bool residents = false;
    for (const auto& row : rowsOf(zones, "port"))
        residents = residents || row[2] == "P";
    EXPECT_TRUE(residents) << "the port's jobs move residents too";
}

TEST_F(Sweep, EachListOfStepsHasAReferenceRunOfItsOwn) {
    // Two lists of steps are in play: a and c use the shared one with a single press, b and d
    // bring their own with three. Only d also changes something, its beta.
    const BatchRun run = sweep(R"({"base": "sample.OMB", "steps": ["simulate"], "scenarios": [
        {"name": "a"}, {"name": "b", "steps": ["simulate", "3"]}, {"name": "c"},
        {"name": "d", "steps": ["simulate", "3"], "beta": 0.2}]})");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string summary = readFile(dir / "out" / "summary.csv");
    EXPECT_EQ(rowsOf(summary, "riferimento").at(0)[2], "1");
    EXPECT_EQ(rowsOf(summary, "riferimento-2").at(0)[2], "3");
    // b and d have equal lists, so they share "riferimento-2" and no third reference is run.
    EXPECT_TRUE(rowsOf(summary, "riferimento-3").empty());
    const std::string differences = readFile(dir / "out" / "differences.csv");
    EXPECT_TRUE(rowsOf(differences, "a").empty());
    // b edits nothing, so it differs from nothing only if it is held against the reference with
    // three presses. Compared with the first reference, it would show the effect of the extra
    // presses.
    EXPECT_TRUE(rowsOf(differences, "b").empty());
    EXPECT_TRUE(rowsOf(differences, "c").empty());
    const auto d = rowsOf(differences, "d");
    ASSERT_FALSE(d.empty());
    for (const auto& row : d)
        EXPECT_EQ(row[1], "riferimento-2");
}

TEST_F(Sweep, CompareWithBaseAndMinDifference) {
    ASSERT_EQ(sweep(portAndNothing, {"--compare-with", "base"}).status, 0);
    const std::string all = readFile(dir / "out" / "differences.csv");
    const std::string allZones = readFile(dir / "out" / "zones.csv");
    // With the base as the term of comparison no reference is run, so the summary has no row for
    // one.
    EXPECT_TRUE(rowsOf(readFile(dir / "out" / "summary.csv"), "riferimento").empty());
    // The base is not at the model's fixed point: running the steps alone
    // changes it.
    const auto drift = rowsOf(all, "nothing");
    ASSERT_FALSE(drift.empty());
    EXPECT_EQ(drift[0][1], "base");

    // A threshold between the zones' smallest and largest changes.
    std::vector<double> changes;
    // The header is the one line that starts with "scenario,". Field 6 of zones.csv is the
    // difference, taken without its sign.
    for (const std::string& line : linesOf(allZones))
        if (line.rfind("scenario,", 0) != 0)
            changes.push_back(std::fabs(number(fieldsOf(line)[6])));
    ASSERT_GT(changes.size(), 2u);
    std::sort(changes.begin(), changes.end());
    // The middle value after sorting, so the threshold should drop some rows and keep others.
    // to_string rounds to six decimals, so the number is parsed back from the text: test and tool
    // then use the same threshold, not two that differ in the last digits.
    const std::string text = std::to_string(changes[changes.size() / 2]);
    const double threshold = number(text);
    // The sweep that follows has no --resume and would be refused in the filled folder.
    fs::remove_all(dir / "out");
    ASSERT_EQ(sweep(portAndNothing, {"--compare-with", "base", "--min-difference", text}).status,
              0);
    // differences.csv has a field for the column that zones.csv lacks, so its difference is field
    // 7 and not 6. The threshold comes from the zones but is applied to both tables.
    for (const auto& [table, column, name] :
         {std::tuple{all, 7, "differences.csv"}, std::tuple{allZones, 6, "zones.csv"}}) {
        SCOPED_TRACE(name);
        std::size_t large = 0;
        for (const std::string& line : linesOf(table))
            if (line.rfind("scenario,", 0) != 0 &&
                std::fabs(number(fieldsOf(line)[static_cast<std::size_t>(column)])) >= threshold)
                ++large;
        std::size_t kept = 0;
        for (const std::string& line : linesOf(readFile(dir / "out" / name))) {
            if (line.rfind("scenario,", 0) == 0)
                continue;
            ++kept;
            // A change exactly equal to the threshold is kept.
            EXPECT_GE(std::fabs(number(fieldsOf(line)[static_cast<std::size_t>(column)])),
                      threshold)
                << line;
        }
        // Together with the check on each row, equal counts show that no row large enough was
        // dropped.
        EXPECT_EQ(kept, large);
        // The full table's size less its header. At least one row must have been filtered out, or
        // the option was not really tried.
        EXPECT_LT(kept, linesOf(table).size() - 1);
    }
}

TEST_F(Sweep, WritingStepsWriteIntoTheScenariosFolder) {
    // Three jobs may run scenarios that write the same file names at the same time, which works
    // because each writes below a folder with its own name. The nested "sub/r.json" also needs its
    // subfolder to be made.
    const BatchRun run = sweep(R"({"base": "sample.OMB",
      "steps": ["simulate", "save", "stato.OMB", "export", "E", "e.csv", "--form", "csv",
                "report", "r.html", "--json", "sub/r.json"],
      "scenarios": [{"name": "a"},
                    {"name": "b", "edits": [{"matrix": "Cij", "op": "scale", "value": 2}]},
                    {"name": "read", "steps": ["load", "sample", "save", "stato.OMB"]}]})",
                               {"--jobs", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path out = dir / "out";
    // The reference goes through the same writing steps, so it has a folder of files as well.
    for (const char* name : {"a", "b", "riferimento"})
        for (const char* file : {"stato.OMB", "e.csv", "r.html", "sub/r.json"})
            EXPECT_TRUE(fs::is_regular_file(out / name / file)) << name << "/" << file;
    // Comparing inside EXPECT_TRUE keeps the binary states out of the failure message.
    EXPECT_TRUE(readFile(out / "a" / "stato.OMB") != readFile(out / "b" / "stato.OMB"));
    // What a step reads comes from the study area, as for the batch tool.
    EXPECT_TRUE(readFile(out / "read" / "stato.OMB") == readFile(dir / "area" / "sample.OMB"));
    for (const char* file : {"stato.OMB", "e.csv", "r.html"})
        EXPECT_FALSE(fs::exists(dir / "area" / file)) << file;
}

TEST_F(Sweep, ScenarioFaultsAreFoundBeforeAnythingRuns) {
    // Well over the 218 bytes a name may have.
    const std::string longName(300, 'x');
    // Each fragment names the scenario or the reserved name, or the place in the JSON. Steps are
    // counted from 1 and quoted with their defaults filled in: the export gives no form, yet the
    // message says "--form matrix". "riferimento-7" is refused although no such reference would be
    // run here, and 1e999 is too large for a double, so the JSON itself is rejected.
    const struct {
        std::string scenario;
        std::string fragment;
    } cases[] = {
        {R"({"name": "s", "beta": "0,30"})",
         "scenario \"s\": il testo Beta \"0,30\" non si legge per intero"},
        {R"({"name": "s", "steps": ["save", "/tmp/altrove.OMB"]})",
         "scenario \"s\": passo 1 (save /tmp/altrove.OMB): \"/tmp/altrove.OMB\": un passo di uno "
         "scenario scrive solo nella cartella"},
        {R"({"name": "s", "steps": ["simulate", "export", "E", "../../e.txt"]})",
         "scenario \"s\": passo 2 (export E ../../e.txt --form matrix): \"../../e.txt\": \"..\" "
         "non è ammesso"},
        {R"({"name": "s", "steps": ["report", "r.html", "--json", "/tmp/r.json"]})",
         "scenario \"s\": passo 1 (report r.html --json /tmp/r.json): \"/tmp/r.json\""},
        {R"({"name": "s", "steps": ["--history", "h.csv", "simulate"]})",
         "scenario \"s\": --history non è ammesso"},
        {R"({"name": ")" + longName + R"("})",
         "scenario \"" + longName + "\": il nome è lungo 300 byte"},
        {R"({"name": "riferimento"})", "il nome \"riferimento\" è riservato"},
        {R"({"name": "riferimento-7"})", "il nome \"riferimento-7\" è riservato"},
        {R"({"name": "logs"})", "il nome \"logs\" è riservato"},
        {R"({"name": "s", "edits": [{"matrix": "E", "op": "scale", "value": 1e999}]})",
         "JSON non valido al byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        // Clears what an earlier case may have left, so that a summary found below can only come
        // from this run.
        fs::remove_all(dir / "out");
        const BatchRun run =
            sweep(R"({"base": "sample.OMB", "scenarios": [{"name": "ok"}, )" + c.scenario + "]}");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.fragment), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "out" / "summary.csv"));
    }
}

// The longest name whose files the system takes, and one byte more.
TEST_F(Sweep, NamesAsLongAsTheirFilesAllow) {
    const std::string longest(218, 'n');
    // The name is tried where it becomes a file name: --save-states adds the state to the log, as
    // 218 + 4 = 222 bytes each.
    const BatchRun run = sweep(R"({"base": "sample.OMB", "scenarios": [{"name": ")" + longest +
                                   R"(", "steps": ["simulate"]}]})",
                               {"--save-states"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "states" / (longest + ".OMB")));
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "logs" / (longest + ".txt")));
    // The second sweep must be refused for its name, not for finding a filled folder.
    fs::remove_all(dir / "out");
    // The extra n before the closing quote makes the name 219 bytes, one above the limit.
    const BatchRun over =
        sweep(R"({"base": "sample.OMB", "scenarios": [{"name": ")" + longest + R"(n"}]})");
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.err.find("il nome è lungo 219 byte"), std::string::npos) << over.err;
    EXPECT_NE(over.err.find("al massimo 218 byte"), std::string::npos) << over.err;
}

TEST_F(Sweep, EditsThatTheStepsReplaceAreWarned) {
    // Pairs edits that a later step overwrites with edits that survive. In "jobs" the edit of D is
    // kept, while those of E and Oi are lost to different steps; "loaded" loses its beta text to
    // the load, and "kept" loses nothing.
    const BatchRun run = sweep(R"({"base": "sample.OMB", "scenarios": [
        {"name": "jobs", "steps": ["calibrate-beta", "simulate"],
         "edits": [{"matrix": "D", "op": "scale", "value": 1.1},
                   {"matrix": "E", "op": "scale", "value": 1.1},
                   {"matrix": "Oi", "op": "set", "value": 3}]},
        {"name": "loaded", "beta": "0.2", "steps": ["load", "sample.OMB"]},
        {"name": "kept", "steps": ["simulate"],
         "edits": [{"matrix": "W", "op": "scale", "value": 1.1}]}]})");
    // These are warnings only: the sweep still runs and succeeds.
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string lead = "ombrive-batch: sweep: attenzione: scenario ";
    // Edits and steps are both counted from 1, so E is edit 2 and simulate is step 2.
    EXPECT_NE(run.err.find(lead +
                           "\"jobs\": la modifica 2 di E viene sostituita dal passo 2 "
                           "(simulate 1), che riscrive E: vale solo come punto di partenza."),
              std::string::npos)
        << run.err;
    // Oi is lost at step 1 already, before any press of simulate.
    EXPECT_NE(run.err.find(lead + "\"jobs\": la modifica 3 di Oi viene sostituita dal passo 1 "
                                  "(calibrate-beta 1)"),
              std::string::npos)
        << run.err;
    // simulate does not replace D, so a warning here would be a false alarm.
    EXPECT_EQ(run.err.find("la modifica 1 di D"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(lead + "\"loaded\": il testo Beta viene sostituito dal passo 1 (load "
                                  "sample.OMB)."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("\"kept\": la modifica"), std::string::npos) << run.err;
}

TEST_F(Sweep, ValuesThatAreNotFiniteFailTheScenario) {
    // 1e300 is a valid double, so the JSON is accepted, but it is far beyond the largest float,
    // about 3.4e38. One scenario overflows a single cell and runs no press, another overflows a
    // whole matrix ahead of one, and the last is sound and must still finish.
    const BatchRun run = sweep(R"({"base": "sample.OMB", "scenarios": [
        {"name": "edited", "edits": [{"matrix": "E", "rows": 0, "cols": 0, "op": "scale", "value": 1e300}]},
        {"name": "spread", "steps": ["simulate"],
         "edits": [{"matrix": "D", "op": "scale", "value": 1e300}]},
        {"name": "fine", "steps": ["simulate"]}]})");
    // One failed scenario is enough for status 1, even though "fine" is ok.
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string summary = readFile(dir / "out" / "summary.csv");
    EXPECT_EQ(rowsOf(summary, "edited").at(0)[1], "failed");
    EXPECT_EQ(rowsOf(summary, "spread").at(0)[1], "failed");
    EXPECT_EQ(rowsOf(summary, "fine").at(0)[1], "ok");
    // Only the cell at row 0, column 0 was scaled, hence exactly one value.
    EXPECT_NE(run.err.find("scenario \"edited\": dopo i passi E ha 1 valore non finito"),
              std::string::npos)
        << run.err;
    // The press that would spread the overflow is stopped before it changes
    // the state: the scenario fails with the reason, and no row holds an inf.
    EXPECT_NE(run.err.find("scenario \"spread\": passo 1 (simulate 1): la pressione 1 è stata "
                           "fermata prima di cambiare lo stato"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("Si prosegue"), std::string::npos) << run.err;
    // Searches the whole text, so it holds only while no scenario or column name contains "inf".
    EXPECT_EQ(summary.find("inf"), std::string::npos) << summary;
}

// An area where a scenario's state, its thread and the allocator's room for
// that thread take a good part of a 1 GB address space: the automatic count
// must leave room for each.
TEST_F(Sweep, TheAutomaticJobCountFitsTheMemory) {
    // AddressSanitizer reserves a huge range of addresses for itself, so a process under it cannot
    // start within such a limit.
    if (!addressLimitsWork())
        GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    const fs::path big = dir / "big";
    fs::create_directories(big);
    // A label file starts with the number of names, then has one name on each line.
    std::string zones = "900\n";
    for (int n = 1; n <= 900; ++n)
        zones += "Z" + std::to_string(n) + "\n";
    write(big / "zone.dat", zones);
    write(big / "ind.dat", "3\nA\nB\nC\n");
    write(big / "occup.dat", "2\nO1\nO2\n");
    // Saves a state sized for these 900 zones; the sample's own state belongs to a smaller area.
    ASSERT_EQ(runBatchTool({"--dir", big.string(), "save", "base.OMB"}).status, 0);
    std::string scenarios = R"({"base": "base.OMB", "steps": ["simulate", "2"], "scenarios": [)";
    // Twelve scenarios, s0 to s11, setting D to 1 up to 12. The comma goes before each one but the
    // first.
    for (int n = 0; n < 12; ++n)
        scenarios += std::string(n ? "," : "") + R"({"name": "s)" + std::to_string(n) +
                     R"(", "edits": [{"matrix": "D", "op": "set", "value": )" +
                     std::to_string(n + 1) + "}]}";
    write(big / "s.json", scenarios + "]}");
    // ulimit -v counts in units of 1024 bytes, so the limit is about 1 GB, and it binds only the
    // shell started here, not the test. exec puts the tool in the shell's place, so the status is
    // the tool's own. No --jobs is given, which leaves the count to the tool.
    const std::string command = "ulimit -v 1000000; exec '" OMBRIVE_BATCH_PATH "' --dir '" +
                                big.string() + "' sweep s.json --out out 2>'" +
                                (big / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    // WIFEXITED comes first because a process ended by a signal has no exit status to compare.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(big / "err.txt");
    std::size_t ok = 0;
    for (const std::string& line : linesOf(readFile(big / "out" / "summary.csv")))
        ok += line.find(",ok,") != std::string::npos;
    // The twelve scenarios and their one reference.
    EXPECT_EQ(ok, 13u) << readFile(big / "err.txt");
}

} // namespace

} // namespace ombrive
