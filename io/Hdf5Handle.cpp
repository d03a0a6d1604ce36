/*
 * Closes HDF5 identifiers through their owners and brackets the use of the library in sessions.
 * The outermost session saves the process's error printing and plugin settings, replaces them, and
 * puts them back at its end; nested ones only count. The lock is held for the whole session and
 * guards the saved settings too.
 */
#include "io/Hdf5Handle.h"

#include <H5PLpublic.h>

#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace ombrive {

namespace {

// Recursive, so that a thread already in a session can open another without blocking itself.
std::recursive_mutex& hdf5Mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

struct SavedSettings {
    H5E_auto2_t printer = nullptr;
    void* printerData = nullptr;
    unsigned pluginState = 0;
    std::vector<std::string> pluginPaths;
    int depth = 0;
};

// Filter plugins are code that a file asks to run: only Debian's own
// folder of them (hdf5-filter-plugin) is searched, never a folder named by
// the environment or by the process's earlier settings.
const char* const systemFilterFolders[] = {"/usr/lib/x86_64-linux-gnu/hdf5/serial/plugins",
                                           "/usr/lib/aarch64-linux-gnu/hdf5/serial/plugins"};

std::vector<std::string> pluginPaths() {
    std::vector<std::string> paths;
    unsigned count = 0;
    if (H5PLsize(&count) < 0)
        return paths;
    for (unsigned n = 0; n < count; ++n) {
        char path[4096] = {};
        if (H5PLget(n, path, sizeof path) > 0)
            paths.emplace_back(path);
    }
    return paths;
}

// Removes from the end, so the remaining positions do not shift, and stops if a removal fails
// rather than looping forever.
void setPluginPaths(const std::vector<std::string>& paths) {
    unsigned count = 0;
    while (H5PLsize(&count) >= 0 && count > 0 && H5PLremove(count - 1) >= 0) {
    }
    for (const std::string& p : paths)
        H5PLappend(p.c_str());
}

std::vector<std::string> systemFilterPaths() {
    std::vector<std::string> paths;
    for (const char* dir : systemFilterFolders)
        if (::access(dir, R_OK | X_OK) == 0)
            paths.emplace_back(dir);
    return paths;
}

SavedSettings& saved() {
    static SavedSettings settings;
    return settings;
}

// The upward walk starts at the innermost error, so position 0 is where the failure began.
// Returning 0 lets the walk go on.
herr_t keepInnermost(unsigned position, const H5E_error2_t* error, void* data) {
    auto* text = static_cast<std::string*>(data);
    if (position == 0 && error->desc != nullptr)
        *text = error->desc;
    return 0;
}

} // namespace

Hdf5Handle& Hdf5Handle::operator=(Hdf5Handle&& other) noexcept {
    if (this != &other) {
        close();
        handle = other.handle;
        closer = other.closer;
        other.handle = H5I_INVALID_HID;
    }
    return *this;
}

// The handle is cleared even when closing fails, so the destructor does not try again.
bool Hdf5Handle::close() {
    if (handle < 0)
        return true;
    const herr_t status = closer(handle);
    handle = H5I_INVALID_HID;
    return status >= 0;
}

Hdf5Session::Hdf5Session() {
    hdf5Mutex().lock();
    SavedSettings& s = saved();
    if (s.depth++ > 0)
        return;
    H5Eget_auto2(H5E_DEFAULT, &s.printer, &s.printerData);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    H5PLget_loading_state(&s.pluginState);
    s.pluginPaths = pluginPaths();
    const std::vector<std::string> system = systemFilterPaths();
    setPluginPaths(system);
    // With no system folder readable, plugin loading is turned off altogether.
    H5PLset_loading_state(system.empty() ? 0 : H5PL_FILTER_PLUGIN);
    H5Eclear2(H5E_DEFAULT);
}

Hdf5Session::~Hdf5Session() {
    SavedSettings& s = saved();
    // Settings are restored before unlocking, so no other session can save the temporary ones as
    // the originals.
    if (--s.depth == 0) {
        H5Eclear2(H5E_DEFAULT);
        setPluginPaths(s.pluginPaths);
        H5PLset_loading_state(s.pluginState);
        H5Eset_auto2(H5E_DEFAULT, s.printer, s.printerData);
    }
    hdf5Mutex().unlock();
}

// Call it right after the failure, inside the session: later HDF5 calls and the session's end
// clear the error stack.
std::string Hdf5Session::lastError() {
    std::string text;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, keepInnermost, &text);
    return text;
}

} // namespace ombrive
