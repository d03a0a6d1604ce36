#pragma once

#include "model/ModelState.h"

#include <string>

namespace ombrive {

// What the info step prints: the group counts, the derived sizes, the group
// starts and the names of every axis of every matrix that has an editor.

// Plain text for people.
std::string studyAreaText(ModelState& state);

// One JSON object: {"counts": {...}, "nLoc": ..., "nSect": ..., "nSectExt": ...,
// "nOccExt": ..., "locStart": [...], "sectStart": [...], "sectLast": ...,
// "labels": {"E": {"rows": [...], "columns": [...], "layers": [...]}, ...}}.
// Names that are not valid UTF-8 are read as Windows-1252 (utf8Label), as in
// every other output that promises UTF-8.
std::string studyAreaJson(ModelState& state);

} // namespace ombrive
