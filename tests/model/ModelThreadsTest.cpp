#include "model/ModelThreads.h"
#include "model/ModelOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace ombrive {

namespace {

struct ThreadsCase {
    int requested;
    double work;
    std::size_t expected; // 0: the machine's count
};

// The count asked for is the most; the work decides within it, so that
// small work never pays for waking threads it cannot use.
TEST(ModelThreads, TheWorkChoosesTheCountUpToTheOneAskedFor) {
    const std::size_t machine = std::max(1u, std::thread::hardware_concurrency());
    constexpr double perThread = 1e6;
    const ThreadsCase cases[] = {
        {15, 1e3, 1},
        {15, perThread * 1.9, 1},
        {15, perThread * 6, 6},
        {15, 1e12, 15},
        {1, 1e12, 1},
        {4, perThread * 9, 4},
        {0, 1e3, 1},
        {0, 1e12, 0},
        {0, perThread * 2, std::min<std::size_t>(2, machine)},
        {200, 1e3, 1},
    };
    for (const ThreadsCase& c : cases) {
        setModelThreadCount(c.requested);
        EXPECT_EQ(modelthreads::forWork(c.work), c.expected == 0 ? machine : c.expected)
            << c.requested << " asked, " << c.work << " terms";
    }
    setModelThreadCount(0);
}

TEST(ModelThreads, TestsCanSplitSmallWorkOverEveryThreadAllowed) {
    setModelThreadCount(7);
    modelthreads::setWorkPerThread(1.0);
    EXPECT_EQ(modelthreads::forWork(100.0), 7u);
    modelthreads::setWorkPerThread(0.0);
    EXPECT_EQ(modelthreads::forWork(100.0), 1u);
    setModelThreadCount(0);
}

} // namespace

} // namespace ombrive
