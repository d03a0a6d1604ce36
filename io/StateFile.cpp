#include "io/StateFile.h"

#include "base/NumberText.h"
#include "io/FileNames.h"
#include "io/ReadableFile.h"
#include "io/SafeFileWriter.h"
#include "io/TextFileAccess.h"
#include "model/BetaBox.h"
#include "model/ModelThreads.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace ombrive {

namespace {

using MatrixMember = matrix ModelState::*;

// The order of the file.
constexpr std::array<MatrixMember, 13> storedMatrices = {
    &ModelState::E,   &ModelState::Gamma, &ModelState::C,   &ModelState::P,     &ModelState::D,
    &ModelState::T,   &ModelState::W,     &ModelState::Cij, &ModelState::Delta, &ModelState::Tfr,
    &ModelState::Fij, &ModelState::Oi,    &ModelState::Dj};

// Leaves the error code, found and wanted as FileError sets them; callers add those they know.
FileError stateError(FileErrorKind kind, const std::string& path) {
    FileError e;
    e.kind = kind;
    e.path = path;
    return e;
}

// Copies the bytes with memcpy because reading a float through an integer pointer would be
// undefined behaviour.
std::uint32_t floatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Shifts give the same byte order on any machine: 1.0f has the bits 0x3F800000 and is written as
// 00 00 80 3F.
void writeFloat(std::ostream& out, float value) {
    const std::uint32_t bits = floatBits(value);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
        static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
    out.write(reinterpret_cast<const char*>(bytes), 4);
}

float readFloat(std::istream& in) {
    // Zeroed so that a short read still yields a defined value; the caller has to test the stream
    // before using it.
    unsigned char bytes[4] = {};
    in.read(reinterpret_cast<char*>(bytes), 4);
    const std::uint32_t bits = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                               std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

} // namespace

// The terms cover the thirteen matrices, with * 2 where two share a size, and the final 1 is beta.
// With every count at 1 this gives 13 + 1 = 14 floats, or 56 bytes. It must change together with
// storedMatrices or the matrix shapes, since loading rejects any other size.
std::uint64_t stateFileSize(const SectorLayout& l) {
    auto n = [](std::int32_t a, std::int32_t b) {
        // Widened before multiplying, so that the product of two large counts does not overflow 32
        // bits.
        return static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b);
    };
    const std::uint64_t floats = n(l.nLoc, l.nSect) * 2 + n(l.nSectExt, l.nSectExt) * 2 +
                                 n(l.nZones, l.nOccExt) + n(l.nZones, 1) + n(l.nLoc, l.nSectExt) +
                                 n(l.nLoc, l.nLoc) * 2 + n(l.nSect, l.nOccup) * 2 +
                                 n(l.nLoc, 1) * 2 + 1;
    return floats * 4;
}

