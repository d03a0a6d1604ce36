/*
 * Turns a FileError into the Italian text shown to the user. describe chooses the sentence by kind
 * and reads only the fields that matter to that kind, with reasonText and fileTypeText supplying
 * the part about the system error or the type of file. Some kinds bring their whole text in
 * detail, where fileFailure puts it. The functions at the end sort kinds into groups through a
 * switch with a default, so a newly added kind silently takes the default there until it is
 * listed.
 */
#include "base/FileError.h"

#include "base/Quoting.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace ombrive {

namespace {

// " (reason)" when there is a reason, else nothing.
std::string inBrackets(const std::error_code& error) {
    // An error code of zero converts to false, so the sentence simply goes on without brackets.
    return error ? " (" + reasonText(error) + ")" : std::string();
}

std::string cellText(const FileError& e) {
    return "Riga " + std::to_string(e.line) + " del file (riga " + std::to_string(e.row) +
           " della matrice, " + inQuotes(e.rowLabel) + "), colonna " + std::to_string(e.column) +
           " della matrice (" + inQuotes(e.columnLabel) + ")";
}

// Only exactly 1 takes the singular: 1 gives "1 riga", while 0 gives "0 righe".
std::string countText(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string describe(const FileError& e) {
    const std::string file = inQuotes(e.path);
    switch (e.kind) {
    case FileErrorKind::isFolder:
        return "Impossibile aprire il file " + file + ": è una cartella.";
    case FileErrorKind::notRegular:
        // The meaning of found depends on the kind: a file type here, a size in bytes for
        // stateWrongSize, a layer index for layerMissing, a count for extraValues, and just a sign
        // for inexactValue.
        return "Impossibile aprire il file " + file + ": " + fileTypeText(e.found) + ".";
    case FileErrorKind::cannotOpen:
        return "Impossibile aprire il file " + file + " (" + reasonText(e.error) + ").";
    case FileErrorKind::cannotRead:
        return "Errore di lettura del file " + file + inBrackets(e.error) + ".";
    case FileErrorKind::stateCannotOpen:
        return "Impossibile aprire il file " + file + inBrackets(e.error) + ".";
    case FileErrorKind::stateSizeUnknown:
        return "Impossibile leggere il file " + file + " (" + e.error.message() + ").";
    case FileErrorKind::stateWrongSize:
        return "Il file " + file + " ha " + std::to_string(e.found) +
               " byte, ma le etichette di quest'area di studio ne richiedono " +
               std::to_string(e.wanted) +
               ": non è un file di stato di quest'area. Nulla è stato caricato.";
    case FileErrorKind::stateCannotRead:
        return "Errore di lettura del file " + file + inBrackets(e.error) +
               ". Nulla è stato caricato.";
    case FileErrorKind::readOnlyTarget:
        return "Il file " + file + " è protetto da scrittura: non è stato sovrascritto.";
    case FileErrorKind::notRegularTarget:
        // The texts of fileTypeText begin with their own verb, "è" or "non è", so here they follow
        // the file name directly, without a colon.
        return "Il file " + file + " " + fileTypeText(e.found) + ": non è stato sovrascritto.";
    case FileErrorKind::cannotCreate:
        // Creating a file fails with ENOENT when its folder is missing.
        return "Impossibile creare il file " + file + " (" +
               (e.error == std::errc::no_such_file_or_directory ? "la cartella non esiste"
                                                                : reasonText(e.error)) +
               ").";
    case FileErrorKind::cannotWrite:
        // Without an error code the text names two usual causes, where reasonText would only say
        // "errore sconosciuto".
        return "Errore di scrittura sul file " + file + " (" +
               (e.error ? reasonText(e.error) : "disco pieno o accesso negato") +
               "). Il file non è stato salvato" +
               (e.earlierKept ? "; un file precedente con lo stesso nome è rimasto intatto." : ".");
    case FileErrorKind::cannotReplace:
        return "Impossibile sostituire il file " + file + " (" + reasonText(e.error) + ").";
    case FileErrorKind::headerMismatch:
        return "Formato file non compatibile";
    case FileErrorKind::layerMissing:
        // Layers count from 0, so the last valid one is wanted - 1: a matrix of 3 layers gives "3
        // livelli (da 0 a 2)".
        return "Il livello " + std::to_string(e.found) + " non esiste: la matrice ha " +
               countText(e.wanted, "livello", "livelli") + " (da 0 a " +
               std::to_string(e.wanted - 1) + ").";
    case FileErrorKind::nonFiniteValue:
        return cellText(e) + ": " + inQuotes(e.detail) +
               " non è un valore finito; nulla è stato caricato.";
    case FileErrorKind::inexactValue:
        // The order of the tests matters: an empty detail means there was no text to quote, so it
        // is handled first. For an overflow only the sign of found counts: negative gives "-inf",
        // zero or more "+inf".
        return "riga " + std::to_string(e.line) + ", colonna " + std::to_string(e.column) + ": " +
               (e.detail.empty() ? std::string("manca il valore (letto come 0)")
                : e.becameInfinite
                    ? inQuotes(e.detail) + " è oltre il massimo di un float: è diventato " +
                          (e.found < 0 ? "-inf" : "+inf") + " (infinito)"
                    : inQuotes(e.detail) + " non è un numero scritto per intero") +
               ".";
    case FileErrorKind::missingRows:
        return "riga " + std::to_string(e.line) + ": il file finisce prima della riga " +
               std::to_string(e.row) + " della matrice, che ne ha " + std::to_string(e.wanted) +
               " (le righe mancanti restano come erano)";
    case FileErrorKind::extraValues:
        return "riga " + std::to_string(e.line) + " (riga " + std::to_string(e.row) +
               " della matrice): " + countText(e.found, "valore", "valori") + " invece di " +
               std::to_string(e.wanted) + " (quelli in più non sono letti)";
    case FileErrorKind::extraRows:
        return "riga " + std::to_string(e.line) + ": la matrice ha solo " +
               countText(e.wanted, "riga", "righe") + " (questa riga e le seguenti non sono lette)";
    case FileErrorKind::labelCountMismatch:
        // The kind presumes that the two counts differ. With wanted 5 and found 3 the names fall
        // short and the rest stay empty; with found 8 the surplus is reported as not read.
        // foundAtLeast marks found as a lower bound.
        return "il file di etichette " + file + " dichiara " + countText(e.wanted, "nome", "nomi") +
               " ma ne contiene " + (e.foundAtLeast ? "almeno " : "") + std::to_string(e.found) +
               (e.found < e.wanted ? ": i nomi mancanti restano vuoti"
                                   : ": quelli oltre il numero dichiarato non sono letti");
    case FileErrorKind::labelFileUnreadable:
        // With an error code the system's reason is given; without one, found is taken as the type
        // of the file that stood in the way.
        return "il file di etichette " + file + " non si può leggere (" +
               (e.error ? reasonText(e.error) : fileTypeText(e.found)) +
               "): il suo gruppo è vuoto.";
    // These kinds carry their finished sentence in detail, returned unchanged below. They are
    // listed one by one, with no default, so that a compiler that checks enum switches can point
    // out a new kind without a text.
    case FileErrorKind::badVectorLine:
    case FileErrorKind::badCsv:
    case FileErrorKind::badOmx:
    case FileErrorKind::badScenario:
    case FileErrorKind::badPaste:
    case FileErrorKind::badEdit:
    case FileErrorKind::message:
        break;
    }
    return e.detail;
}

std::string reasonText(const std::error_code& error) {
    if (!error)
        return "errore sconosciuto";
    // Other categories number their errors in their own way, so the same value there need not mean
    // the same errno; their own message is used instead.
    if (error.category() != std::generic_category() && error.category() != std::system_category())
        return error.message();
    switch (error.value()) {
    case ENOENT:
        return "il file non esiste";
    case EACCES:
    case EPERM:
        return "accesso negato";
    case EISDIR:
        return "è una cartella";
    case ENOTDIR:
        return "una parte del percorso non è una cartella";
    case ENAMETOOLONG:
        return "nome troppo lungo";
    case ELOOP:
        return "troppi collegamenti simbolici";
    case EIO:
        return "errore di ingresso/uscita del dispositivo";
    case ENOSPC:
        return "disco pieno";
    case EDQUOT:
        return "quota del disco esaurita";
    case EFBIG:
        return "il file supera la dimensione massima consentita";
    case EROFS:
        return "file system di sola lettura";
    case ENOMEM:
        return "memoria insufficiente";
    default:
        return std::strerror(error.value());
    }
}

// Compares for equality with the S_IF constants, so the type must come without permission bits: a
// whole st_mode would end in the default.
std::string fileTypeText(std::int64_t type) {
    switch (type) {
    case S_IFDIR:
        return "è una cartella";
    case S_IFIFO:
        return "è una pipe (FIFO), non un file regolare";
    case S_IFSOCK:
        return "è un socket, non un file regolare";
    case S_IFCHR:
    case S_IFBLK:
        return "è un dispositivo, non un file regolare";
    default:
        return "non è un file regolare";
    }
}

// For failures that have no kind of their own: describe then returns the message as it is.
Unexpected<FileError> fileFailure(std::string message) {
    return fileFailure(FileErrorKind::message, std::move(message));
}

// Fills only the kind and the detail; the other fields keep their defaults. That suits the kinds
// whose text is the detail itself, while the others need their fields set by the caller.
Unexpected<FileError> fileFailure(FileErrorKind kind, std::string message) {
    FileError e;
    e.kind = kind;
    e.detail = std::move(message);
    return Unexpected<FileError>(std::move(e));
}

// True for faults in what a file holds, false for failures to reach, read or write it. Kinds about
// label files, pasted text and edits also fall to the default, false.
bool isContentFault(FileErrorKind kind) {
    switch (kind) {
    case FileErrorKind::stateWrongSize:
    case FileErrorKind::headerMismatch:
    case FileErrorKind::badVectorLine:
    case FileErrorKind::badCsv:
    case FileErrorKind::layerMissing:
    case FileErrorKind::nonFiniteValue:
    case FileErrorKind::inexactValue:
    case FileErrorKind::missingRows:
    case FileErrorKind::extraValues:
    case FileErrorKind::extraRows:
    case FileErrorKind::badOmx:
    case FileErrorKind::badScenario:
        return true;
    default:
        return false;
    }
}

// Only faults in single lines or values get the format caption; headerMismatch, though its text
// speaks of the format, keeps "Errore". The result is a string literal, so the caller has nothing
// to free.
const char* captionOf(const FileError& e) {
    switch (e.kind) {
    case FileErrorKind::badVectorLine:
    case FileErrorKind::badCsv:
    case FileErrorKind::nonFiniteValue:
    case FileErrorKind::inexactValue:
        return "Formato incompatibile";
    default:
        return "Errore";
    }
}

bool describeNamesPath(FileErrorKind kind) {
    switch (kind) {
    case FileErrorKind::headerMismatch:
    case FileErrorKind::badVectorLine:
    case FileErrorKind::badCsv:
    case FileErrorKind::layerMissing:
    case FileErrorKind::nonFiniteValue:
    case FileErrorKind::inexactValue:
    case FileErrorKind::badOmx:
    case FileErrorKind::badScenario:
    case FileErrorKind::badPaste:
    case FileErrorKind::badEdit:
    case FileErrorKind::message:
        return false;
    default:
        return true;
    }
}

} // namespace ombrive
