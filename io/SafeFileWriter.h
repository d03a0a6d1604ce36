#pragma once

#include "IoResult.h"

#include <filesystem>
#include <fstream>
#include <string>

// Writes a file so that it is either complete or not there at all: the data
// goes to a temporary file beside the target, which replaces the target only
// after every write and the close succeeded. An earlier file at the target is
// untouched by any failure, and a target this process may not write is
// refused rather than replaced. The new file keeps the old one's permissions.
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
    std::ofstream& stream() { return out; }
    bool opened() const { return isOpen; }
    // The file the data goes to, for writers that open it by name (a library
    // that does its own file access) while the stream stays unused.
    const std::filesystem::path& writtenPath() const { return temporary; }
    IoResult openError() const;

    // Closes the temporary file and moves it over the target.
    IoResult commit();

  private:
    IoResult writeError() const;

    std::filesystem::path target;
    std::filesystem::path temporary;
    std::ofstream out;
    bool isOpen = false;
    bool readOnlyTarget = false;
    int openErrno = 0;
    bool committed = false;
};
