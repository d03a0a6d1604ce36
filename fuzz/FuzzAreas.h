#pragma once

#include <filesystem>

namespace ombrive {

// The sample study area of the repository: real label files and a real state
// file, the fixture the state-file target loads into.
inline std::filesystem::path sampleArea() {
    return OMBRIVE_SAMPLE_AREA;
}

} // namespace ombrive
