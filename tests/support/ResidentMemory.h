#pragma once

#include <cstdio>

namespace ombrive {

// Memory the process holds now, from the kernel's accounting; 0 where it
// cannot be read.
inline double residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * 4096.0;
}

} // namespace ombrive
