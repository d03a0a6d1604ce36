#include "io/Hdf5Handle.h"

#include <H5PLpublic.h>

#include <mutex>

namespace ombrive {

namespace {

std::recursive_mutex& hdf5Mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

struct SavedSettings {
    H5E_auto2_t printer = nullptr;
    void* printerData = nullptr;
    unsigned pluginState = 0;
    int depth = 0;
};

SavedSettings& saved() {
    static SavedSettings settings;
    return settings;
}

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
    H5PLset_loading_state(0);
    H5Eclear2(H5E_DEFAULT);
}

Hdf5Session::~Hdf5Session() {
    SavedSettings& s = saved();
    if (--s.depth == 0) {
        H5Eclear2(H5E_DEFAULT);
        H5PLset_loading_state(s.pluginState);
        H5Eset_auto2(H5E_DEFAULT, s.printer, s.printerData);
    }
    hdf5Mutex().unlock();
}

std::string Hdf5Session::lastError() {
    std::string text;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, keepInnermost, &text);
    return text;
}

} // namespace ombrive