namespace {

void writeState(const ModelState& state, std::ostream& out) {
    for (MatrixMember m : storedMatrices)
        (state.*m).writeRaw(out);
    // beta comes last, after the matrices; both readers expect it at that place.
    writeFloat(out, state.beta);
}

// Reads the layout from in; nothing changes unless every byte arrived.
IoResult readState(ModelState& state, std::istream& in, const std::string& path) {
    // Read everything into temporaries first so a failing read changes nothing.
    std::vector<std::unique_ptr<matrix>> loaded;
    loaded.reserve(storedMatrices.size());
    for (MatrixMember m : storedMatrices) {
        const matrix& target = state.*m;
        loaded.push_back(std::make_unique<matrix>(target.rows(), target.cols(), target.layers()));
        loaded.back()->readRaw(in);
    }
    const float beta = readFloat(in);
    if (!in)
        return stateError(FileErrorKind::stateCannotRead, path);

    // Each temporary goes as soon as it is copied: on a large area Cij and
    // Fij are most of the file, and holding them all twice would double
    // LOAD's peak.
    for (std::size_t n = 0; n < storedMatrices.size(); ++n) {
        state.*storedMatrices[n] = *loaded[n];
        loaded[n].reset();
    }
    state.beta = beta;
    return IoResult();
}

// Carries both sizes in the error, so that a message can tell the user what was found and what the
// layout wants.
FileError wrongSize(const std::string& path, std::uint64_t actual, std::uint64_t expected) {
    FileError e = stateError(FileErrorKind::stateWrongSize, path);
    e.found = static_cast<std::int64_t>(actual);
    e.wanted = static_cast<std::int64_t>(expected);
    return e;
}

// LOAD's last part: the Beta box shows the loaded value with "%f" and gives
// it back at once.
void showLoadedBeta(ModelState& state, std::vector<std::string>* warnings) {
    const float stored = state.beta;
    const std::string shown = betaBoxText(stored);
    readBackBeta(state, shown);
    if (!std::isfinite(stored) && warnings)
        warnings->push_back("beta nel file non è un numero finito (" + roundTripText(stored) +
                            "): il campo Beta lo mostra come \"" + shown + "\" e beta vale ora " +
                            roundTripText(state.beta) + ".");
}

} // namespace

// The outcome is that of commit(), so a caller must not take the file as saved before this returns
// success.
IoResult saveStateFile(const ModelState& state, const std::string& path) {
    SafeFileWriter writer(path);
    if (!writer.opened())
        return writer.openError();
    writeState(state, writer.stream());
    return writer.commit();
}

std::string stateFileBytes(const ModelState& state) {
    std::ostringstream out(std::ios::binary);
    writeState(state, out);
    // Calling str() on an rvalue stream lets the string take over the buffer instead of copying
    // it, which matters for large matrices.
    return std::move(out).str();
}

namespace {

// Opens path for reading when it has the size of a state file of the layout.
IoResult openStateFile(const SectorLayout& layout, const std::string& path, ReadableFile& file) {
    if (!file.opened())
        return openFailure(path, file, FileErrorKind::stateCannotOpen);
    const std::uint64_t expected = stateFileSize(layout);
    const std::uintmax_t actual = file.size();
    if (actual != expected)
        return wrongSize(path, actual, expected);
    return IoResult();
}

} // namespace

