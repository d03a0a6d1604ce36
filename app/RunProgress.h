#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace ombrive {

// What a run on the worker thread tells the window that watches it: the
// figures of its last press, and whether the user has asked it to stop. The
// worker publishes after every press and asks before the next one; the
// window reads the latest figures whenever it repaints.
class RunProgress {
  public:
    struct Figures {
        int presses = 0;    // whole presses done so far
        std::string change; // the stop rule's figure of the last press
        std::string beta;   // beta after the last press, as the box shows it
    };

    void publish(Figures figures);
    Figures latest() const;

    void requestCancel() { cancel.store(true); }
    bool cancelRequested() const { return cancel.load(); }

  private:
    mutable std::mutex lock;
    Figures figures;
    std::atomic<bool> cancel{false};
};

} // namespace ombrive
