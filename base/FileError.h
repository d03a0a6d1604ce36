#pragma once

#include "base/Expected.h"

#include <cstdint>
#include <string>
#include <system_error>

namespace ombrive {

// What went wrong with a file, as data: callers decide on the kind and the
// fields, never on the wording, which describe() writes once.
enum class FileErrorKind {
    isFolder,           // a folder was given where a file was to be read
    notRegular,         // a pipe, device or socket where a file was to be read or added to
                        // (found: its type)
    cannotOpen,         // a file to read could not be opened (error: why)
    cannotRead,         // reading stopped on a stream error (error: why, when known)
    stateCannotOpen,    // a state file to load could not be opened (error: why, when known)
    stateSizeUnknown,   // the size of a state file could not be read (error: why)
    stateWrongSize,     // a state file whose size (found) is not the area's (wanted)
    stateCannotRead,    // reading a state file stopped (error: why; none: the file shrank)
    readOnlyTarget,     // the file to replace is write-protected
    notRegularTarget,   // the file to replace is a folder, pipe, device or socket (found: its type)
    cannotCreate,       // the new file could not be created (error: why)
    cannotWrite,        // writing or closing the new file failed (error: why, when known;
                        // earlierKept: an earlier file at path is untouched)
    cannotReplace,      // the new file could not take the old one's place (error: why)
    headerMismatch,     // a matrix text file's header does not name the matrix's shape
    badVectorLine,      // a vector-form line that does not fit (detail: the line)
    badCsv,             // a CSV table that does not fit the matrix (detail: where and why)
    layerMissing,       // the layer asked for (found) is not one of the matrix's (wanted)
    nonFiniteValue,     // a CSV cell holding nan or an infinity (line, the cell; detail: its text)
    inexactValue,       // a text-file value that is not wholly a number (line, column; detail:
                        // the field)
    missingRows,        // a matrix-form text file that ends before the matrix's last row (line:
                        // where it ended; row: the first row not given; wanted: the rows)
    extraValues,        // a matrix-form line with more values than the matrix has columns (line,
                        // row; found: the values on the line; wanted: the columns)
    extraRows,          // a matrix-form file with lines beyond the matrix's last row (line: the
                        // first such; wanted: the rows)
    labelCountMismatch, // a label file whose names do not match its count (wanted: the count;
                        // found: the names; foundAtLeast: there may be more)
    labelFileUnreadable, // a label file that exists but cannot be read (error or found: why):
                         // its group is empty
    badOmx,              // an OMX file (or image) whose content does not fit: not HDF5,
                         // damaged, another shape, a matrix or lookup missing or unlike
                         // the labels (detail: the message)
    badScenario,         // a scenario file that does not fit (detail: where and why)
    badPaste,            // a pasted block of cells that does not fit (detail: the message)
    badEdit,             // an edit of a scenario that names nothing of the model (detail)
    message,             // a failure known only by its message (detail)
};

struct FileError {
    FileErrorKind kind = FileErrorKind::message;
    std::string path;      // the file, as named in the message
    int line = 0;          // 1-based line (CSV: record) of the file at fault; 0 for none
    std::error_code error; // the system's reason, where there is one
    std::string detail;    // the text of the line or table at fault, or the message
    std::int64_t found = 0, wanted = 0; // the sizes or layers that do not match; a file type
    // The cell at fault: 1-based row and column of the matrix and their labels.
    std::int32_t row = 0, column = 0;
    std::string rowLabel, columnLabel;
    bool earlierKept = false;
    bool foundAtLeast = false;
    // An inexact value read as an infinity (a number beyond the float
    // range); found is then its sign.
    bool becameInfinite = false;
    // A reader that stopped after it had stored part of the file: the
    // target changed although the reading failed.
    bool partlyStored = false;
    // The only fault is labels that do not name the matrix's rows or
    // columns: reading by position instead would get past it.
    bool labelsOnly = false;
};

// The one way every reader and writer says how it went: a value (or, for
// FileResult<>, nothing) or the FileError that stopped it.
template <class T = void> using FileResult = Expected<T, FileError>;
using IoResult = FileResult<>;

// A failure known only by its message (kind message), or of the given kind
// with the message as its detail.
Unexpected<FileError> fileFailure(std::string message);
Unexpected<FileError> fileFailure(FileErrorKind kind, std::string message);

// Whether the fault is the file's content (a line, a table, a size or an
// OMX structure that does not fit) rather than a file that cannot be
// reached, read or written.
bool isContentFault(FileErrorKind kind);

// What a matrix reader stored before it ended: its value on success, else
// whether it stopped after storing part of the file.
inline bool storedAny(const FileResult<bool>& result) {
    return result ? *result : result.error().partlyStored;
}

// The line (CSV: the record) that stopped a reading; 0 when none.
template <class T> int failedLine(const FileResult<T>& result) {
    return result ? 0 : result.error().line;
}

// The caption of the message box for a failed result; empty on success.
const char* captionOf(const FileError& error);
template <class T> std::string failureCaption(const FileResult<T>& result) {
    return result ? std::string() : captionOf(result.error());
}

// The message for the user, in Italian.
std::string describe(const FileError& error);

// The caption of the message box that shows it: "Formato incompatibile" for a
// line or table that does not fit, "Errore" for everything else.
const char* captionOf(const FileError& error);

// Whether describe() names error.path.
bool describeNamesPath(FileErrorKind kind);

// The reason for the user (Italian) of a system error: "il file non esiste",
// "accesso negato", "disco pieno", ...; the system's own text for the rare ones.
std::string reasonText(const std::error_code& error);

// What a file of the type bits (st_mode & S_IFMT) is, when it is no regular
// file: "è una cartella", "è una pipe (FIFO), non un file regolare", ...
std::string fileTypeText(std::int64_t type);

} // namespace ombrive