namespace {

// Large files are read and committed in pieces side by side: the pages of
// the new matrices are first touched by several threads at once, which is
// most of the time a LOAD of a large area takes.
constexpr std::size_t pieceBytes = std::size_t{8} << 20;

// One read of at most pieceBytes. `to` points into a buffer owned elsewhere, which has to outlive
// the piece.
struct Piece {
    char* to;
    std::uint64_t at; // offset in the file
    std::size_t bytes;
};

// Splits `bytes` at `to` (file offset `at`) into pieces.
void addPieces(std::vector<Piece>& pieces, char* to, std::uint64_t at, std::size_t bytes) {
    // A matrix of 20 MiB gives pieces of 8, 8 and 4 MiB; an empty one gives none. The ranges never
    // overlap, so threads can fill them without locking.
    for (std::size_t done = 0; done < bytes; done += pieceBytes)
        pieces.push_back(Piece{to + done, at + done, std::min(pieceBytes, bytes - done)});
}

// The amount of work is counted in floats, four bytes each.
std::size_t threadsFor(std::uint64_t bytes) {
    return modelthreads::forWork(static_cast<double>(bytes) / 4.0);
}

// 0 when the piece arrived whole; else the read's errno, or -1 for a file
// that ended early.
int readPiece(int fd, const Piece& p) {
    std::size_t done = 0;
    while (done < p.bytes) {
        // pread takes its own offset and leaves the descriptor's position alone, so several
        // threads can share one fd. It may return fewer bytes than asked, hence the loop.
        const ssize_t got = pread(fd, p.to + done, p.bytes - done, static_cast<off_t>(p.at + done));
        if (got < 0 && errno == EINTR)
            continue;
        // EIO stands in for an errno of 0, which would otherwise be returned as success.
        if (got < 0)
            return errno ? errno : EIO;
        if (got == 0)
            return -1;
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

// Swaps the bytes of each float in place on a big-endian machine; on a little-endian one the
// file's order is already right and nothing is done. Call it once per matrix, as a second call
// would undo the first.
void fromLittleEndian(matrix& m) {
    if constexpr (std::endian::native == std::endian::big) {
        float* v = m.data();
        for (std::size_t n = 0; n < m.size(); ++n) {
            std::uint32_t bits;
            std::memcpy(&bits, v + n, 4);
            bits = __builtin_bswap32(bits);
            std::memcpy(v + n, &bits, 4);
        }
    } else {
        (void)m;
    }
}

// The open file at path, of the right size, read in pieces into temporaries
// and then copied in pieces into the state; nothing changes unless every
// byte arrived.
IoResult readStateInPieces(ModelState& state, const std::string& path, int fd) {
    std::vector<std::unique_ptr<matrix>> loaded;
    std::vector<Piece> reads;
    std::uint64_t at = 0;
    for (MatrixMember m : storedMatrices) {
        const matrix& target = state.*m;
        loaded.push_back(std::make_unique<matrix>(target.rows(), target.cols(), target.layers()));
        const std::size_t bytes = loaded.back()->size() * sizeof(float);
        addPieces(reads, reinterpret_cast<char*>(loaded.back()->data()), at, bytes);
        at += bytes;
    }
    float beta = 0.0f;
    reads.push_back(Piece{reinterpret_cast<char*>(&beta), at, sizeof beta});
    std::atomic<int> failure{0};
    modelthreads::parallelFor(reads.size(), threadsFor(at), [&](std::size_t n) {
        if (const int error = readPiece(fd, reads[n]); error != 0) {
            int none = 0;
            failure.compare_exchange_strong(none, error);
        }
    });
    if (const int error = failure.load(); error != 0) {
        FileError e = stateError(FileErrorKind::stateCannotRead, path);
        if (error > 0)
            e.error = std::error_code(error, std::generic_category());
        return e;
    }
    // Then into the state, in the same pieces, a matrix at a time: each
    // temporary goes as soon as it is copied, so that on a large area Cij
    // and Fij (most of the file) are not held twice over.
    for (std::size_t n = 0; n < storedMatrices.size(); ++n) {
        fromLittleEndian(*loaded[n]);
        const std::size_t bytes = loaded[n]->size() * sizeof(float);
        char* to = reinterpret_cast<char*>((state.*storedMatrices[n]).data());
        const char* from = reinterpret_cast<const char*>(loaded[n]->data());
        const std::size_t pieces = (bytes + pieceBytes - 1) / pieceBytes;
        modelthreads::parallelFor(pieces, threadsFor(at), [&](std::size_t p) {
            const std::size_t offset = p * pieceBytes;
            std::memcpy(to + offset, from + offset, std::min(pieceBytes, bytes - offset));
        });
        loaded[n].reset();
    }
    std::uint32_t bits;
    std::memcpy(&bits, &beta, 4);
    if constexpr (std::endian::native == std::endian::big)
        bits = __builtin_bswap32(bits);
    std::memcpy(&state.beta, &bits, 4);
    return IoResult();
}

} // namespace

// `file` owns the descriptor and has to stay in scope until the pieces are read.
IoResult loadStateFile(ModelState& state, const std::string& path) {
    ReadableFile file(path);
    if (IoResult opened = openStateFile(state.layout, path, file); !opened)
        return opened;
    return readStateInPieces(state, path, file.descriptor());
}

IoResult loadStateBytes(ModelState& state, std::string_view bytes, const std::string& source) {
    const std::uint64_t expected = stateFileSize(state.layout);
    if (bytes.size() != expected)
        return wrongSize(source, bytes.size(), expected);
    std::istringstream in(std::string(bytes), std::ios::binary);
    return readState(state, in, source);
}

namespace {

// Observed data with nan or an infinity would make every figure of the
// report "-" or nonsense without a word: it is refused, naming the first.
IoResult checkObservedFinite(const std::string& path, const char* name, const matrix& m) {
    const float* v = m.data();
    const std::size_t size = m.size();
    std::size_t count = 0, first = 0;
    for (std::size_t n = 0; n < size; ++n)
        if (!std::isfinite(v[n]) && count++ == 0)
            first = n;
    if (count == 0)
        return IoResult();
    const std::size_t cols = static_cast<std::size_t>(m.cols());
    const std::size_t inLayer = first % m.layerSize();
    return fileFailure("il file \"" + path + "\" ha " + std::to_string(count) +
                       (count == 1 ? " valore non finito" : " valori non finiti") +
                       " (nan o infinito) in " + name + ", il primo alla riga " +
                       std::to_string(inLayer / cols + 1) + ", colonna " +
                       std::to_string(inLayer % cols + 1) + ": non è preso come dati osservati.");
}

} // namespace

IoResult loadObservedBase(const ModelState& state, const std::string& path,
                          ObservedMatrices& observed) {
    ReadableFile file(path);
    if (IoResult opened = openStateFile(state.layout, path, file); !opened)
        return opened;
    std::istream& in = file.stream();
    ObservedMatrices read;
    for (MatrixMember m : storedMatrices) {
        const matrix& shape = state.*m;
        std::unique_ptr<matrix>* keep = m == &ModelState::E     ? &read.E
                                        : m == &ModelState::P   ? &read.P
                                        : m == &ModelState::Fij ? &read.Fij
                                                                : nullptr;
        if (keep) {
            *keep = std::make_unique<matrix>(shape.rows(), shape.cols(), shape.layers());
            (*keep)->readRaw(in);
        } else {
            in.seekg(static_cast<std::streamoff>(shape.layerSize() * 4 *
                                                 static_cast<std::size_t>(shape.layers())),
                     std::ios::cur);
        }
    }
    if (!in || file.readError()) {
        FileError e = stateError(FileErrorKind::stateCannotRead, path);
        e.error = file.readError();
        return e;
    }
    const std::pair<const char*, const matrix*> parts[] = {
        {"E", read.E.get()}, {"P", read.P.get()}, {"Fij", read.Fij.get()}};
    for (const auto& [name, values] : parts)
        if (IoResult finite = checkObservedFinite(path, name, *values); !finite)
            return finite;
    observed = std::move(read);
    return IoResult();
}

IoResult loadStateLikeDesktop(ModelState& state, const std::string& path,
                              std::vector<std::string>* warnings) {
    if (!namesAFile(path))
        return fileFailure("Impossibile caricare: " + noFileNameMessage(path));
    const std::string file = withDefaultExtension(path, stateFileExtension);
    IoResult loaded = loadStateFile(state, file);
    if (!loaded)
        return loaded;
    state.stateFileName = file;
    showLoadedBeta(state, warnings);
    return loaded;
}

IoResult loadStateBytesLikeDesktop(ModelState& state, std::string_view bytes,
                                   const std::string& source, std::vector<std::string>* warnings) {
    IoResult loaded = loadStateBytes(state, bytes, source);
    if (loaded)
        showLoadedBeta(state, warnings);
    return loaded;
}

IoResult saveStateLikeDesktop(ModelState& state, const std::string& path) {
    if (!namesAFile(path))
        return fileFailure("Impossibile salvare: " + noFileNameMessage(path));
    const std::string file = withDefaultExtension(path, stateFileExtension);
    IoResult saved = saveStateFile(state, file);
    if (saved)
        state.stateFileName = file;
    return saved;
}

} // namespace ombrive
