#include "matrix/Matrix.h"

#include "base/InternalError.h"

#if __has_include(<sys/mman.h>) && __has_include(<unistd.h>)
#include <sys/mman.h>
#include <unistd.h>
#define OMBRIVE_MAPPED_STORAGE 1
#else
#define OMBRIVE_MAPPED_STORAGE 0
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <new>
#include <ostream>

namespace ombrive {

namespace {

static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559,
              "the raw format is IEEE 754 single precision");

// Files are little-endian whatever the host; swap in place on big-endian hosts.
void swapToLittleEndian(float* data, std::size_t count) {
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t n = 0; n < count; ++n) {
            std::uint32_t bits;
            std::memcpy(&bits, data + n, 4);
            bits = __builtin_bswap32(bits);
            std::memcpy(data + n, &bits, 4);
        }
    } else {
        (void)data;
        (void)count;
    }
}

#if OMBRIVE_MAPPED_STORAGE
// Storage from this size on is mapped; smaller storage comes from the heap,
// zeroed by calloc.
constexpr std::size_t hugePage = std::size_t{2} << 20;
constexpr std::size_t mappedFrom = hugePage;

std::size_t pageRounded(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// Anonymous pages read as zero until written. The storage starts on a huge
// page, so that the kernel can back all of it with huge pages.
float* mapZeroed(std::size_t bytes) {
    const std::size_t reserved = bytes + hugePage;
    void* area =
        mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        throw std::bad_alloc();
    const auto first = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t start = (first + hugePage - 1) / hugePage * hugePage;
    const std::uintptr_t end = first + reserved;
    if (start > first)
        munmap(area, start - first);
    if (end > start + bytes)
        munmap(reinterpret_cast<void*>(start + bytes), end - start - bytes);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<float*>(start);
}
#endif

} // namespace

void MatrixStorageRelease::operator()(float* elements) const {
#if OMBRIVE_MAPPED_STORAGE
    if (mappedBytes > 0) {
        munmap(elements, mappedBytes);
        return;
    }
#endif
    std::free(elements);
}

matrix::Storage matrix::zeroedStorage(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(float))
        throw std::bad_alloc();
    const std::size_t bytes = count * sizeof(float);
#if OMBRIVE_MAPPED_STORAGE
    if (bytes >= mappedFrom) {
        const std::size_t mapped = pageRounded(bytes);
        return Storage(mapZeroed(mapped), MatrixStorageRelease{mapped});
    }
#endif
    // At least one element, so that the storage always has an address.
    void* elements = std::calloc(count > 0 ? count : 1, sizeof(float));
    if (!elements)
        throw std::bad_alloc();
    return Storage(static_cast<float*>(elements), MatrixStorageRelease{});
}

matrix::matrix(std::int32_t rows, std::int32_t cols, std::int32_t layers)
    : nRows(rows), nCols(cols), nLayers(layers) {
    if (rows < 0 || cols < 0 || layers < 0)
        indexStop();
    storage = zeroedStorage(size());
}

matrix::~matrix() = default;

bool matrix::placePages(std::size_t first, std::size_t count) const {
    if (count == 0 || first >= size())
        return true;
    count = std::min(count, size() - first);
#if OMBRIVE_MAPPED_STORAGE && defined(MADV_POPULATE_WRITE)
    if (storage.get_deleter().mappedBytes == 0)
        return true; // heap storage: calloc has placed it
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(storage.get() + first) / page * page;
    const auto to = reinterpret_cast<std::uintptr_t>(storage.get() + first + count);
    return madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
#else
    return false;
#endif
}

matrix& matrix::operator=(const matrix& source) {
    if (nRows != source.nRows || nCols != source.nCols || nLayers != source.nLayers)
        internalErrorStop("matrix::operator =\nAssegnazione incompatibile", "Errore interno", 0x10);
    if (this != &source) {
        for (std::int32_t k = 0; k < nLayers; ++k)
            std::memcpy(layerData(k), source.layerData(k), layerSize() * sizeof(float));
    }
    return *this;
}

void matrix::indexStop() {
    internalErrorStop("Errore interno", "Indice fuori limiti", 0);
}

void matrix::writeRaw(std::ostream& out) const {
    const std::size_t bytes = layerSize() * sizeof(float);
    for (std::int32_t k = 0; k < nLayers; ++k) {
        if constexpr (std::endian::native == std::endian::little) {
            out.write(reinterpret_cast<const char*>(layerData(k)),
                      static_cast<std::streamsize>(bytes));
        } else {
            std::vector<float> copy(layerData(k), layerData(k) + layerSize());
            swapToLittleEndian(copy.data(), copy.size());
            out.write(reinterpret_cast<const char*>(copy.data()),
                      static_cast<std::streamsize>(bytes));
        }
    }
}

void matrix::readRaw(std::istream& in) {
    const std::size_t bytes = layerSize() * sizeof(float);
    for (std::int32_t k = 0; k < nLayers; ++k) {
        in.read(reinterpret_cast<char*>(layerData(k)), static_cast<std::streamsize>(bytes));
        swapToLittleEndian(layerData(k), static_cast<std::size_t>(in.gcount()) / sizeof(float));
    }
}

} // namespace ombrive
