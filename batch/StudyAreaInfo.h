#pragma once

#include "ModelState.h"

#include <string>

// What the info step prints: the group counts, the derived sizes, the group
// starts and the names of every axis of every matrix that has an editor.

// Plain text for people.
std::string studyAreaText(ModelState& state);

// One JSON object: {"counts": {...}, "nLoc": ..., "nSect": ..., "nSectExt": ...,
// "nOccExt": ..., "locStart": [...], "sectStart": [...], "sectLast": ...,
// "labels": {"E": {"rows": [...], "columns": [...], "layers": [...]}, ...}}.
// Names that are not valid UTF-8 have the offending bytes replaced by U+FFFD.
std::string studyAreaJson(ModelState& state);
