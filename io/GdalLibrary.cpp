/*
 * Opens GDAL at run time, looks up each function of the header's list by name and hands out one
 * shared table of pointers. The library is never closed again, so the pointers stay valid until
 * the process ends.
 */
#include "io/GdalLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace ombrive {

namespace {

struct Loaded {
    GdalLibrary functions;
    bool ok = false;
    std::string why;
};

Loaded load() {
    Loaded loaded;
    void* handle = nullptr;
    for (const char* name : {"libgdal.so", "libgdal.so.32", "libgdal.so.33", "libgdal.so.34"})
        if ((handle = dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr)
            break;
    if (handle == nullptr) {
        loaded.why = "la libreria GDAL non è installata (pacchetto Debian libgdal32 o "
                     "libgdal-dev).";
        return loaded;
    }
    GdalLibrary& f = loaded.functions;
    // Each failed lookup overwrites the name, so the message gives the last function not found.
    std::string missing;
#define OMBRIVE_GDAL_RESOLVE(name)                                                                 \
    f.name = reinterpret_cast<decltype(f.name)>(dlsym(handle, #name));                             \
    if (f.name == nullptr)                                                                         \
        missing = #name;
    OMBRIVE_GDAL_FUNCTIONS(OMBRIVE_GDAL_RESOLVE)
#undef OMBRIVE_GDAL_RESOLVE
    if (!missing.empty()) {
        loaded.why = "la libreria GDAL installata è troppo vecchia (manca " + missing + ").";
        return loaded;
    }
    f.GDALAllRegister();
    loaded.ok = true;
    return loaded;
}

} // namespace

const GdalLibrary* gdalLibrary(std::string* why) {
    static std::once_flag once;
    static Loaded loaded;
    // A failure is kept as well: later calls return null with the same reason and do not search
    // again.
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.ok && why != nullptr)
        *why = loaded.why;
    return loaded.ok ? &loaded.functions : nullptr;
}

} // namespace ombrive
