#pragma once

#include <cstddef>
#include <functional>

// The worker threads of the model's operations. Work is split into tasks
// that each write their own elements; which thread runs a task never changes
// a result.
namespace modelthreads {

// The threads an operation may use: the count set by setModelThreadCount, or
// the machine's when that is 0.
std::size_t maximum();

// Threads for about `work` elementary terms: the count set by
// setModelThreadCount, or when that is 0 as many as the work is worth (one
// for small areas), never more than the machine's.
std::size_t forWork(double work);

// Runs task(0) ... task(count - 1), each once, on up to `threads` threads
// including the caller's, and returns when all have finished. The first
// exception a task throws is rethrown here once every task has ended.
void parallelFor(std::size_t count, std::size_t threads,
                 const std::function<void(std::size_t)>& task);

} // namespace modelthreads
