#pragma once

#include "FuzzSupport.h"

#include <filesystem>

// A study area small enough that a whole state file is a short input, with
// every axis kind of more than one entry: 2 zones, 1 ind, 1 enel, 1 occup
// (3 locations, 3 sectors, 5 extended sectors; a 480-byte state file).
inline void writeSmallArea(const std::filesystem::path& dir) {
    writeFile(dir / "zone.dat", "2\nNord\nSud\n");
    writeFile(dir / "ind.dat", "1\nTessile\n");
    writeFile(dir / "enel.dat", "1\nCentrale\n");
    writeFile(dir / "occup.dat", "1\nOperai\n");
}
