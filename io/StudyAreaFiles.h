#pragma once

#include "ModelState.h"

#include <filesystem>

// Reads the nine label files of dir (the current directory when empty), adds
// the fixed groups and computes the layout. Throws StudyAreaError for a label
// file whose count no study area can have, or matrices larger than this
// machine's memory.
StudyArea readStudyArea(const std::filesystem::path& dir);
