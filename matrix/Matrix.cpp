/*
 * Holds a matrix of floats in layers, each layer stored row by row, and lets layers stay unfilled
 * until their values are needed. Large storage is mapped from the kernel and small storage comes
 * from the heap; both start as zeros. A lazy layer takes its values from a shared LayerSource:
 * value and readRows ask the source directly, while materialiseLayer writes the layer into storage
 * and ends its lazy state. The flag of each layer and the count lazyLayers describe the same state
 * and must change together.
 */
#include "matrix/Matrix.h"

#include "base/InternalError.h"

#if __has_include(<sys/mman.h>) && __has_include(<unistd.h>)
#include <sys/mman.h>
#include <unistd.h>
#define OMBRIVE_MAPPED_STORAGE 1
#else
// Without mapping all storage comes from calloc, placePages answers false for a nonempty range and
// releasePages does nothing.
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
#include <mutex>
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
            // Copied through an integer, because swapped bytes are no meaningful float and reading
            // a float through an integer pointer is undefined.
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
// Anything smaller could not fill even one huge page.
constexpr std::size_t mappedFrom = hugePage;

// With pages of 4096 bytes, 5000 becomes 8192; a whole number of pages stays as it is.
std::size_t pageRounded(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// Anonymous pages read as zero until written. The storage starts on a huge
// page, so that the kernel can back all of it with huge pages. It is
// address space only, not memory set aside: the lazy layers of Pij and Pij
// (r) are far larger than the memory a study area uses, and the kernel's
// guess at what a process may ask would refuse them on a large area.
float* mapZeroed(std::size_t bytes) {
    // One huge page more than needed, so that an aligned start fits wherever the kernel puts the
    // area.
    const std::size_t reserved = bytes + hugePage;
    void* area = mmap(nullptr, reserved, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED)
        throw std::bad_alloc();
    const auto first = reinterpret_cast<std::uintptr_t>(area);
    // An area at 3 MiB for 4 MiB of storage ends at 9 MiB: the start moves to 4 MiB, and 1 MiB is
    // given back at each end. What remains is exactly bytes long, the length that is unmapped
    // later. The tail starts on a page only because bytes is a whole number of pages.
    const std::uintptr_t start = (first + hugePage - 1) / hugePage * hugePage;
    const std::uintptr_t end = first + reserved;
    if (start > first)
        munmap(area, start - first);
    if (end > start + bytes)
        munmap(reinterpret_cast<void*>(start + bytes), end - start - bytes);
#ifdef MADV_HUGEPAGE
    // Only a hint: the result is ignored, since ordinary pages serve as well.
    madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<float*>(start);
}
#endif

} // namespace

// mappedBytes records where the storage came from, 0 meaning the heap. Mixing up munmap and free
// would corrupt the process.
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
    // The product below would wrap around and give far too little storage.
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(float))
        throw std::bad_alloc();
    const std::size_t bytes = count * sizeof(float);
