#include "model/PressPages.h"

#include "model/ModelThreads.h"

#include <algorithm>
#include <new>
#include <stop_token>
#include <system_error>
#include <thread>

namespace ombrive {

namespace {

// Nothing large is left to place: a press leaves Pij and PijR lazy
// (ProbabilitySnapshot.h, ResidentWorkplaces.h), and the only storage of
// their size it writes, its copy of Cij, it fills on the model's threads.
void placeAll(ModelState& s, const std::stop_token& stop) {
    if (!stop.stop_requested())
        s.pressPagesPlaced.store(true);
}

} // namespace

void placePressPages(ModelState& s) {
    placeAll(s, std::stop_token());
}

void placePressPagesOnce(ModelState& s) {
    if (!s.pressPagesPlaced.load())
        placePressPages(s);
}

void placePressPagesInBackground(ModelState& s) {
    // A state that goes (or a second LOAD) stops the placing after the
    // pieces under way.
    // Without the pages placed the first press places them itself: a thread
    // that cannot be had (ulimit -v, no threads left), or that could not
    // throw if it had to, is no failure of the load.
    try {
        s.pagePlacing = std::jthread([&s](std::stop_token stop) {
            if (!modelthreads::prepareThread())
                return;
            try {
                placeAll(s, stop);
            } catch (...) {
            }
        });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
}

} // namespace ombrive
