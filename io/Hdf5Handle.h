#pragma once

#include <hdf5.h>

#include <string>

namespace ombrive {

// An HDF5 identifier that is closed when it goes out of scope, with the
// close function of its kind. Move-only.
class Hdf5Handle {
  public:
    using CloseFunction = herr_t (*)(hid_t);

    Hdf5Handle() = default;
    Hdf5Handle(hid_t id, CloseFunction closeFunction) : handle(id), closer(closeFunction) {}
    ~Hdf5Handle() { close(); }
    Hdf5Handle(Hdf5Handle&& other) noexcept : handle(other.handle), closer(other.closer) {
        other.handle = H5I_INVALID_HID;
    }
    Hdf5Handle& operator=(Hdf5Handle&& other) noexcept;
    Hdf5Handle(const Hdf5Handle&) = delete;
    Hdf5Handle& operator=(const Hdf5Handle&) = delete;

    hid_t get() const { return handle; }
    explicit operator bool() const { return handle >= 0; }

    // Closes now. For a file this is when the last data reaches the disk, so
    // a writer must look at the result.
    bool close();

  private:
    hid_t handle = H5I_INVALID_HID;
    CloseFunction closer = nullptr;
};

inline Hdf5Handle hdf5File(hid_t id) {
    return {id, H5Fclose};
}
inline Hdf5Handle hdf5Group(hid_t id) {
    return {id, H5Gclose};
}
inline Hdf5Handle hdf5Dataset(hid_t id) {
    return {id, H5Dclose};
}
inline Hdf5Handle hdf5Space(hid_t id) {
    return {id, H5Sclose};
}
inline Hdf5Handle hdf5Type(hid_t id) {
    return {id, H5Tclose};
}
inline Hdf5Handle hdf5Properties(hid_t id) {
    return {id, H5Pclose};
}
inline Hdf5Handle hdf5Attribute(hid_t id) {
    return {id, H5Aclose};
}

// Everything this program does with HDF5 runs inside one session: the
// library's own printing of errors on stderr is off (every failure becomes
// a message of ours instead), filter plugins are not loaded from disk (a
// file must not choose code to run), and no other thread of this program
// uses the library meanwhile. The previous settings come back at the end,
// for other users of the library in the same process.
class Hdf5Session {
  public:
    Hdf5Session();
    ~Hdf5Session();
    Hdf5Session(const Hdf5Session&) = delete;
    Hdf5Session& operator=(const Hdf5Session&) = delete;

    // What the library reported about its last failure, for the end of a
    // message ("dettaglio HDF5: ..."); empty when it said nothing.
    static std::string lastError();
};

} // namespace ombrive
