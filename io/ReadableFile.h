#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <system_error>

namespace ombrive {

// A file opened for reading as every reader of the program opens one: the
// open never blocks (a FIFO with no writer is refused at once, not waited
// on), only a regular file or a link to one is accepted, and a read error
// ends the data like the end of the file and is remembered, never thrown.
class ReadableFile {
  public:
    explicit ReadableFile(const std::string& path);
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    bool opened() const { return fd >= 0; }
    // The stream of the file's bytes; empty when the file is not open.
    std::istream& stream() { return in; }
    // The open file's descriptor, for reads by position; -1 when not open.
    int descriptor() const { return fd; }
    // The size the file had when it was opened.
    std::uintmax_t size() const { return bytes; }

    // Why the open failed: the system's error, or (with no error) the type
    // bits (st_mode & S_IFMT) of a file that is there but no regular file.
    std::error_code openError() const { return openCode; }
    std::int64_t refusedType() const { return type; }
    // The error of the first failed read; none while every read succeeded.
    std::error_code readError() const;

  private:
    class Buffer;

    int fd = -1;
    std::error_code openCode;
    std::int64_t type = 0;
    std::uintmax_t bytes = 0;
    std::unique_ptr<Buffer> buffer;
    std::istream in;
};

} // namespace ombrive