#if OMBRIVE_MAPPED_STORAGE
    if (bytes >= mappedFrom) {
        // The deleter keeps the rounded length, so that the whole mapping is released.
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

// Made only when a layer first becomes lazy, so an ordinary matrix carries no locks or flags.
// There is one source for all lazy layers, which is why it may be replaced only when no layer
// still depends on the old one.
struct matrix::Lazy {
    explicit Lazy(std::int32_t layers)
        : lazyLayer(new std::atomic<bool>[static_cast<std::size_t>(layers)]),
          locks(new std::mutex[static_cast<std::size_t>(layers)]) {
        for (std::int32_t k = 0; k < layers; ++k)
            lazyLayer[k].store(false, std::memory_order_relaxed);
    }
    std::shared_ptr<const LayerSource> source;
    std::unique_ptr<std::atomic<bool>[]> lazyLayer;
    // One per layer, so that layers can be filled side by side.
    std::unique_ptr<std::mutex[]> locks;
};

matrix::matrix(std::int32_t rows, std::int32_t cols, std::int32_t layers)
    : nRows(rows), nCols(cols), nLayers(layers) {
    if (rows < 0 || cols < 0 || layers < 0)
        indexStop();
    storage = zeroedStorage(size());
}

// Defined here because Lazy is a complete type only in this place, and deleting it needs that.
matrix::~matrix() = default;

bool matrix::placePages(std::size_t first, std::size_t count) const {
    if (count == 0 || first >= size())
        return true;
    // A range that runs past the end is cut there rather than refused.
    count = std::min(count, size() - first);
#if OMBRIVE_MAPPED_STORAGE && defined(MADV_POPULATE_WRITE)
    if (storage.get_deleter().mappedBytes == 0)
        return true; // heap storage: calloc has placed it
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // madvise wants an address on a page boundary, so the start is rounded down. Elements before
    // first on that page keep their values, as populating changes no contents.
    const auto from = reinterpret_cast<std::uintptr_t>(storage.get() + first) / page * page;
    const auto to = reinterpret_cast<std::uintptr_t>(storage.get() + first + count);
    return madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
#else
    // Tells the caller that nothing was placed ahead; the pages then come at the first write.
    return false;
#endif
}

matrix& matrix::operator=(const matrix& source) {
    // The storage is kept and never resized here, so both matrices must already have the same
    // dimensions.
    if (nRows != source.nRows || nCols != source.nCols || nLayers != source.nLayers)
        internalErrorStop("matrix::operator =\nAssegnazione incompatibile", "Errore interno", 0x10);
    if (this == &source)
        return *this;
    // Every layer is overwritten: none needs filling from the old source.
    if (lazy)
        for (std::int32_t k = 0; k < nLayers; ++k)
            lazy->lazyLayer[k].store(false, std::memory_order_relaxed);
    lazyLayers.store(0, std::memory_order_release);
    // A pinned matrix has handed out its address, and whoever reads there needs real values, so
    // its layers are copied instead of sharing the source.
    const bool share = source.anyLazy() && !pinned();
    std::int32_t shared = 0;
    for (std::int32_t k = 0; k < nLayers; ++k) {
        float* to = storage.get() + layerOffset(k);
        if (share && source.lazySource(k)) {
            if (!lazy)
                lazy = std::make_unique<Lazy>(nLayers);
            lazy->source = source.lazy->source;
            lazy->lazyLayer[k].store(true, std::memory_order_relaxed);
            releasePages(k);
            ++shared;
        } else {
            // Also fills from the source when the layer is lazy but may not be shared.
            source.readRows(k, 0, nRows, to);
        }
    }
    // Published after the flags and the source, so that a thread that sees the new count through
    // an acquiring load sees them too.
    lazyLayers.store(shared, std::memory_order_release);
    return *this;
}

float* matrix::pinnedData() {
    float* elements = data();
    // Set only after data() has returned, so a failure there leaves the matrix unpinned. From now
    // on assignment copies lazy layers and makeLazy keeps their pages.
    isPinned.store(true, std::memory_order_release);
    return elements;
}

namespace {

// One limit for all matrices of the process; 0 means that none is set and physical memory counts.
std::atomic<std::size_t> fillLimit{0};

// Storage is only reserved, so nothing refuses a fill larger than the
// machine until the kernel runs out of pages and ends the process. A whole
// lazy matrix can be far larger than the area's other matrices (every
// extended sector of Pij), so its fill is refused up front instead.
std::size_t fillableBytes() {
    const std::size_t limit = fillLimit.load(std::memory_order_relaxed);
    if (limit > 0)
        return limit;
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    // When the system cannot tell its memory, no fill is refused.
    if (pages <= 0 || page <= 0)
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page);
}

} // namespace

void matrix::setFillLimit(std::size_t bytes) {
    fillLimit.store(bytes, std::memory_order_relaxed);
}

void matrix::makeLazy(std::shared_ptr<const LayerSource> source) {
    makeLazy(std::move(source), 0, nLayers);
}

void matrix::makeLazy(std::shared_ptr<const LayerSource> source, std::int32_t first,
                      std::int32_t count) {
    // Compared by subtraction, because first + count could overflow.
    if (first < 0 || count < 0 || count > nLayers - first)
        indexStop();
    if (!lazy)
        lazy = std::make_unique<Lazy>(nLayers);
    // Layers outside the range that are still lazy must be filled while their old source is there,
    // since it is replaced below. With 4 layers, first 1 and count 2, these are layers 0 and 3.
    for (std::int32_t k = 0; k < nLayers; ++k)
        if (k < first || k >= first + count)
            materialise(k);
    lazy->source = std::move(source);
    const bool keepPages = pinned();
    std::int32_t lazyCount = 0;
    for (std::int32_t k = 0; k < nLayers; ++k) {
        const bool inRange = k >= first && k < first + count;
        lazy->lazyLayer[k].store(inRange, std::memory_order_relaxed);
        lazyCount += inRange;
        if (inRange && !keepPages)
            releasePages(k);
    }
    lazyLayers.store(lazyCount, std::memory_order_release);
}

// Ends the lazy state without filling, which saves the work when the layer is to be replaced. The
// caller must write every element, as the storage holds zeros or outdated values.
float* matrix::layerForOverwrite(std::int32_t k) {
    if (k < 0 || k >= nLayers)
        indexStop();
    if (lazySource(k)) {
        lazy->lazyLayer[k].store(false, std::memory_order_release);
        lazyLayers.fetch_sub(1, std::memory_order_acq_rel);
    }
    return storage.get() + layerOffset(k);
}

