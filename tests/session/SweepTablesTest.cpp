#include "session/SweepTables.h"

#include <gtest/gtest.h>

namespace ombrive {

namespace {

TEST(SweepTimeLeft, CountsTheScenariosThatRunAtOnce) {
    const struct {
        double mean;
        std::size_t left;
        int jobs;
        double running, expected;
    } cases[] = {
        {10.0, 4, 1, 0.0, 40.0}, // one at a time
        {10.0, 8, 4, 0.0, 20.0}, // four at a time: two rounds
        {10.0, 7, 8, 70.0, 0.0}, // the last ones are all running, nearly done
        {10.0, 3, 8, 15.0, 5.0}, // three running, half way each
        {10.0, 0, 4, 0.0, 0.0},  // nothing left
        {10.0, 2, 0, 0.0, 20.0}, // no count: one at a time
        {10.0, 2, 2, 40.0, 0.0}, // overrunning ones: never below zero
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(secondsLeft(c.mean, c.left, c.jobs, c.running), c.expected)
            << c.mean << " " << c.left << " " << c.jobs << " " << c.running;
}

} // namespace

} // namespace ombrive
