#include "io/SafeFileWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

namespace ombrive {

namespace {

// Longest file name (one path component) the usual file systems accept.
constexpr std::size_t maxNameBytes = 255;

std::atomic<unsigned> serial{0};

std::filesystem::path temporaryBeside(const std::filesystem::path& target) {
    return target.parent_path() / temporaryName(target.filename().string(), getpid(), serial++);
}

FileError fileError(FileErrorKind kind, const std::filesystem::path& path,
                    std::error_code error = {}) {
    FileError e;
    e.kind = kind;
    e.path = path.string();
    e.error = error;
    return e;
}

std::error_code systemError(int error) {
    return std::error_code(error ? error : EIO, std::generic_category());
}

// The temporaries of writers that have not finished. An internal-error stop
// ends the process through exit() without unwinding, so no destructor of a
// writer runs; this registry's destructor, which exit() does run, removes
// what they left.
class OpenTemporaries {
  public:
    static OpenTemporaries& instance() {
        static OpenTemporaries registry;
        return registry;
    }
    void add(const std::filesystem::path& p) {
        std::lock_guard<std::mutex> lock(mutex);
        paths.insert(p);
    }
    void remove(const std::filesystem::path& p) {
        std::lock_guard<std::mutex> lock(mutex);
        paths.erase(p);
    }
    ~OpenTemporaries() {
        std::error_code ignored;
        for (const auto& p : paths)
            std::filesystem::remove(p, ignored);
    }

  private:
    OpenTemporaries() = default;
    std::mutex mutex;
    std::set<std::filesystem::path> paths;
};

// A file the user marked read-only (no write permission for anybody) is not
// replaced behind that mark, not even by a user the system would let write
// it; nor is one this process may not write.
bool readOnly(const std::filesystem::path& p, const struct stat& info) {
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(p.c_str(), W_OK) != 0;
}

// A write beyond the file-size limit (ulimit -f) must fail like a full disk
// instead of ending the process, which would leave the temporary behind.
void ignoreFileSizeSignal() {
    static const bool done = [] {
        struct sigaction current {};
        if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    (void)done;
}

// The check mark that ends a temporary's name: a hash of the rest of the
// name, so that a file of the user's that merely looks like a temporary is
// never taken for one.
std::string checkMark(const std::string& nameWithoutMark) {
    std::uint64_t h = 14695981039346656037ull; // FNV-1a
    for (const char c : "ombrive-temporary:" + nameWithoutMark) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    static const char digits[] = "0123456789abcdef";
    std::string mark(12, '0');
    for (char& d : mark) {
        d = digits[h & 15];
        h >>= 4;
    }
    return mark;
}

// Whether name is one this program gives its temporaries, mark included.
bool isTemporaryName(const std::string& name) {
    const std::size_t mark = name.rfind('-');
    if (mark == std::string::npos || name.rfind(".tmp-") == std::string::npos)
        return false;
    return name.substr(mark + 1) == checkMark(name.substr(0, mark));
}

// A temporary whose writer is gone: its writer holds an exclusive lock on it
// from creation to the end, so a lock that can be taken means nobody writes
// it any more, whatever process or PID namespace it was written from. The
// lock is taken just after the file is created, before anything is written
// to it: an empty file younger than a minute may be a writer between the
// two, and stays.
bool abandoned(const std::filesystem::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool free =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    constexpr time_t justCreated = 60;
    return free && (info.st_size > 0 || std::time(nullptr) - info.st_mtime > justCreated);
}

// The process id in a temporary's name.
long writerOf(const std::string& name) {
    const std::size_t mark = name.rfind(".tmp-");
    return mark == std::string::npos ? 0 : std::atol(name.c_str() + mark + 5);
}

// Temporaries of this program whose writer was killed (kill -9, a power
// cut) would stay for good; a later save into the folder removes them.
void removeLeftovers(const std::filesystem::path& where) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(where, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // This process's own temporaries are its live writers' (another
        // thread's, perhaps): the registry removes them at its end.
        if (!isTemporaryName(name) || writerOf(name) == getpid() || !abandoned(it->path()))
            continue;
        std::error_code ignored;
        std::filesystem::remove(it->path(), ignored);
    }
}

// Flushes what was written to path down to the disk. A file system that has
// no such flush (EINVAL) counts as flushed.
bool syncToDisk(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// The file a chain of links ends at, even one that does not exist yet: the
// new file replaces that one and every link keeps pointing at it. A path that
// is no link, or a loop of links, is left as it is.
std::filesystem::path linkedFile(std::filesystem::path path) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_symlink(path, error))
        return path;
    fs::path end = path;
    constexpr int maxLinks = 40; // as the kernel's own limit
    for (int links = 0; fs::is_symlink(end, error); ++links) {
        const fs::path next = fs::read_symlink(end, error);
        if (error || links == maxLinks)
            return path;
        end = next.is_absolute() ? next : end.parent_path() / next;
    }
    const fs::path resolved = fs::weakly_canonical(end, error);
    return error ? end : resolved;
}

} // namespace

