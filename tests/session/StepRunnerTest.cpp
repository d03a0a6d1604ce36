#include "session/StepRunner.h"

#include "io/StudyAreaFiles.h"
#include "session/StepParser.h"
#include "session/StudySession.h"
#include "tests/support/StudyAreaFixture.h"
#include "tests/support/SyntheticArea.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace ombrive {
namespace {

class StepRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeExampleArea(area);
        state = std::make_unique<ModelState>(readStudyArea(area.path()));
        fillSyntheticValues(*state, 11);
    }

    static SessionStep step(const std::vector<std::string>& words) {
        const FileResult<ParsedSteps> parsed = parseSteps(words);
        EXPECT_TRUE(parsed) << parsed.message();
        EXPECT_EQ(parsed->steps.size(), 1u);
        return parsed->steps.front();
    }

    static bool sameBits(const matrix& a, const matrix& b) {
        return a.size() == b.size() &&
               std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
    }

    TempDir area;
    std::unique_ptr<ModelState> state;
};

// The words run as the session's own operations would run them: the same
// bits as pressing the session's "Simula" on a copy, a press line for every
// press of a run with --until, and files named relative to the study folder.
TEST_F(StepRunnerTest, RunsTheWordsAsTheSessionsOperations) {
    std::unique_ptr<ModelState> copy = copyModelState(*state);
    std::vector<PressRecord> history;
    StudySession session(*copy, history, area.path());
    session.run(PressKind::simulate, {std::nullopt, 2});

    std::ostringstream log;
    StepRunner runner(*state, log, area.path());
    ASSERT_TRUE(runner.run(step({"simulate", "2"})));
    EXPECT_EQ(runner.lastTally().presses, 2);
    EXPECT_TRUE(sameBits(state->E, copy->E));
    EXPECT_TRUE(sameBits(state->P, copy->P));
    EXPECT_EQ(log.str(), "") << "simulate N prints nothing";

    ASSERT_TRUE(runner.run(step({"simulate", "--until", "1e-30", "--max", "3"})));
    EXPECT_EQ(runner.lastTally().presses, 3);
    EXPECT_TRUE(runner.lastTally().unsettled);
    EXPECT_TRUE(runner.unsettled());
    EXPECT_NE(runner.takeNotice(), "");
    EXPECT_EQ(runner.takeNotice(), "") << "the notice is taken once";
    std::size_t pressLines = 0;
    for (std::size_t at = log.str().find("press="); at != std::string::npos;
         at = log.str().find("press=", at + 1))
        ++pressLines;
    EXPECT_EQ(pressLines, 3u) << log.str();

    ASSERT_TRUE(runner.run(step({"save", "dopo"})));
    EXPECT_TRUE(std::filesystem::exists(area.path() / "dopo.OMB"));
}

// A Beta text that is not a number fails the step and leaves beta alone; a
// typed one goes through the Beta box.
TEST_F(StepRunnerTest, TypesBetaAsTheBetaBoxReadsIt) {
    std::ostringstream log;
    StepRunner runner(*state, log, area.path());
    ASSERT_TRUE(runner.run(step({"beta", "0,25"})));
    EXPECT_EQ(state->beta, 0.25f);
    const IoResult refused = runner.run(step({"beta", "alto"}));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.message().find("Beta resta 0.250000."), std::string::npos)
        << refused.message();
    EXPECT_EQ(state->beta, 0.25f);
}

// What can be known before anything runs is said by check: a layer the
// matrix does not have; a failed import names the file as it was given.
TEST_F(StepRunnerTest, ChecksLayersFirstAndNamesFilesAsGiven) {
    std::ostringstream log;
    StepRunner runner(*state, log, area.path());
    const IoResult layer = runner.check(step({"export", "Pij", "p.csv", "--layer", "99"}));
    ASSERT_FALSE(layer);
    EXPECT_NE(layer.message().find("99"), std::string::npos) << layer.message();
    EXPECT_FALSE(std::filesystem::exists(area.path() / "p.csv"));
    EXPECT_TRUE(runner.check(step({"export", "Pij", "p.csv", "--layer", "1"})));

    const IoResult missing = runner.run(step({"import", "E", "manca.csv"}));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.message().find("\"manca.csv\""), std::string::npos) << missing.message();
    EXPECT_EQ(missing.message().find(area.path().string()), std::string::npos) << missing.message();
}

} // namespace
} // namespace ombrive
