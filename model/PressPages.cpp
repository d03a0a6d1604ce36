#include "model/PressPages.h"

#include "model/ModelThreads.h"

#include <algorithm>
#include <new>
#include <stop_token>
#include <system_error>
#include <thread>

namespace ombrive {

namespace {

// A task's share: two huge pages. The kernel holds the process's address
// space while it places a piece, and a thread that needs it meanwhile (to
// map memory, even to allocate) waits: small pieces let it in soon.
constexpr std::size_t pieceFloats = std::size_t{1} << 20;

// Piece by piece until every one is placed or `stop` is asked.
void placeInPieces(const matrix& m, const std::stop_token& stop) {
    const std::size_t pieces = (m.size() + pieceFloats - 1) / pieceFloats;
    modelthreads::parallelFor(
        pieces, modelthreads::forWork(static_cast<double>(m.size())), [&](std::size_t p) {
            if (!stop.stop_requested())
                m.placePages(p * pieceFloats, std::min(pieceFloats, m.size() - p * pieceFloats));
        });
}

// Pij is not among them: a press leaves it lazy (ProbabilitySnapshot.h).
void placeAll(ModelState& s, const std::stop_token& stop) {
    placeInPieces(s.PijR, stop);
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