std::string temporaryName(const std::string& targetName, long pid, unsigned serial) {
    const std::string suffix = ".tmp-" + std::to_string(pid) + "-" + std::to_string(serial);
    constexpr std::size_t markBytes = 13; // "-" and the check mark
    std::string name = targetName;
    // A target whose name is already near the limit still gets a temporary.
    if (name.size() + suffix.size() + markBytes > maxNameBytes)
        name.resize(maxNameBytes - suffix.size() - markBytes);
    return name + suffix + "-" + checkMark(name + suffix);
}

// Writes to a descriptor and keeps the errno of the first failed write; the
// stream then goes bad.
class SafeFileWriter::Buffer : public std::streambuf {
  public:
    explicit Buffer(int fd) : descriptor(fd), data(1 << 16) {
        setp(data.data(), data.data() + data.size());
    }

    int error() const { return failure; }

  protected:
    int_type overflow(int_type c) override {
        if (!drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

  private:
    bool drain() {
        const char* from = pbase();
        const char* const to = pptr();
        while (!failure && from < to) {
            const ssize_t put = ::write(descriptor, from, static_cast<std::size_t>(to - from));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                failure = put < 0 && errno ? errno : EIO;
            else
                from += put;
        }
        setp(data.data(), data.data() + data.size());
        return !failure;
    }

    int descriptor;
    std::vector<char> data;
    int failure = 0;
};

SafeFileWriter::SafeFileWriter(std::filesystem::path targetPath)
    : target(linkedFile(std::move(targetPath))), out(nullptr) {
    ignoreFileSizeSignal();
    struct stat info {};
    targetExisted = stat(target.c_str(), &info) == 0;
    if (targetExisted && !S_ISREG(info.st_mode)) {
        refusedType = info.st_mode & S_IFMT;
        return;
    }
    if (targetExisted && readOnly(target, info)) {
        readOnlyTarget = true;
        return;
    }
    removeLeftovers(folderOf(target));
    openTemporary();
    if (!opened())
        return;
    // The new file takes the place of the old one with the old one's
    // permissions, so that a private file stays private.
    if (targetExisted)
        fchmod(descriptor, info.st_mode & 07777);
}

void SafeFileWriter::openTemporary() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryBeside(target);
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            // Held until the descriptor closes: it tells a live temporary
            // from one left behind.
            ::flock(descriptor, LOCK_EX);
            break;
        }
        openErrno = errno ? errno : EIO;
        if (openErrno != EEXIST) // a name of a vanished process's file: take the next
            return;
    }
    if (descriptor < 0)
        return;
    openErrno = 0;
    OpenTemporaries::instance().add(temporary);
    buffer = std::make_unique<Buffer>(descriptor);
    out.rdbuf(buffer.get());
}

void SafeFileWriter::closeDescriptor() {
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

SafeFileWriter::~SafeFileWriter() {
    out.rdbuf(nullptr);
    const bool temporaryLeft = descriptor >= 0 || (finished && finishResult.ok());
    if (temporaryLeft && !committed) {
        closeDescriptor();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        OpenTemporaries::instance().remove(temporary);
    }
    closeDescriptor();
}

IoResult SafeFileWriter::openError() const {
    if (readOnlyTarget)
        return fileError(FileErrorKind::readOnlyTarget, target);
    if (refusedType != 0) {
        FileError e = fileError(FileErrorKind::notRegularTarget, target);
        e.found = refusedType;
        return e;
    }
    return fileError(FileErrorKind::cannotCreate, target, systemError(openErrno));
}

IoResult SafeFileWriter::writeError(int error) const {
    FileError e = fileError(FileErrorKind::cannotWrite, target, systemError(error));
    e.earlierKept = targetExisted;
    return e;
}

IoResult SafeFileWriter::finish() {
    if (finished)
        return finishResult;
    finished = true;
    if (!opened())
        return finishResult = openError();
    out.flush();
    int error = buffer->error();
    if (!error && !out.good())
        error = EIO;
    // The data is on the disk before the new file takes the old one's place;
    // otherwise a power cut could leave the new name on an empty file. A file
    // system that has no such flush (EINVAL) counts as flushed.
    if (!error && ::fsync(descriptor) != 0 && errno != EINVAL)
        error = errno ? errno : EIO;
    // Some file systems report a failed write only when the file is closed.
    if (::close(descriptor) != 0 && !error)
        error = errno ? errno : EIO;
    descriptor = -1;
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        OpenTemporaries::instance().remove(temporary);
        return finishResult = writeError(error);
    }
    return finishResult = IoResult();
}

IoResult SafeFileWriter::commit() {
    if (IoResult written = finish(); !written)
        return written;
    if (committed)
        return IoResult();
    std::error_code renamed;
    std::filesystem::rename(temporary, target, renamed);
    if (renamed) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        OpenTemporaries::instance().remove(temporary);
        return fileError(FileErrorKind::cannotReplace, target, renamed);
    }
    OpenTemporaries::instance().remove(temporary);
    committed = true;
    // The rename itself lasts once the folder is on the disk. The new file is
    // complete in its place already, so a folder that cannot be flushed is
    // no failure of the save.
    syncToDisk(folderOf(target), O_RDONLY | O_DIRECTORY);
    return IoResult();
}

} // namespace ombrive
