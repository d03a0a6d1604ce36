#include "model/ModelThreads.h"

#include "model/ModelOperations.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace ombrive {

namespace modelthreads {

namespace {

std::atomic<int> requested{0};
std::atomic<int> besideThreads{0}; // threads of runBeside's side() now running
std::atomic<bool> reserveFirst{false};

// Terms one thread should have before another one is worth waking: with
// less, waking and waiting for the others costs more than they save on a
// busy machine.
constexpr double defaultTermsPerThread = 1'000'000.0;
std::atomic<double> termsPerThread{defaultTermsPerThread};

class WorkerPool {
  public:
    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& t : workers)
            t.join();
    }

    void run(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& task) {
        std::unique_lock<std::mutex> lock(mutex);
        const std::size_t wanted = std::min(threads, count) - 1;
        const std::size_t helpers = std::min(wanted, startWorkers(wanted));
        job = &task;
        jobCount = count;
        next.store(0);
        taking = helpers;
        running = helpers;
        error = nullptr;
        ++generation;
        lock.unlock();
        wake.notify_all();
        runTasks();
        lock.lock();
        finished.wait(lock, [this] { return running == 0; });
        job = nullptr;
        if (error)
            std::rethrow_exception(error);
    }

  private:
    // Starts workers until there are wanted ones and returns how many there
    // are. A machine out of threads, or of memory for their stacks, runs the
    // work on fewer of them: results do not depend on the count.
    // A worker that could not get ready ends at once and is not counted.
    std::size_t startWorkers(std::size_t wanted) {
        try {
            while (workers.size() < wanted) {
                starting = Start::waiting;
                workers.emplace_back([this, id = workers.size()] { workerLoop(id); });
                std::unique_lock<std::mutex> lock(startMutex);
                started.wait(lock, [this] { return starting != Start::waiting; });
                if (starting == Start::failed) {
                    lock.unlock();
                    workers.back().join();
                    workers.pop_back();
                    break;
                }
            }
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
        return workers.size();
    }

    void reportStart(bool ready) {
        {
            std::lock_guard<std::mutex> lock(startMutex);
            starting = ready ? Start::ready : Start::failed;
        }
        started.notify_one();
    }

    void workerLoop(std::size_t id) {
        const bool ready = prepareThread();
        reportStart(ready);
        if (!ready)
            return;
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || (generation != seen && id < taking); });
            if (stopping)
                return;
            seen = generation;
            lock.unlock();
            runTasks();
            lock.lock();
            if (--running == 0)
                finished.notify_one();
        }
    }

    void runTasks() {
        for (std::size_t n = next.fetch_add(1); n < jobCount; n = next.fetch_add(1)) {
            try {
                (*job)(n);
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorMutex);
                if (!error)
                    error = std::current_exception();
            }
        }
    }

    enum class Start { waiting, ready, failed };

    std::mutex mutex, errorMutex, startMutex;
    std::condition_variable wake, finished, started;
    Start starting = Start::waiting;
    std::vector<std::thread> workers;
    const std::function<void(std::size_t)>* job = nullptr;
    std::size_t jobCount = 0;
    std::atomic<std::size_t> next{0};
    std::size_t taking = 0;  // workers with an id below this take part
    std::size_t running = 0; // of those, the ones not yet done
    std::uint64_t generation = 0;
    std::exception_ptr error;
    bool stopping = false;
};

WorkerPool& pool() {
    static WorkerPool instance;
    return instance;
}

// One operation at a time uses the pool; a task that itself splits its work
// runs the parts on its own thread.
std::mutex poolUse;
thread_local bool insideTask = false;

} // namespace

void reserveBeforeThrowing(bool reserve) {
    reserveFirst.store(reserve, std::memory_order_relaxed);
}

bool prepareThread() {
    // Where the runtime's data is allocated on first use, room for the
    // loader's allocation is taken and given back just before it is made:
    // when even this fails the thread is not used. Elsewhere nothing is
    // allocated: a thread's first allocation makes it a memory arena of its
    // own, whose reserve counts against ulimit -v for every worker.
    if (reserveFirst.load(std::memory_order_relaxed)) {
        constexpr std::size_t room = 64 * 1024;
        void* reserve = std::malloc(room);
        if (!reserve)
            return false;
        std::free(reserve);
    }
    static_cast<void>(*static_cast<volatile char*>(static_cast<void*>(abi::__cxa_get_globals())));
    return true;
}

std::size_t maximum() {
    const int asked = requested.load(std::memory_order_relaxed);
    const int n = asked > 0 ? asked : static_cast<int>(std::thread::hardware_concurrency());
    return static_cast<std::size_t>(std::max(1, n - besideThreads.load(std::memory_order_relaxed)));
}

std::size_t forWork(double work) {
    // A count that was asked for is the most, not the least: small work on
    // many threads is slower than on one.
    const double wanted = std::max(1.0, work / termsPerThread.load(std::memory_order_relaxed));
    return std::min(maximum(), static_cast<std::size_t>(std::min(wanted, 4096.0)));
}

void setWorkPerThread(double terms) {
    termsPerThread.store(terms > 0.0 ? terms : defaultTermsPerThread);
}

void parallelFor(std::size_t count, std::size_t threads,
                 const std::function<void(std::size_t)>& task) {
    if (count == 0)
        return;
    if (threads <= 1 || count == 1 || insideTask) {
        for (std::size_t n = 0; n < count; ++n)
            task(n);
        return;
    }
    const auto marked = [&task](std::size_t n) {
        insideTask = true;
        try {
            task(n);
        } catch (...) {
            insideTask = false;
            throw;
        }
        insideTask = false;
    };
    std::lock_guard<std::mutex> lock(poolUse);
    pool().run(count, threads, marked);
}

void runBeside(double sideWork, const std::function<void()>& side,
               const std::function<void()>& main) {
    if (maximum() < 2 || insideTask || sideWork < termsPerThread.load(std::memory_order_relaxed)) {
        side();
        main();
        return;
    }
    std::exception_ptr sideError;
    bool sideRan = false;
    besideThreads.fetch_add(1);
    std::thread beside;
    try {
        beside = std::thread([&] {
            if (!prepareThread())
                return;
            sideRan = true;
            try {
                side();
            } catch (...) {
                sideError = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    std::exception_ptr mainError;
    try {
        main();
    } catch (...) {
        mainError = std::current_exception();
    }
    if (beside.joinable())
        beside.join();
    besideThreads.fetch_sub(1);
    if (mainError)
        std::rethrow_exception(mainError);
    // A thread that could not be started or got ready leaves side() to the
    // caller, after main() as it is.
    if (!sideRan)
        side();
    else if (sideError)
        std::rethrow_exception(sideError);
}

void keepUntilExit(std::shared_ptr<void> storage) {
    static std::mutex guard;
    static std::vector<std::shared_ptr<void>> kept;
    std::lock_guard<std::mutex> lock(guard);
    kept.push_back(std::move(storage));
}

} // namespace modelthreads

void setModelThreadCount(int n) {
    modelthreads::requested.store(n < 0 ? 0 : n);
}

int modelThreadCount() {
    return static_cast<int>(modelthreads::maximum());
}

} // namespace ombrive
