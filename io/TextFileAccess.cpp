#include "TextFileAccess.h"

#include "SafeFileWriter.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

std::string quoted(const std::string& p) {
    return "\"" + p + "\"";
}

std::string openFailureReason(int error) {
    switch (error) {
    case ENOENT:
        return "il file non esiste";
    case EACCES:
    case EPERM:
        return "accesso negato";
    default:
        return error ? std::strerror(error) : "errore sconosciuto";
    }
}

} // namespace

TextFileResult openForReading(const std::string& path, std::ifstream& in) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        return TextFileResult::failure(
            "Impossibile aprire il file " + quoted(path) + ": e' una cartella.", captionError);
    errno = 0;
    in.open(path, std::ios::binary);
    if (!in.is_open())
        return TextFileResult::failure("Impossibile aprire il file " + quoted(path) + " (" +
                                           openFailureReason(errno) + ").",
                                       captionError);
    return TextFileResult::success(false);
}

TextFileResult readFailure(const std::string& path, bool stored) {
    return TextFileResult::failure("Errore di lettura del file " + quoted(path) + ".", captionError,
                                   stored);
}

TextFileResult writeWhole(const std::string& path,
                          const std::function<void(std::ostream&)>& write) {
    SafeFileWriter writer(path);
    if (!writer.opened())
        return TextFileResult::failure(writer.openError().message(), captionError);
    write(writer.stream());
    const IoResult committed = writer.commit();
    if (!committed)
        return TextFileResult::failure(committed.message(), captionError);
    return TextFileResult::success(false);
}

bool readLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}
