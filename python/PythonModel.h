#pragma once

#include "model/ModelRuns.h"
#include "model/ModelState.h"
#include "model/ModelThreads.h"

#include <pybind11/pybind11.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ombrive {

// One model as the Python package holds it: the state, the folder its label
// files came from, and the lock that keeps two Python threads from working
// on the same state at once (long steps run without the GIL).
class PythonModel {
  public:
    PythonModel(std::unique_ptr<ModelState> state, std::filesystem::path folder)
        : model(std::move(state)), studyFolder(std::move(folder)) {}

    const std::filesystem::path& folder() const { return studyFolder; }

    // Runs work on the state with the GIL released and the model locked;
    // work must not touch Python objects. The GIL is given up before the
    // lock is taken, so a thread waiting for the lock never holds the GIL.
    // The calling thread (any Python thread) is made ready to throw first,
    // while there is memory for it.
    template <typename Work> auto locked(Work&& work) {
        modelthreads::prepareThread();
        pybind11::gil_scoped_release released;
        std::lock_guard<std::mutex> guard(busy);
        return work(*model);
    }

    // The state without the lock, for what never changes after construction
    // (shapes, names, where each matrix's storage is).
    const ModelState& fixedParts() const { return *model; }
    ModelState& storage() { return *model; }

    // Every press made on this model through the package, in order; only
    // while the model is locked.
    std::vector<PressRecord>& history() { return presses; }
    // The warning about unread coefficients last given, not to repeat it
    // before every run.
    std::string& coefficientsWarned() { return warnedCoefficients; }

  private:
    std::unique_ptr<ModelState> model;
    std::vector<PressRecord> presses;
    std::string warnedCoefficients;
    std::filesystem::path studyFolder;
    std::mutex busy;
};

} // namespace ombrive
