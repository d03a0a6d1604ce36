/*
 * Turns a FileError into the Italian sentence shown to the user, with helpers for quoted paths,
 * system reasons and plurals. describe picks the wording by kind and falls back on the text in
 * detail for kinds that bring their own message. captionOf and describeNamesPath sort the same
 * kinds by other criteria, so a new kind has to be weighed in the three of them.
 */
#include "FileError.h"

#include <cerrno>
#include <cstring>

namespace {

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

// A zero code carries no reason, hence the fixed text; strerror reads the value as an errno
// number.
std::string systemReason(const std::error_code& error) {
    return error ? std::strerror(error.value()) : "errore sconosciuto";
}

// The common reasons in the user's words.
std::string openReason(const std::error_code& error) {
    // Comparison with std::errc goes through the error category, so codes of different categories
    // with the same meaning can match.
    if (error == std::errc::no_such_file_or_directory)
        return "il file non esiste";
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return "accesso negato";
    return systemReason(error);
}

std::string countText(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string describe(const FileError& e) {
    const std::string file = quoted(e.path);
    switch (e.kind) {
    case FileErrorKind::isFolder:
        return "Impossibile aprire il file " + file + ": è una cartella.";
    case FileErrorKind::cannotOpen:
        return "Impossibile aprire il file " + file + " (" + openReason(e.error) + ").";
    case FileErrorKind::cannotRead:
        return "Errore di lettura del file " + file + ".";
    case FileErrorKind::stateCannotOpen:
        return "Impossibile aprire il file " + file + ".";
    case FileErrorKind::stateSizeUnknown:
        return "Impossibile leggere il file " + file + " (" + e.error.message() + ").";
    case FileErrorKind::stateWrongSize:
        return "Il file " + file + " ha " + std::to_string(e.found) +
               " byte, ma le etichette di quest'area di studio ne richiedono " +
               std::to_string(e.wanted) +
               ": non è un file di stato di quest'area. Nulla è stato caricato.";
    case FileErrorKind::stateCannotRead:
        return "Errore di lettura del file " + file + ". Nulla è stato caricato.";
    case FileErrorKind::readOnlyTarget:
        return "Il file " + file + " è protetto da scrittura: non è stato sovrascritto.";
    case FileErrorKind::cannotCreate:
        return "Impossibile creare il file " + file + " (" + systemReason(e.error) + ").";
    case FileErrorKind::cannotWrite:
        return "Errore di scrittura sul file " + file +
               " (disco pieno o accesso negato). Il file non è stato salvato; un file "
               "precedente con lo stesso nome è rimasto intatto.";
    case FileErrorKind::cannotReplace:
        return "Impossibile sostituire il file " + file + " (" + e.error.message() + ").";
    case FileErrorKind::headerMismatch:
        return "Formato file non compatibile";
    case FileErrorKind::layerMissing:
        // found is the layer asked for and wanted the number of layers: 5 and 3 say that layer 5
        // does not exist and that the 3 layers run from 0 to 2.
        return "Il livello " + std::to_string(e.found) + " non esiste: la matrice ha " +
               countText(e.wanted, "livello", "livelli") + " (da 0 a " +
               std::to_string(e.wanted - 1) + ").";
    // These kinds leave the switch and return detail as it stands.
    case FileErrorKind::badVectorLine:
    case FileErrorKind::badCsv:
    case FileErrorKind::message:
        break;
    }
    return e.detail;
}

const char* captionOf(const FileError& e) {
    return e.kind == FileErrorKind::badVectorLine || e.kind == FileErrorKind::badCsv
               ? "Formato incompatibile"
               : "Errore";
}

bool describeNamesPath(FileErrorKind kind) {
    switch (kind) {
    case FileErrorKind::headerMismatch:
    case FileErrorKind::badVectorLine:
    case FileErrorKind::badCsv:
    case FileErrorKind::layerMissing:
    case FileErrorKind::message:
        return false;
    // The texts that describe builds for the remaining kinds contain the quoted path. A kind added
    // to the enum lands here too and counts as naming its path until it is listed above.
    default:
        return true;
    }
}
