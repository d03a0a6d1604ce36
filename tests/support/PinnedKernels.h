#pragma once

#include "model/ExactKernels.h"
#include "model/ModelOperations.h"
#include "model/ModelThreads.h"

namespace ombrive {

// Tests whose results must not depend on the instruction set or the thread
// count pin both, with every task worth a thread of its own so that the
// parallel paths run on small areas too. false, with nothing changed, where
// this CPU lacks the instruction set.
inline bool pinKernels(exact::Isa isa, int threads = 0) {
    if (!exact::isaSupported(isa))
        return false;
    exact::useIsa(isa);
    modelthreads::setWorkPerThread(1.0);
    setModelThreadCount(threads);
    return true;
}

// The defaults again: the best instruction set, every thread, the usual work
// per thread.
inline void unpinKernels() {
    exact::useIsa(exact::bestIsa());
    setModelThreadCount(0);
    modelthreads::setWorkPerThread(0.0);
}

} // namespace ombrive
