/*
 * Opens a regular file and serves its bytes to a std::istream through a buffer over the bare
 * descriptor. The constructor either sets descriptor, size and buffer together or leaves the
 * descriptor at -1 with the reason in openCode or type. A failed read looks like the end of the
 * data to the stream, so a caller that reaches the end has to ask readError() whether the file
 * really ended there.
 */
#include "io/ReadableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace ombrive {

// The bytes of a descriptor; a failed read ends them and keeps its errno.
class ReadableFile::Buffer : public std::streambuf {
  public:
    // The descriptor is borrowed: ReadableFile closes it. No get area is set yet, so the first
    // read goes through underflow().
    explicit Buffer(int fd) : descriptor(fd), data(1 << 16) {}

    int error() const { return failure; }

  protected:
    int_type underflow() override {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        // After a failure nothing more is read, which keeps the first errno.
        if (failure)
            return traits_type::eof();
        ssize_t got;
        do
            got = ::read(descriptor, data.data(), data.size());
        while (got < 0 && errno == EINTR);
        if (got < 0)
            failure = errno ? errno : EIO;
        if (got <= 0)
            return traits_type::eof();
        setg(data.data(), data.data(), data.data() + got);
        return traits_type::to_int_type(*gptr());
    }

    pos_type seekoff(off_type offset, std::ios_base::seekdir way,
                     std::ios_base::openmode which) override {
        // A seek after a failed read is refused too, so it cannot bring the stream back past the
        // error.
        if (!(which & std::ios_base::in) || failure)
            return pos_type(off_type(-1));
        off_type from = 0;
        int whence = SEEK_SET;
        if (way == std::ios_base::cur) {
            // The descriptor is ahead of the reader by what is still buffered.
            from = -static_cast<off_type>(egptr() - gptr());
            whence = SEEK_CUR;
        } else if (way == std::ios_base::end) {
            whence = SEEK_END;
        }
        // Example: 100 bytes buffered, 30 of them consumed, offset 0 from the current position:
        // from is -70, and lseek moves the descriptor from 100 back to 30.
        const off_t at = ::lseek(descriptor, static_cast<off_t>(from + offset), whence);
        if (at < 0)
            return pos_type(off_type(-1));
        // The buffered bytes belong to the old position. Dropping them makes the next read start
        // at the new one, even after a mere query of the position.
        setg(data.data(), data.data(), data.data());
        return pos_type(static_cast<off_type>(at));
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }

  private:
    int descriptor;
    std::vector<char> data;
    int failure = 0;
};

ReadableFile::ReadableFile(const std::string& path) : in(nullptr) {
    // O_NONBLOCK only for the open: a FIFO without a writer would block it.
    const int handle = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (handle < 0) {
        openCode = std::error_code(errno ? errno : EIO, std::generic_category());
        return;
    }
    struct stat info {};
    if (fstat(handle, &info) != 0) {
        openCode = std::error_code(errno ? errno : EIO, std::generic_category());
        ::close(handle);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        // No system call failed here, so openCode stays empty and the type alone tells why.
        type = info.st_mode & S_IFMT;
        ::close(handle);
        return;
    }
    const int flags = fcntl(handle, F_GETFL);
    if (flags >= 0)
        fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
    fd = handle;
    bytes = static_cast<std::uintmax_t>(info.st_size);
    buffer = std::make_unique<Buffer>(handle);
    // Setting the buffer also clears the bad state the stream had from its null buffer.
    in.rdbuf(buffer.get());
}

ReadableFile::~ReadableFile() {
    in.rdbuf(nullptr);
    if (fd >= 0)
        ::close(fd);
}

std::error_code ReadableFile::readError() const {
    // Without a buffer the file never opened; that reason is in openError(), not here.
    const int error = buffer ? buffer->error() : 0;
    return error ? std::error_code(error, std::generic_category()) : std::error_code();
}

} // namespace ombrive
