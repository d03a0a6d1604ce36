/*
 * Fixes the Italian messages and captions made from a FileError, word for word. Small helpers
 * build errors with just the fields a kind uses, a table pairs each with its expected text, and
 * one parameterised test runs describe(), captionOf() and describeNamesPath() on every row. The
 * tests after it cover system reasons with and without a wording of their own, and IoResult, which
 * carries a FileError or success.
 */
#include "base/FileError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace ombrive {

namespace {

// Every helper below starts from this error, so the path is the same throughout the table. An
// errnoValue of 0 leaves the error code unset, which is how the rows without a system reason are
// made. The generic category is the one whose values are errno numbers.
FileError error(FileErrorKind kind, int errnoValue = 0) {
    FileError e;
    e.kind = kind;
    e.path = "dati/E.TXT";
    if (errnoValue != 0)
        e.error = std::error_code(errnoValue, std::generic_category());
    return e;
}

struct WordingCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    FileError error;
    const char* text;
    const char* caption;
};

// The meaning of the two numbers depends on the kind. For stateWrongSize they are bytes in the
// file and bytes required; for layerMissing they are the layer asked for and the number of layers,
// so 1 and 1 gives "Il livello 1 non esiste: la matrice ha 1 livello (da 0 a 0)."
FileError withSizes(FileErrorKind kind, std::int64_t found, std::int64_t wanted) {
    FileError e = error(kind);
    e.found = found;
    e.wanted = wanted;
    return e;
}

// For the kinds built with this, the detail is the whole message: describe() adds neither the path
// nor the line number. The line of 6 given with badVectorLine, for example, does not appear in the
// expected text.
FileError withDetail(FileErrorKind kind, const char* detail, int line) {
    FileError e = error(kind);
    e.detail = detail;
    e.line = line;
    return e;
}

// Works on its own copy of the error. The flag adds the clause saying that an earlier file of the
// same name is intact; without it a failed write says only that the file was not saved.
FileError keptEarlier(FileError e) {
    e.earlierKept = true;
    return e;
}

// Here found carries a file type from sys/stat.h, which the message puts into words: S_IFIFO
// becomes a pipe, S_IFCHR a device, S_IFDIR a folder, S_IFSOCK a socket.
FileError ofType(FileErrorKind kind, std::int64_t type) {
    FileError e = error(kind);
    e.found = type;
    return e;
}

// Line, row and column are 4, 3 and 2, all different, so a message that mixed them up would not
// match. The expected text gives both the line of the file and the row of the matrix, each label
// in quotes after its number.
FileError cell(FileErrorKind kind, const char* text) {
    FileError e = error(kind);
    e.line = 4;
    e.row = 3;
    e.column = 2;
    e.rowLabel = "Tolfa";
    e.columnLabel = "Santa Marinella";
    e.detail = text;
    return e;
}

class Wording : public ::testing::TestWithParam<WordingCase> {};

// The texts the program has always shown; a change here is a change users see.
TEST_P(Wording, IsTheProgramsMessage) {
    EXPECT_EQ(describe(GetParam().error), GetParam().text);
    EXPECT_STREQ(captionOf(GetParam().error), GetParam().caption);
    // Whether the path is named is worked out from the expected text, so describeNamesPath() is
    // held to what the message really says. A kind whose wording gains or loses the quoted path
    // needs both functions changed together.
    const bool named = std::string(GetParam().text).find("\"dati/E.TXT\"") != std::string::npos;
    EXPECT_EQ(describeNamesPath(GetParam().error.kind), named);
}

