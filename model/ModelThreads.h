#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace ombrive {

// The worker threads of the model's operations. Work is split into tasks
// that each write their own elements; which thread runs a task never changes
// a result.
namespace modelthreads {

// The threads an operation may use: the count set by setModelThreadCount, or
// the machine's when that is 0.
std::size_t maximum();

// Threads for about `work` elementary terms: as many as the work is worth
// (one for small areas), never more than maximum().
std::size_t forWork(double work);

// The terms that are worth one thread (0: the default). Tests set it low so
// that small areas split over every thread they allow, as large ones do.
void setWorkPerThread(double terms);

// Runs task(0) ... task(count - 1), each once, on up to `threads` threads
// including the caller's, and returns when all have finished. The first
// exception a task throws is rethrown here once every task has ended.
void parallelFor(std::size_t count, std::size_t threads,
                 const std::function<void(std::size_t)>& task);

// Runs side() on a thread of its own while main() runs on the caller's, and
// returns when both have ended; main's operations meanwhile take one thread
// fewer, so that together they use no more than maximum(). When one thread
// is all there may be, or `sideWork` terms are not worth one, side() runs
// first and then main(). The first exception of main(), else of side(), is
// rethrown once both have ended. The two must not write what the other
// reads.
void runBeside(double sideWork, const std::function<void()>& side,
               const std::function<void()>& main);

// Gets the calling thread ready to throw: an exception needs the C++
// runtime's per-thread data, which in a library loaded at run time (the
// Python module) is allocated on the thread's first throw, and the dynamic
// loader ends the process when that allocation fails, as it will when the
// throw is a std::bad_alloc. Cheap once done; false when memory is too short
// even now. Every worker runs it before its first task.
bool prepareThread();

// Whether prepareThread() first makes sure of the memory that allocation
// needs: only where the runtime's per-thread data is allocated on first use
// (the Python module); the check itself costs each thread a memory arena.
void reserveBeforeThrowing(bool reserve);

// Keeps storage of scratch() until the process ends.
void keepUntilExit(std::shared_ptr<void> storage);

// Working storage of one kind per thread, kept for the thread's next task.
// It is owned here, not by a thread-exit destructor: registering one of those
// needs memory, and the C library ends the process when that fails, whereas
// running out of memory here is a std::bad_alloc the operation's caller can
// report. Tag tells one kind of storage from another of the same type.
template <typename T, typename Tag> T& scratch() {
    thread_local T* own = nullptr; // trivially destructible: no registration
    if (!own) {
        auto fresh = std::make_shared<T>();
        keepUntilExit(fresh);
        own = fresh.get();
    }
    return *own;
}

} // namespace modelthreads

} // namespace ombrive
