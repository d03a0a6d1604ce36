#pragma once

#include "base/FileError.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

namespace ombrive {

// Writes a file so that it is either complete or not there at all: the data
// goes to a temporary file beside the target, which replaces the target only
// after every write and the close succeeded. An earlier file at the target is
// untouched by any failure, and a target this process may not write, or that
// is marked read-only (no write permission for anybody, whoever runs the
// program), is refused rather than replaced; so is a target that is not a
// regular file (a folder, a pipe, a device). The new file keeps the old one's
// permissions. A write beyond the process's file-size limit fails like a full
// disk instead of ending the process. Temporaries of this program left in
// the target's folder by a writer that was killed are removed: a temporary's
// name ends with a check mark computed from the rest of it, and its writer
// holds an exclusive lock (flock) on it from creation to the end, so only a
// file with the mark and no lock held is removed; a user's file that merely
// looks like a temporary, and a live temporary of a process in another PID
// namespace, stay.
//
// A target that is a symbolic link (or a chain of them) is not replaced
// itself: the file it ends at is, with the temporary beside that file, and
// the links keep pointing at the new file, as writing through them would.
// A link whose file does not exist gets that file created. Messages name the
// file written, not the link.
//
// The temporary file is flushed to the disk before it takes the target's
// place, and the folder after, so that a power cut leaves either the old
// file or the whole new one, never an empty or partial file.
class SafeFileWriter {
  public:
    explicit SafeFileWriter(std::filesystem::path target);
    ~SafeFileWriter(); // removes the temporary file unless committed
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // The stream to write to; check opened() first.
    std::ostream& stream() { return out; }
    bool opened() const { return descriptor >= 0; }
    // The file the data goes to, for writers that open it by name (a library
    // that does its own file access) while the stream stays unused.
    const std::filesystem::path& writtenPath() const { return temporary; }
    IoResult openError() const;

    // Writes out, flushes and closes the temporary file: after success only
    // the move over the target is left, so that several files can all be
    // written before any of them replaces its target.
    IoResult finish();
    // Finishes the temporary file if not done yet and moves it over the target.
    IoResult commit();

  private:
    class Buffer;

    IoResult writeError(int error) const;
    void openTemporary();
    void closeDescriptor();

    std::filesystem::path target;
    std::filesystem::path temporary;
    int descriptor = -1;
    std::unique_ptr<Buffer> buffer;
    std::ostream out;
    bool targetExisted = false;
    bool readOnlyTarget = false;
    std::int64_t refusedType = 0; // the type bits of a target that is no regular file
    int openErrno = 0;
    bool committed = false;
    bool finished = false;
    IoResult finishResult = IoResult();
};

// The name of the temporary a writer in process pid would use for target's
// file name, serial being that process's count of writers so far; it ends
// with the check mark.
std::string temporaryName(const std::string& targetName, long pid, unsigned serial);

} // namespace ombrive
