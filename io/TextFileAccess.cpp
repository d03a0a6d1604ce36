#include "TextFileAccess.h"

#include "ReadableFile.h"
#include "SafeFileWriter.h"

#include <sys/stat.h>

#include <cerrno>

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
    FileError e = fileError(otherwise, path);
    if (file.refusedType() == S_IFDIR || file.openError() == std::errc::is_a_directory) {
        e.kind = FileErrorKind::isFolder;
    } else if (file.refusedType() != 0) {
        e.kind = FileErrorKind::notRegular;
        e.found = file.refusedType();
    } else {
        e.error = file.openError();
    }
    return e;
}

TextFileResult readFailure(const std::string& path, const ReadableFile& file, bool stored) {
    FileError e = fileError(FileErrorKind::cannotRead, path);
    e.error = file.readError();
    e.partlyStored = stored;
    return e;
}

TextFileResult writeWhole(const std::string& path,
                          const std::function<void(std::ostream&)>& write) {
    SafeFileWriter writer(path);
    if (!writer.opened())
        return writer.openError();
    write(writer.stream());
    if (IoResult committed = writer.commit(); !committed)
        return committed;
    return TextFileResult::success(false);
}

TextFileResult inFile(TextFileResult result, const std::string& path) {
    if (result.ok())
        return result;
    FileError e = result.error();
    e.path = path;
    return e;
}

bool readLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}
