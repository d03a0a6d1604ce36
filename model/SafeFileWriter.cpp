/*
 * Writes a file under a temporary name and renames it over its target in commit(), so a failed
 * write to an ordinary file leaves the earlier one in place. The constructor opens the stream, the
 * caller fills it, and commit() must come last. Without a successful commit the destructor deletes
 * the temporary file.
 */
#include "SafeFileWriter.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

std::filesystem::path temporaryBeside(const std::filesystem::path& target) {
    // The process id separates running programs and the counter separates writers within one:
    // process 812 first writes out.csv as out.csv.tmp-812-0. Sharing the target's folder lets a
    // plain rename replace it.
    static std::atomic<unsigned> serial{0};
    std::filesystem::path name = target;
    name += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    return name;
}

std::string quoted(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

} // namespace

SafeFileWriter::SafeFileWriter(std::filesystem::path targetPath) : target(std::move(targetPath)) {
    std::error_code error;
    // Replace what a link points to, not the link itself.
    if (std::filesystem::is_symlink(target, error)) {
        const auto resolved = std::filesystem::weakly_canonical(target, error);
        if (!error)
            target = resolved;
    }
    // A device or pipe cannot be replaced by renaming; it is written directly.
    const auto status = std::filesystem::status(target, error);
    // A target that does not exist yet is not special and gets a temporary file too.
    const bool special = std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
    temporary = special ? target : temporaryBeside(target);
    // Cleared so that a failed open cannot report an errno left by an earlier call.
    errno = 0;
    out.open(temporary, std::ios::binary | std::ios::trunc);
    isOpen = out.is_open();
    openErrno = isOpen ? 0 : errno;
}

SafeFileWriter::~SafeFileWriter() {
    // For a device or pipe temporary equals target, and this test keeps it from being deleted.
    if (isOpen && !committed && temporary != target) {
        out.close();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
}

IoResult SafeFileWriter::openError() const {
    const std::string reason = openErrno ? std::strerror(openErrno) : "errore sconosciuto";
    return IoResult::failure("Impossibile creare il file " + quoted(target) + " (" + reason +
                             ").");
}

IoResult SafeFileWriter::writeError() const {
    return IoResult::failure("Errore di scrittura sul file " + quoted(target) +
                             " (disco pieno o accesso negato). Il file non e' stato salvato; "
                             "un file precedente con lo stesso nome e' rimasto intatto.");
}

IoResult SafeFileWriter::commit() {
    if (!isOpen)
        return openError();
    out.flush();
    const bool written = out.good();
    out.close();
    // close() may fail by itself while writing out the last data, so both results count.
    if (!written || out.fail())
        return writeError();
    if (temporary == target) {
        committed = true;
        return IoResult::success();
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error)
        return IoResult::failure("Impossibile sostituire il file " + quoted(target) + " (" +
                                 error.message() + ").");
    committed = true;
    return IoResult::success();
}
