#include "tests/batch/BatchProcess.h"
#include "tests/support/FaultFixture.h"
#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrive {

namespace {

// An area whose matrices (about 35 MB) and state file (5 MB) are large
// enough for every step to need memory of its own, small enough to run fast.
void writeMidSizedArea(const TempDir& dir) {
    writeLabelFiles(dir, {{"zone.dat", numbered("Z", 800)},
                          {"ind.dat", numbered("I", 2)},
                          {"mot.dat", {"M1"}},
                          {"simp.dat", {"S1"}},
                          {"spop.dat", {"SP1"}},
                          {"occup.dat", numbered("O", 2)}});
}

bool mentionsMemory(const std::string& text) {
    return text.find("emoria") != std::string::npos;
}

// ulimit -v at every level from too small for the matrices to plenty: each
// run ends with status 0 and its file written, or status 1, one message
// about memory and no file; never with a signal. Levels just above what the
// matrices take let the area be built but fail a later step.
TEST(BatchMemoryLimit, EveryLimitEndsInSuccessOrAClearMessageAndWritesNothingAfter) {
    if (!addressLimitsWork())
        GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    TempDir dir;
    writeMidSizedArea(dir);
    ASSERT_EQ(runBatchTool({"save", "area.OMB"}, dir.path()).status, 0);

    const std::vector<std::string> steps = {"load",           "area", "simulate", "calibrate-w",
                                            "calibrate-beta", "save", "out.OMB"};
    int succeeded = 0, stepFailures = 0;
    for (unsigned long long mb = 24; mb <= 400; mb += mb < 160 ? 3 : 60) {
        std::filesystem::remove(dir.path() / "out.OMB");
        const BatchRun run = runBatchTool(steps, dir.path(), {.addressSpace = mb << 20});
        SCOPED_TRACE("ulimit -v of " + std::to_string(mb) + " MB: " + run.err);
        ASSERT_FALSE(run.timedOut);
        ASSERT_EQ(run.signal, 0);
        ASSERT_TRUE(run.status == 0 || run.status == 1);
        const bool written = std::filesystem::exists(dir.path() / "out.OMB");
        if (run.status == 0) {
            EXPECT_TRUE(written);
            ++succeeded;
            continue;
        }
        EXPECT_FALSE(written);
        EXPECT_TRUE(mentionsMemory(run.err));
        EXPECT_EQ(run.err.find("terminate"), std::string::npos);
        if (run.err.find("passo ") != std::string::npos)
            ++stepFailures;
    }
    EXPECT_GT(succeeded, 0);
    EXPECT_GT(stepFailures, 0);
}

// A load that cannot get the memory for its copies says how much it needed.
TEST(BatchMemoryLimit, FailedLoadSaysWhatItNeeded) {
    if (!addressLimitsWork())
        GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    TempDir dir;
    writeMidSizedArea(dir);
    ASSERT_EQ(runBatchTool({"save", "area.OMB"}, dir.path()).status, 0);
    bool seen = false;
    for (unsigned long long mb = 30; mb <= 120 && !seen; ++mb) {
        const BatchRun run = runBatchTool({"load", "area"}, dir.path(), {.addressSpace = mb << 20});
        ASSERT_EQ(run.signal, 0) << run.err;
        if (run.err.find("passo 1 (load area)") != std::string::npos) {
            EXPECT_NE(run.err.find("Memoria insufficiente"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("servono altri 5 MB"), std::string::npos) << run.err;
            seen = true;
        }
    }
    EXPECT_TRUE(seen) << "no limit let the area be built but not loaded";
}

// A line longer than the memory left (a file of 1 GB without a line end,
// here sparse) is said to be so, never read as an empty or short file.
TEST(BatchMemoryLimit, LineLongerThanMemoryIsSaid) {
    if (!addressLimitsWork())
        GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    TempDir dir;
    copySample(dir.path());
    struct Case {
        const char* file;
        std::string start;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases = {
        {"oi.txt", "14 1 1\r\n----\r\n----\r\n  1 ", {"import", "Oi", "oi.txt"}},
        {"oi.txt", "14 1 1\r\n----\r\n----\r\n", {"import", "Oi", "oi.txt", "--form", "vector"}},
        {"fij.csv", "", {"import", "Fij", "fij.csv"}},
        {"fij.csv", ",Civitavecchia", {"import", "Fij", "fij.csv", "--sep", ","}}};
    for (const Case& c : cases) {
        dir.write(c.file, c.start);
        std::filesystem::resize_file(dir.path() / c.file, 1ull << 30);
        std::vector<std::string> steps = {"load", "sample"};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        steps.insert(steps.end(), {"save", "dopo.OMB"});
        const BatchRun run = runBatchTool(steps, dir.path(), {.addressSpace = 512ull << 20});
        SCOPED_TRACE(c.steps[1] + " " + c.steps.back() + ": " + run.err);
        ASSERT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(mentionsMemory(run.err));
        EXPECT_EQ(run.err.find("vuoto"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "dopo.OMB"));
    }
}

} // namespace

} // namespace ombrive
