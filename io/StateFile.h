#pragma once

#include "base/FileError.h"
#include "io/FileNames.h"
#include "model/ModelState.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ombrive {

// Size in bytes of the state file of a layout: thirteen matrices and beta.
std::uint64_t stateFileSize(const SectorLayout& layout);

// Writes E, Gamma, C, P, D, T, W, Cij, Delta, Tfr, Fij, Oi, Dj and beta as
// raw little-endian floats. The file is complete or, on failure, the earlier
// file at path is left as it was.
IoResult saveStateFile(const ModelState& state, const std::string& path);

// The bytes saveStateFile writes, in memory.
std::string stateFileBytes(const ModelState& state);

// Reads the same layout back. The file must have exactly the size the current
// label files give; on any failure the state is left exactly as it was.
// beta is stored as read: showing it in the Beta box is the caller's part.
IoResult loadStateFile(ModelState& state, const std::string& path);

// The same from bytes in memory; source names them in messages.
IoResult loadStateBytes(ModelState& state, std::string_view bytes, const std::string& source);

// The observed E, P and Fij kept in another state file of the same area (an
// observed base to compare the model with), read without touching the
// state. The file must fit the area as for loadStateFile; on failure
// observed is left as it was.
struct ObservedMatrices {
    std::unique_ptr<matrix> E, P, Fij;
};
IoResult loadObservedBase(const ModelState& state, const std::string& path,
                          ObservedMatrices& observed);

// LOAD and SAVE of the main dialog once the file is chosen, for every front
// end: path gets the ".OMB" default extension; on success the state takes the
// file's name and, after a load, beta passes through the Beta box as the
// dialog shows it ("%f", read back at once). A beta that is nan or an
// infinity in the file passes the same way, and warnings, when given,
// receive a sentence (Italian) that says what it became.
IoResult loadStateLikeDesktop(ModelState& state, const std::string& path,
                              std::vector<std::string>* warnings = nullptr);
IoResult saveStateLikeDesktop(ModelState& state, const std::string& path);

// LOAD from bytes in memory (those of a state file): beta as the Beta box
// shows it; the state's file name is left as it was.
IoResult loadStateBytesLikeDesktop(ModelState& state, std::string_view bytes,
                                   const std::string& source,
                                   std::vector<std::string>* warnings = nullptr);

} // namespace ombrive
