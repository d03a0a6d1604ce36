/*
 * Reads and writes whole files and single lines, and turns what ReadableFile and SafeFileWriter
 * report into a FileError with a kind, a path and a system error. The file functions return that
 * error to the caller. The line readers work on a stream and say only whether a line was read, so
 * the end of the file and a read error have to be told apart afterwards.
 */
#include "io/TextFileAccess.h"

#include "io/ReadableFile.h"
#include "io/SafeFileWriter.h"

#include <sys/stat.h>

#include <cerrno>
#include <iterator>

namespace ombrive {

namespace {

FileError fileError(FileErrorKind kind, const std::string& path, int error = 0) {
    FileError e;
    e.kind = kind;
    e.path = path;
    if (error != 0)
        e.error = std::error_code(error, std::generic_category());
    return e;
}

} // namespace

FileError openFailure(const std::string& path, const ReadableFile& file, FileErrorKind otherwise) {
    return openFailure(path, file.openError(), file.refusedType(), otherwise);
}

FileError openFailure(const std::string& path, std::error_code error, std::int64_t refusedType,
                      FileErrorKind otherwise) {
    FileError e = fileError(otherwise, path);
    // A folder is recognised by its type or by the error code, whichever the open gave. Another
    // refused type is kept in found; with type 0 the kind stays otherwise and the error code is
    // kept.
    if (refusedType == S_IFDIR || error == std::errc::is_a_directory) {
        e.kind = FileErrorKind::isFolder;
    } else if (refusedType != 0) {
        e.kind = FileErrorKind::notRegular;
        e.found = refusedType;
    } else {
        e.error = error;
    }
    return e;
}

IoResult readWholeFile(const std::string& path, std::string& text) {
    ReadableFile file(path);
    if (!file.opened())
        return openFailure(path, file);
    // Read into a local string, so text stays unchanged on failure. The iterators stop at an error
    // as they do at the end, hence the test after them.
    std::string read(std::istreambuf_iterator<char>(file.stream()), {});
    if (file.readError())
        return readFailure(path, file, false);
    text = std::move(read);
    return IoResult();
}

FileResult<bool> readFailure(const std::string& path, const ReadableFile& file, bool stored) {
    FileError e = fileError(FileErrorKind::cannotRead, path);
    e.error = file.readError();
    e.partlyStored = stored;
    return e;
}

FileResult<bool> writeWhole(const std::string& path,
                            const std::function<void(std::ostream&)>& write) {
    SafeFileWriter writer(path);
    if (!writer.opened())
        return writer.openError();
    write(writer.stream());
    if (IoResult committed = writer.commit(); !committed)
        return committed;
    // The false is the value of a successful result; failures leave by the returns above.
    return FileResult<bool>(false);
}

FileResult<bool> inFile(FileResult<bool> result, const std::string& path) {
    if (result.ok())
        return result;
    FileError e = result.error();
    e.path = path;
    return e;
}

bool readRawLine(std::istream& in, std::string& line) {
    // A stream that is already bad must leave here: adding badbit to the mask below would throw at
    // once.
    if (in.bad())
        return false;
    // std::getline takes a std::bad_alloc for a stream error (badbit) and
    // returns what it has, which would read as the end of the file; with
    // badbit in the mask it lets the exception through.
    const std::ios::iostate mask = in.exceptions();
    in.exceptions(mask | std::ios::badbit);
    try {
        std::getline(in, line);
    } catch (...) {
        in.exceptions(mask);
        throw;
    }
    in.exceptions(mask);
    // A last line without a line end sets only eofbit and still counts as read; the next call
    // returns false.
    return !in.fail();
}

bool readLine(std::istream& in, std::string& line) {
    if (!readRawLine(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

} // namespace ombrive
