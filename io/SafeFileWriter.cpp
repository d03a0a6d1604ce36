#include "SafeFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>

namespace {

// Longest file name (one path component) the usual file systems accept.
constexpr std::size_t maxNameBytes = 255;

std::filesystem::path temporaryBeside(const std::filesystem::path& target) {
    static std::atomic<unsigned> serial{0};
    const std::string suffix = ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    std::string name = target.filename().string();
    // A target whose name is already near the limit still gets a temporary.
    if (name.size() + suffix.size() > maxNameBytes)
        name.resize(maxNameBytes - suffix.size());
    return target.parent_path() / (name + suffix);
}

FileError fileError(FileErrorKind kind, const std::filesystem::path& path,
                    std::error_code error = {}) {
    FileError e;
    e.kind = kind;
    e.path = path.string();
    e.error = error;
    return e;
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

// Write permission as the system would grant it to this process; a file the
// user marked read-only must not be replaced behind that mark.
bool writable(const std::filesystem::path& p) {
    return access(p.c_str(), W_OK) == 0;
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

SafeFileWriter::SafeFileWriter(std::filesystem::path targetPath)
    : target(linkedFile(std::move(targetPath))) {
    std::error_code error;
    const auto status = std::filesystem::status(target, error);
    const bool exists = std::filesystem::exists(status);
    if (exists && !writable(target)) {
        readOnlyTarget = true;
        return;
    }
    // A device or pipe cannot be replaced by renaming; it is written directly.
    const bool special = exists && !std::filesystem::is_regular_file(status);
    temporary = special ? target : temporaryBeside(target);
    errno = 0;
    out.open(temporary, std::ios::binary | std::ios::trunc);
    isOpen = out.is_open();
    openErrno = isOpen ? 0 : errno;
    if (!isOpen || special)
        return;
    OpenTemporaries::instance().add(temporary);
    // The new file takes the place of the old one with the old one's
    // permissions, so that a private file stays private.
    if (exists)
        std::filesystem::permissions(temporary, status.permissions(), error);
}

SafeFileWriter::~SafeFileWriter() {
    if (isOpen && !committed && temporary != target) {
        out.close();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        OpenTemporaries::instance().remove(temporary);
    }
}

IoResult SafeFileWriter::openError() const {
    if (readOnlyTarget)
        return fileError(FileErrorKind::readOnlyTarget, target);
    return fileError(FileErrorKind::cannotCreate, target,
                     openErrno ? std::error_code(openErrno, std::generic_category())
                               : std::error_code());
}

IoResult SafeFileWriter::writeError() const {
    return fileError(FileErrorKind::cannotWrite, target);
}

IoResult SafeFileWriter::commit() {
    if (!isOpen)
        return openError();
    out.flush();
    const bool written = out.good();
    out.close();
    if (!written || out.fail())
        return writeError();
    if (temporary == target) {
        committed = true;
        return IoResult::success();
    }
    // The data is on the disk before the new file takes the old one's place;
    // otherwise a power cut could leave the new name on an empty file.
    if (!syncToDisk(temporary, O_RDONLY))
        return writeError();
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error)
        return fileError(FileErrorKind::cannotReplace, target, error);
    OpenTemporaries::instance().remove(temporary);
    committed = true;
    // The rename itself lasts once the folder is on the disk. The new file is
    // complete in its place already, so a folder that cannot be flushed is
    // no failure of the save.
    syncToDisk(folderOf(target), O_RDONLY | O_DIRECTORY);
    return IoResult::success();
}