// The same code can be worded differently by kind: ENOENT is a missing file when opening but a
// missing folder when creating, while EACCES and EPERM both read "accesso negato". Without a code,
// cannotOpen and cannotCreate say "errore sconosciuto", cannotWrite names full disk or denied
// access, and cannotRead and stateCannotOpen leave the brackets out. The caption is "Formato
// incompatibile" for nonFiniteValue, badVectorLine and badCsv, and "Errore" for the other rows,
// headerMismatch included. The empty first argument leaves the test names without a prefix.
INSTANTIATE_TEST_SUITE_P(
    , Wording,
    ::testing::Values(
        WordingCase{"isFolder", error(FileErrorKind::isFolder),
                    "Impossibile aprire il file \"dati/E.TXT\": è una cartella.", "Errore"},
        WordingCase{"cannotOpenMissing", error(FileErrorKind::cannotOpen, ENOENT),
                    "Impossibile aprire il file \"dati/E.TXT\" (il file non esiste).", "Errore"},
        WordingCase{"cannotOpenDenied", error(FileErrorKind::cannotOpen, EACCES),
                    "Impossibile aprire il file \"dati/E.TXT\" (accesso negato).", "Errore"},
        WordingCase{"cannotOpenNotPermitted", error(FileErrorKind::cannotOpen, EPERM),
                    "Impossibile aprire il file \"dati/E.TXT\" (accesso negato).", "Errore"},
        WordingCase{"cannotOpenUnknown", error(FileErrorKind::cannotOpen),
                    "Impossibile aprire il file \"dati/E.TXT\" (errore sconosciuto).", "Errore"},
        WordingCase{"cannotRead", error(FileErrorKind::cannotRead),
                    "Errore di lettura del file \"dati/E.TXT\".", "Errore"},
        WordingCase{"stateCannotOpen", error(FileErrorKind::stateCannotOpen),
                    "Impossibile aprire il file \"dati/E.TXT\".", "Errore"},
        WordingCase{"stateWrongSize", withSizes(FileErrorKind::stateWrongSize, 12, 5684),
                    "Il file \"dati/E.TXT\" ha 12 byte, ma le etichette di quest'area di studio "
                    "ne richiedono 5684: non è un file di stato di quest'area. Nulla è stato "
                    "caricato.",
                    "Errore"},
        WordingCase{"stateCannotRead", error(FileErrorKind::stateCannotRead),
                    "Errore di lettura del file \"dati/E.TXT\". Nulla è stato caricato.", "Errore"},
        WordingCase{"readOnlyTarget", error(FileErrorKind::readOnlyTarget),
                    "Il file \"dati/E.TXT\" è protetto da scrittura: non è stato sovrascritto.",
                    "Errore"},
        WordingCase{"cannotCreateUnknown", error(FileErrorKind::cannotCreate),
                    "Impossibile creare il file \"dati/E.TXT\" (errore sconosciuto).", "Errore"},
        WordingCase{"cannotWrite", keptEarlier(error(FileErrorKind::cannotWrite)),
                    "Errore di scrittura sul file \"dati/E.TXT\" (disco pieno o accesso negato). "
                    "Il file non è stato salvato; un file precedente con lo stesso nome è "
                    "rimasto intatto.",
                    "Errore"},
        WordingCase{"cannotWriteFullDisk", keptEarlier(error(FileErrorKind::cannotWrite, ENOSPC)),
                    "Errore di scrittura sul file \"dati/E.TXT\" (disco pieno). Il file non è "
                    "stato salvato; un file precedente con lo stesso nome è rimasto intatto.",
                    "Errore"},
        // Without an earlier file the message claims none was kept.
        WordingCase{"cannotWriteNewFile", error(FileErrorKind::cannotWrite, EFBIG),
                    "Errore di scrittura sul file \"dati/E.TXT\" (il file supera la dimensione "
                    "massima consentita). Il file non è stato salvato.",
                    "Errore"},
        WordingCase{"cannotCreateInAMissingFolder", error(FileErrorKind::cannotCreate, ENOENT),
                    "Impossibile creare il file \"dati/E.TXT\" (la cartella non esiste).",
                    "Errore"},
        WordingCase{"notRegularPipe", ofType(FileErrorKind::notRegular, S_IFIFO),
                    "Impossibile aprire il file \"dati/E.TXT\": è una pipe (FIFO), non un file "
                    "regolare.",
                    "Errore"},
        WordingCase{"notRegularTargetDevice", ofType(FileErrorKind::notRegularTarget, S_IFCHR),
                    "Il file \"dati/E.TXT\" è un dispositivo, non un file regolare: non è stato "
                    "sovrascritto.",
                    "Errore"},
        WordingCase{"notRegularTargetFolder", ofType(FileErrorKind::notRegularTarget, S_IFDIR),
                    "Il file \"dati/E.TXT\" è una cartella: non è stato sovrascritto.", "Errore"},
        WordingCase{"cannotReadWithReason", error(FileErrorKind::cannotRead, EIO),
                    "Errore di lettura del file \"dati/E.TXT\" (errore di ingresso/uscita del "
                    "dispositivo).",
                    "Errore"},
        WordingCase{"stateCannotOpenDenied", error(FileErrorKind::stateCannotOpen, EACCES),
                    "Impossibile aprire il file \"dati/E.TXT\" (accesso negato).", "Errore"},
        WordingCase{"labelFileUnreadable", ofType(FileErrorKind::labelFileUnreadable, S_IFSOCK),
                    "il file di etichette \"dati/E.TXT\" non si può leggere (è un socket, non "
                    "un file regolare): il suo gruppo è vuoto.",
                    "Errore"},
        WordingCase{"nonFiniteValue", cell(FileErrorKind::nonFiniteValue, "-Infinity"),
                    "Riga 4 del file (riga 3 della matrice, \"Tolfa\"), colonna 2 della matrice "
                    "(\"Santa Marinella\"): \"-Infinity\" non è un valore finito; nulla è "
                    "stato caricato.",
                    "Formato incompatibile"},
        WordingCase{"headerMismatch", error(FileErrorKind::headerMismatch),
                    "Formato file non compatibile", "Errore"},
        WordingCase{"badVectorLine", withDetail(FileErrorKind::badVectorLine, "  1  9 2.5", 6),
                    "  1  9 2.5", "Formato incompatibile"},
        WordingCase{"badCsv", withDetail(FileErrorKind::badCsv, "Riga 3 del file: ...", 3),
                    "Riga 3 del file: ...", "Formato incompatibile"},
        WordingCase{"oneLayer", withSizes(FileErrorKind::layerMissing, 1, 1),
                    "Il livello 1 non esiste: la matrice ha 1 livello (da 0 a 0).", "Errore"},
        WordingCase{"negativeLayer", withSizes(FileErrorKind::layerMissing, -1, 10),
                    "Il livello -1 non esiste: la matrice ha 10 livelli (da 0 a 9).", "Errore"},
        WordingCase{"message", withDetail(FileErrorKind::message, "qualcosa non va.", 0),
                    "qualcosa non va.", "Errore"}),
    [](const auto& c) { return std::string(c.param.name); });

