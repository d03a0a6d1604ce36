// The results folder of a sweep: who may write it at once, and what a resume
// finds there.
#include "io/SweepFiles.h"
#include "tests/batch/BatchProcess.h"
#include "tests/batch/SweepFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

namespace ombrive {

namespace {

// Runs the batch tool's sweep against results folders that are locked, already filled, altered or
// holding pipes, and checks the exit status, the message and what the tables hold afterwards.
// Where a resume is tested, earlier sweeps fill dir/out, the test changes the scenarios, the study
// area or the folder, and another sweep meets the result. A refused sweep has to leave an existing
// summary.csv byte for byte as it was. Among the shared scenarios a and c edit nothing, b scales D
// by 1.5 and d scales Cij by 1.2, so replacing "1.5" changes b alone.
const char* const fourScenarios = R"({"base": "sample.OMB", "steps": ["simulate"], "scenarios": [
    {"name": "a"}, {"name": "b", "edits": [{"matrix": "D", "op": "scale", "value": 1.5}]},
    {"name": "c"}, {"name": "d", "edits": [{"matrix": "Cij", "op": "scale", "value": 1.2}]}]})";

// Takes the text before the first comma of each line, header included, which is why the expected
// sets hold "name". A multiset keeps duplicates, so a scenario written twice fails the comparison.
std::multiset<std::string> namesIn(const std::vector<std::string>& lines) {
    std::multiset<std::string> names;
    for (const std::string& line : lines)
        names.insert(line.substr(0, line.find(',')));
    return names;
}

TEST_F(Sweep, AFolderInUseIsRefusedAtOnceNamingItsSweep) {
    const fs::path out = dir / "out";
    // The lock is held by the test process, so the tool must report this process and the file name
    // given to take(), not its own scenari.json.
    const std::string said = "la cartella \"" + out.string() +
                             "\" è già in uso dallo sweep del processo " +
                             std::to_string(::getpid()) + " (altro.json, parte ";
    {
        // Held only inside this block: as slice 1/1 it covers all four scenarios, so it has to be
        // gone before one half is locked below.
        SweepFolderLock held;
        ASSERT_TRUE(held.take(out, 1, 1, 0, 4, 4, "altro.json"));
        const BatchRun second = sweep(fourScenarios);
        EXPECT_EQ(second.status, 1);
        EXPECT_NE(second.err.find(said + "1/1)"), std::string::npos) << second.err;
        EXPECT_FALSE(fs::exists(out / "summary.csv"));
    }
    // Slices of one sweep may share the folder; slices that overlap may not.
    SweepFolderLock firstHalf;
    ASSERT_TRUE(firstHalf.take(out, 1, 2, 0, 2, 4, "altro.json"));
    // The held slice has scenarios 0 and 1. Slice 1/3 also starts at the first scenario, so the
    // two collide although they divide the sweep differently.
    const BatchRun overlapping = sweep(fourScenarios, {"--shard", "1/3"});
    EXPECT_EQ(overlapping.status, 1);
    EXPECT_NE(overlapping.err.find(said + "1/2)"), std::string::npos) << overlapping.err;
    // Slice 2/2 has c and d, the half nobody holds, so it runs while firstHalf is still locked.
    // Its summary has no "riferimento" row.
    const BatchRun other = sweep(fourScenarios, {"--shard", "2/2"});
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(namesIn(summaryLines()), (std::multiset<std::string>{"name", "c", "d"}));
}

TEST_F(Sweep, TheLockOfAFinishedSweepIsFree) {
    ASSERT_EQ(sweep(fourScenarios).status, 0);
    SweepFolderLock after;
    // Asks for the full range, which a lock still held for any slice would overlap.
    EXPECT_TRUE(after.take(dir / "out", 1, 1, 0, 4, 4, "scenari.json"));
}

// The base's name occurs once in the text, so the first match is the right one. If it were absent,
// replace() would throw on the npos position.
std::string withBase(const std::string& base) {
    std::string json = fourScenarios;
    return json.replace(json.find("sample.OMB"), std::strlen("sample.OMB"), base);
}

TEST_F(Sweep, AResumeRefusesAnotherSweepsFolder) {
    ASSERT_EQ(sweep(fourScenarios).status, 0);
    const fs::path area = dir / "area";
    const struct {
        const char* name;
        // Called inside the loop, just before the resume, not when the table of cases is built.
        std::function<void()> change;
        std::string json;
        const char* fragment;
    } cases[] = {
        {"other scenarios", [] {},
         R"({"base": "sample.OMB", "scenarios": [{"name": "x"}, {"name": "y"}]})",
         "ha lo scenario \"a\", che il file degli scenari non ha: la cartella è di un altro sweep"},
        {"another base",
         [&] {
             // Flipping one bit of the first byte keeps the length, so the size alone cannot tell
             // the two states apart.
             std::string state = readFile(area / "sample.OMB");
             state[0] = static_cast<char>(state[0] ^ 1);
             write(area / "altra.OMB", state);
         },
         withBase("altra.OMB"), "vengono da un altro stato di base: usare un'altra cartella"},
        {"renamed zone",
         [&] {
             // Both names have five letters, so one label differs while the number of zones and
             // the file's size stay the same.
             std::string zones = readFile(area / "zone.dat");
             zones.replace(zones.find("Tolfa"), 5, "Tolfe");
             write(area / "zone.dat", zones);
         },
         fourScenarios, "vengono da altri nomi nei file di etichette"},
    };
    const std::string summary = readFile(dir / "out" / "summary.csv");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const BatchRun run = sweep(c.json, {"--resume"});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.fragment), std::string::npos) << run.err;
        EXPECT_EQ(readFile(dir / "out" / "summary.csv"), summary);
        // Puts the sample's files back, so that one case's change is not carried into the next.
        copySample(area);
    }
}

