#pragma once

#include "model/ModelState.h"

namespace ombrive {

// A first press once waited most of its time for the kernel to zero the
// pages of Pij and Pij (r); a press now leaves both lazy and writes no
// matrix larger than its inputs, so there is nothing left to place ahead.
// The calls stay where the front ends make them, and mark the state placed.

// On the model's threads, now. In bulk the kernel places them several times
// faster than page by page as a press first writes them.
void placePressPages(ModelState& state);

// placePressPages unless done already: the start of every press.
void placePressPagesOnce(ModelState& state);

// On a thread of its own, returning at once: for a front end to call after
// LOAD, while the user has not pressed yet. A press meanwhile waits for the
// model's threads and then finds the pages placed. A state that goes stops
// the placing and waits for the pieces under way.
void placePressPagesInBackground(ModelState& state);

} // namespace ombrive