// The common reasons are the user's words; the rare ones the system's text.
TEST(FileError, RareSystemReasonsAreTheSystemsText) {
    const FileError create = error(FileErrorKind::cannotCreate, ENOSPC);
    EXPECT_EQ(describe(create), "Impossibile creare il file \"dati/E.TXT\" (disco pieno).");
    FileError replace = error(FileErrorKind::cannotReplace);
    // This reason has no Italian wording, so the message carries the system's text. The expected
    // string takes it from the same error code, because that text can differ between systems.
    replace.error = std::make_error_code(std::errc::cross_device_link);
    EXPECT_EQ(describe(replace),
              "Impossibile sostituire il file \"dati/E.TXT\" (" + replace.error.message() + ").");
}

TEST(IoResult, CarriesTheErrorAndItsDescription) {
    // A default IoResult means success, and its message is empty.
    const IoResult ok = IoResult();
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(ok.message(), "");
    // A FileError converts to a failed IoResult by itself, so a function returning IoResult can
    // return the error directly.
    const IoResult failed = error(FileErrorKind::stateCannotOpen);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, FileErrorKind::stateCannotOpen);
    EXPECT_EQ(failed.error().path, "dati/E.TXT");
    EXPECT_EQ(failed.message(), describe(failed.error()));
}

} // namespace

} // namespace ombrive
