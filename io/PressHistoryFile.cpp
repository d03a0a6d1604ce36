/*
 * Appends press records as CSV rows to one history file, straight through a descriptor with no
 * buffer in between. check() has to come first: it stores the path and judges the target without
 * opening it for writing. The first append() opens the file through openForRows(), which repeats
 * the tests on what it opened, since the file may have changed in the meantime, and gives an empty
 * file its header. A failed open leaves the descriptor at -1, so the next append() tries again.
 */
#include "io/PressHistoryFile.h"

#include "base/NumberText.h"
#include "io/ReadableFile.h"
#include "io/TextFileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>

namespace ombrive {

namespace {

// A missing value becomes an empty field, so every row keeps its six fields.
std::string optionalText(const std::optional<float>& value) {
    return value ? roundTripText(*value) : std::string();
}

// With error 0 the result carries no system error: the refusal then rests on the kind alone, or on
// the type bits in found.
FileError fileError(FileErrorKind kind, const std::string& path, int error = 0,
                    std::int64_t found = 0) {
    FileError e;
    e.kind = kind;
    e.path = path;
    if (error)
        e.error = std::error_code(error, std::generic_category());
    e.found = found;
    return e;
}

// Whether the file starts with the header line this program writes.
IoResult checkIsHistory(const std::string& path, std::uintmax_t size) {
    // An empty file passes as a history without rows; openForRows() then writes its header.
    if (size == 0)
        return IoResult();
    ReadableFile file(path);
    if (!file.opened())
        return openFailure(path, file);
    std::string first;
    // header() has no line end while the file's lines end in "\r\n", so the match depends on
    // readLine() returning the line without its ending.
    readLine(file.stream(), first);
    if (first == PressHistoryFile::header())
        return IoResult();
    return fileFailure("Il file \"" + path +
                       "\" esiste e non è una cronologia delle pressioni scritta da questo "
                       "programma (la prima riga non è \"" +
                       PressHistoryFile::header() +
                       "\"): non è stato toccato. Scegliere un altro nome.");
}

} // namespace

PressHistoryFile::~PressHistoryFile() {
    if (descriptor >= 0)
        ::close(descriptor);
}

std::string PressHistoryFile::header() {
    return "step,press,beta,cTot,cTotCal,change";
}

std::string PressHistoryFile::row(const PressRecord& r) {
    // With both totals absent and change NaN, the row ends in three commas after beta. The line
    // end is left to append().
    return std::string(pressStepName(r.kind)) + "," + std::to_string(r.press) + "," +
           roundTripText(r.beta) + "," + optionalText(r.cTot) + "," + optionalText(r.cTotCal) +
           "," + (std::isnan(r.change) ? std::string() : roundTripText(r.change));
}

IoResult PressHistoryFile::check(const std::string& file) {
    path = file;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // Only a file that is not there may still be created; any other stat error is a refusal.
        if (errno != ENOENT)
            return fileError(FileErrorKind::cannotCreate, path, errno);
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        std::error_code error;
        // A missing folder gives ENOENT as well, so it is tested apart. A bare file name has an
        // empty parent, meaning the current folder, and needs no test.
        if (!folder.empty() && !std::filesystem::is_directory(folder, error))
            return fileError(FileErrorKind::cannotCreate, path, ENOENT);
        return IoResult();
    }
    if (!S_ISREG(info.st_mode))
        return fileError(FileErrorKind::notRegularTarget, path, 0, info.st_mode & S_IFMT);
    // The mode bits are tested besides access(), which lets a privileged user write even a file
    // with no write bit.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0)
        return fileError(FileErrorKind::readOnlyTarget, path);
    return checkIsHistory(path, static_cast<std::uintmax_t>(info.st_size));
}

IoResult PressHistoryFile::openForRows() {
    // O_NONBLOCK: a pipe put in the file's place since check() is refused
    // below rather than waited on.
    descriptor = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return fileError(FileErrorKind::cannotCreate, path, errno ? errno : EIO);
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        // Back to -1, so that the destructor does not close the descriptor twice and append() does
        // not write to it.
        descriptor = -1;
        return fileError(FileErrorKind::notRegularTarget, path, 0, info.st_mode & S_IFMT);
    }
    if (IoResult checked = checkIsHistory(path, static_cast<std::uintmax_t>(info.st_size));
        !checked) {
        ::close(descriptor);
        descriptor = -1;
        return checked;
    }
    return info.st_size == 0 ? writeAll(header() + "\r\n") : IoResult();
}

IoResult PressHistoryFile::writeAll(const std::string& text) {
    const char* from = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t put = ::write(descriptor, from, left);
        if (put < 0 && errno == EINTR)
            continue;
        // A write that takes 0 bytes sets no errno; it counts as EIO, or the loop might never end.
        if (put <= 0) {
            FileError e = fileError(FileErrorKind::cannotWrite, path, put < 0 ? errno : EIO);
            // Rows go into the file itself and not into a temporary, so part of the text may
            // already be there.
            e.earlierKept = false;
            return e;
        }
        from += put;
        left -= static_cast<std::size_t>(put);
    }
    return IoResult();
}

IoResult PressHistoryFile::append(const PressRecord& record) {
    if (descriptor < 0)
        if (IoResult opened = openForRows(); !opened)
            return opened;
    return writeAll(row(record) + "\r\n");
}

} // namespace ombrive
