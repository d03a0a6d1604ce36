#include "model/ModelThreads.h"
#include "model/ModelOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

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

// While side() runs on a thread of its own, main()'s operations take one
// thread fewer, so that the two together keep to the count asked for; work
// not worth a thread, or a single thread, runs side() first on the caller's.
TEST(ModelThreads, WorkBesideTakesOneThreadOfTheCountAskedFor) {
    struct Case {
        int requested;
        double sideWork;
        bool beside; // side() on another thread, main() meanwhile with one fewer
    };
    const Case cases[] = {{4, 1e12, true}, {2, 1e12, true}, {1, 1e12, false}, {4, 1e3, false}};
    for (const Case& c : cases) {
        setModelThreadCount(c.requested);
        std::thread::id sideThread;
        std::size_t mainMost = 0;
        modelthreads::runBeside(
            c.sideWork, [&] { sideThread = std::this_thread::get_id(); },
            [&] { mainMost = modelthreads::forWork(1e12); });
        EXPECT_EQ(sideThread != std::this_thread::get_id(), c.beside) << c.requested;
        EXPECT_EQ(mainMost, static_cast<std::size_t>(c.requested - (c.beside ? 1 : 0)))
            << c.requested;
        EXPECT_EQ(modelthreads::forWork(1e12), static_cast<std::size_t>(c.requested));
    }
    setModelThreadCount(0);
}

// Both always end; main()'s exception comes first, then side()'s.
TEST(ModelThreads, WorkBesideRethrowsOnceBothHaveEnded) {
    setModelThreadCount(4);
    std::atomic<bool> sideEnded{false}, mainEnded{false};
    const auto failingSide = [&] {
        sideEnded = true;
        throw std::runtime_error("side");
    };
    const auto failingMain = [&] {
        mainEnded = true;
        throw std::logic_error("main");
    };
    EXPECT_THROW(modelthreads::runBeside(1e12, failingSide, [&] { mainEnded = true; }),
                 std::runtime_error);
    EXPECT_TRUE(sideEnded && mainEnded);
    sideEnded = mainEnded = false;
    EXPECT_THROW(modelthreads::runBeside(1e12, failingSide, failingMain), std::logic_error);
    EXPECT_TRUE(sideEnded && mainEnded);
    EXPECT_EQ(modelthreads::forWork(1e12), 4u);
    setModelThreadCount(0);
}

} // namespace

} // namespace ombrive
