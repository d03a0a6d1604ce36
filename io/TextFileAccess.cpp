#include "TextFileAccess.h"

#include "SafeFileWriter.h"

#include <cerrno>
#include <filesystem>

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

TextFileResult openForReading(const std::string& path, std::ifstream& in) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        return fileError(FileErrorKind::isFolder, path);
    errno = 0;
    in.open(path, std::ios::binary);
    if (!in.is_open())
        return fileError(FileErrorKind::cannotOpen, path, errno);
    return TextFileResult::success(false);
}

TextFileResult readFailure(const std::string& path, bool stored) {
    FileError e = fileError(FileErrorKind::cannotRead, path);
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