TEST_F(Sweep, AResumeRunsAgainWhatChanged) {
    ASSERT_EQ(sweep(fourScenarios).status, 0);
    const std::string before = readFile(dir / "out" / "summary.csv");
    std::string changed = fourScenarios;
    changed.replace(changed.find("1.5"), 3, "2.5");
    const BatchRun plain = sweep(changed);
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("ha già lo scenario \"riferimento\": usare --resume"),
              std::string::npos)
        << plain.err;
    EXPECT_EQ(readFile(dir / "out" / "summary.csv"), before);
    const BatchRun resumed = sweep(changed, {"--resume"});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    // The count is two although b is the only scenario edited.
    EXPECT_NE(resumed.err.find("2/2 scenari"), std::string::npos) << resumed.err;
    const std::string after = readFile(dir / "out" / "summary.csv");
    // Each name appears once: the new row of b must replace the old one, not follow it.
    EXPECT_EQ(namesIn(linesOf(after)),
              (std::multiset<std::string>{"name", "riferimento", "a", "b", "c", "d"}));
    EXPECT_NE(rowsOf(after, "b"), rowsOf(before, "b"));
    EXPECT_EQ(rowsOf(after, "d"), rowsOf(before, "d"));

    // What the new b gives, as a fresh sweep of the changed file writes it.
    const std::string differences = readFile(dir / "out" / "differences.csv");
    // A plain sweep is refused in a filled folder, so the resumed results are moved aside before
    // the fresh one runs.
    fs::rename(dir / "out", dir / "first");
    ASSERT_EQ(sweep(changed).status, 0);
    EXPECT_EQ(rowsOf(differences, "b"), rowsOf(readFile(dir / "out" / "differences.csv"), "b"));
}

TEST_F(Sweep, EachSliceRunsAgainOnlyItsOwnChangedScenarios) {
    ASSERT_EQ(sweep(fourScenarios, {"--shard", "1/2"}).status, 0); // a, b
    ASSERT_EQ(sweep(fourScenarios, {"--shard", "2/2"}).status, 0); // c, d
    const std::string before = readFile(dir / "out" / "summary.csv");
    std::string changed = fourScenarios;
    changed.replace(changed.find("1.5"), 3, "2.5");
    // The edited b belongs to slice 1/2. Slice 2/2 therefore has nothing to run again, reports 0/0
    // and must not touch the shared summary.
    const BatchRun other = sweep(changed, {"--shard", "2/2", "--resume"});
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_NE(other.err.find("0/0 scenari"), std::string::npos) << other.err;
    EXPECT_EQ(readFile(dir / "out" / "summary.csv"), before);
    const BatchRun own = sweep(changed, {"--shard", "1/2", "--resume"});
    EXPECT_EQ(own.status, 0) << own.err;
    const std::string after = readFile(dir / "out" / "summary.csv");
    EXPECT_NE(rowsOf(after, "b"), rowsOf(before, "b"));
    EXPECT_EQ(namesIn(linesOf(after)),
              (std::multiset<std::string>{"name", "riferimento", "a", "b", "c", "d"}));
}

TEST_F(Sweep, TablesWithoutTheirRecordAreNotResumed) {
    ASSERT_EQ(sweep(fourScenarios).status, 0);
    fs::remove(dir / "out" / "sweep.json");
    const BatchRun run = sweep(fourScenarios, {"--resume"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("non ha accanto"), std::string::npos) << run.err;

    // A summary of other columns is refused whatever the record says.
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    write(dir / "out" / "summary.csv", "name,status,presses\r\nx,ok,1\r\n");
    // This folder has no sweep.json either, yet the message is about the columns, so that check
    // has to come before the one for the record.
    const BatchRun other = sweep(fourScenarios, {"--resume"});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("ha altre colonne"), std::string::npos) << other.err;
}

// A pipe where the sweep writes a log or takes its lock is refused, in the
// words of every writer, and never blocks.
TEST_F(Sweep, PipesInTheFolderNeverBlock) {
    const fs::path out = dir / "out";
    // A sweep without --shard locks as slice 1 of 1, hence the name 1-1.lock.
    const struct {
        fs::path pipe;
        int status;
        const char* said;
    } cases[] = {
        {out / "logs" / "a.txt", 1,
         "a.txt\" è una pipe (FIFO), non un file regolare: non è "
         "stato sovrascritto"},
        {out / "locks" / "1-1.lock", 1, "è una pipe (FIFO), non un file regolare"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pipe.string());
        fs::remove_all(out);
        fs::create_directories(c.pipe.parent_path());
        // Opening a FIFO for writing normally waits for a reader, and none ever comes here, so a
        // plain open would hang.
        ASSERT_EQ(::mkfifo(c.pipe.c_str(), 0644), 0);
        write(dir / "area" / "scenari.json", fourScenarios);
        // sweep() takes no time limit, so its steps are repeated here with a limit of 20 seconds.
        const BatchRun run = runBatchTool(
            {"--dir", (dir / "area").string(), "sweep", "scenari.json", "--out", out.string()}, {},
            {.seconds = 20});
        ASSERT_FALSE(run.timedOut) << "blocked";
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

} // namespace

} // namespace ombrive
