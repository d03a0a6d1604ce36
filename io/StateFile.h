#pragma once

#include "FileNames.h"
#include "IoResult.h"
#include "ModelState.h"

#include <cstdint>
#include <string>
#include <string_view>

// Size in bytes of the state file of a layout: thirteen matrices and beta.
std::uint64_t stateFileSize(const SectorLayout& layout);

// Writes E, Gamma, C, P, D, T, W, Cij, Delta, Tfr, Fij, Oi, Dj and beta as
// raw little-endian floats. The file is complete or, on failure, the earlier
// file at path is left as it was.
IoResult saveStateFile(const ModelState& state, const std::string& path);

// Reads the same layout back. The file must have exactly the size the current
// label files give; on any failure the state is left exactly as it was.
// beta is stored as read: showing it in the Beta box is the caller's part.
IoResult loadStateFile(ModelState& state, const std::string& path);

// LOAD and SAVE of the main dialog once the file is chosen, for every front
// end: path gets the ".OMB" default extension; on success the state takes the
// file's name and, after a load, beta passes through the Beta box as the
// dialog shows it ("%f", read back at once).
IoResult loadStateLikeDesktop(ModelState& state, const std::string& path);
IoResult saveStateLikeDesktop(ModelState& state, const std::string& path);