const LayerSource* matrix::lazySource(std::int32_t k) const {
    // The count is asked first: while no layer has ever been lazy there is no Lazy object to look
    // into.
    if (!anyLazy() || k < 0 || k >= nLayers)
        return nullptr;
    return lazy->lazyLayer[k].load(std::memory_order_acquire) ? lazy->source.get() : nullptr;
}

void matrix::materialiseLayer(std::int32_t k) const {
    if (k < 0 || k >= nLayers || !lazy->lazyLayer[k].load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> guard(lazy->locks[k]);
    // Asked again under the lock: another thread may have filled the layer while this one waited.
    if (!lazy->lazyLayer[k].load(std::memory_order_relaxed))
        return;
    lazy->source->fillRows(k, 0, nRows, storage.get() + layerOffset(k));
    // Cleared only after the fill, with release order, so that a thread that sees the layer as no
    // longer lazy also sees its values. If the source throws, the layer stays lazy.
    lazy->lazyLayer[k].store(false, std::memory_order_release);
    lazyLayers.fetch_sub(1, std::memory_order_acq_rel);
}

void matrix::materialiseAll() const {
    if (!anyLazy())
        return;
    const auto layersToFill = static_cast<std::size_t>(lazyLayers.load(std::memory_order_acquire));
    // The limit is divided rather than the size multiplied. With 8 GiB the limit is 2147483648
    // floats, so ten layers of 268435456 are refused before the first is filled.
    if (layersToFill * layerSize() > fillableBytes() / sizeof(float))
        throw std::bad_alloc();
    for (std::int32_t k = 0; k < nLayers && anyLazy(); ++k)
        materialiseLayer(k);
}

float matrix::value(std::int32_t i, std::int32_t j, std::int32_t k) const {
    checkIndex(i, j, k);
    // Asks for the one element and leaves the layer lazy, so scattered reads take no storage.
    if (const LayerSource* source = lazySource(k))
        return source->value(i, j, k);
    return storage.get()[layerOffset(k) + offset(i, j)];
}

void matrix::readRows(std::int32_t k, std::int32_t firstRow, std::int32_t rowCount,
                      float* out) const {
    if (k < 0 || k >= nLayers || firstRow < 0 || rowCount < 0 || rowCount > nRows - firstRow)
        indexStop();
    if (rowCount == 0 || nCols == 0)
        return;
    // The source writes straight into out, so reading rows does not fill the layer either.
    if (const LayerSource* source = lazySource(k))
        return source->fillRows(k, firstRow, rowCount, out);
    std::memcpy(out, storage.get() + layerOffset(k) + offset(firstRow, 0),
                static_cast<std::size_t>(rowCount) * static_cast<std::size_t>(nCols) *
                    sizeof(float));
}

// A lazy layer's whole pages go back to the kernel, which gives them again,
// as zeros, when the layer is filled.
void matrix::releasePages(std::int32_t k) const {
#if OMBRIVE_MAPPED_STORAGE
    if (storage.get_deleter().mappedBytes == 0 || layerSize() == 0)
        return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(storage.get() + layerOffset(k));
    const auto end = reinterpret_cast<std::uintptr_t>(storage.get() + layerOffset(k) + layerSize());
    // Rounded inwards, unlike in placePages: the pages at the edges may hold elements of the
    // neighbouring layers. For a layer from byte 5000 to 15000 and pages of 4096, only 8192 to
    // 12288 are released.
    const std::uintptr_t from = (begin + page - 1) / page * page, to = end / page * page;
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
    (void)k;
#endif
}

void matrix::indexStop() {
    internalErrorStop("Errore interno", "Indice fuori limiti", 0);
}

// Writes the layers one after the other without dimensions, so the reader must already have a
// matrix of the same size.
void matrix::writeRaw(std::ostream& out) const {
    const std::size_t bytes = layerSize() * sizeof(float);
    for (std::int32_t k = 0; k < nLayers; ++k) {
        if constexpr (std::endian::native == std::endian::little) {
            out.write(reinterpret_cast<const char*>(layerData(k)),
                      static_cast<std::streamsize>(bytes));
        } else {
            // Swapped in a copy, since the matrix itself must keep the host's byte order.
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
        // Only whole floats that were read are swapped. After a short read the rest keeps its
        // contents, and the stream's state is what tells the caller.
        swapToLittleEndian(layerData(k), static_cast<std::size_t>(in.gcount()) / sizeof(float));
    }
}

} // namespace ombrive
