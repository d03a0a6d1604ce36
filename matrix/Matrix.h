#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace ombrive {

// A dense rows x cols x layers array of 32-bit floats, every element 0.0 when
// created. The layers are row-major blocks, one after the other in a single
// allocation that is made once and never moves, so outside views of the
// storage (the Python package's arrays) stay valid for the matrix's life.
// Element access is bound checked; an index outside the matrix is an internal
// error.
//
// Large matrices take no memory until they are written: their pages come
// from the kernel as zeros on first use, so that a study area's matrices cost
// nothing before the model runs, and each page is first touched (zeroed and
// placed) by the thread that first writes it. Where the kernel offers them,
// such matrices are backed by huge pages.
// How a matrix's storage is given back: to the kernel (mappedBytes > 0) or
// to the heap.
struct MatrixStorageRelease {
    std::size_t mappedBytes = 0;
    void operator()(float* elements) const;
};

// Where the values of a matrix's lazy layers come from (see
// matrix::makeLazy): an immutable description that computes any of them on
// request, always the same value for the same element. Safe to call from
// several threads at once.
class LayerSource {
  public:
    virtual ~LayerSource() = default;
    // Rows [firstRow, firstRow + rowCount) of a layer, cols floats each.
    virtual void fillRows(std::int32_t layer, std::int32_t firstRow, std::int32_t rowCount,
                          float* out) const = 0;
    // Element (i, j) of a layer.
    virtual float value(std::int32_t i, std::int32_t j, std::int32_t layer) const = 0;
    // Whether every value of the layer is known to be finite without
    // computing them.
    virtual bool knownFinite(std::int32_t layer) const {
        (void)layer;
        return false;
    }
};

class matrix {
  public:
    matrix(std::int32_t rows, std::int32_t cols, std::int32_t layers);
    ~matrix();
    matrix(const matrix&) = delete;

    // Copies every element; the shapes must be equal (else internal error).
    matrix& operator=(const matrix& source);

    std::int32_t rows() const { return nRows; }
    std::int32_t cols() const { return nCols; }
    std::int32_t layers() const { return nLayers; }

    float& element(std::int32_t i, std::int32_t j, std::int32_t k) {
        checkIndex(i, j, k);
        return layerData(k)[offset(i, j)];
    }
    const float& element(std::int32_t i, std::int32_t j, std::int32_t k) const {
        checkIndex(i, j, k);
        return layerData(k)[offset(i, j)];
    }

    // Unchecked access to one layer block (rows * cols floats, row-major) for
    // code that walks whole layers and keeps its own indices in range.
    float* layerData(std::int32_t k) {
        materialise(k);
        return storage.get() + layerOffset(k);
    }
    const float* layerData(std::int32_t k) const {
        materialise(k);
        return storage.get() + layerOffset(k);
    }
    std::size_t layerSize() const {
        return static_cast<std::size_t>(nRows) * static_cast<std::size_t>(nCols);
    }

    // Has the kernel give the elements [first, first + count) (in data()'s
    // order) their pages now rather than at their first write, without
    // changing any value; safe beside reads and writes of the same elements.
    // Returns false where the kernel cannot (an old kernel, or no memory for
    // the pages: then they come at the first write, as without it).
    bool placePages(std::size_t first, std::size_t count) const;

    // Every element, layer after layer: layers() * layerSize() floats.
    float* data() {
        materialiseAll();
        return storage.get();
    }
    const float* data() const {
        materialiseAll();
        return storage.get();
    }

    // data() for a view that outlives what the matrix does next (the Python
    // package's arrays): from now on makeLazy fills the layers at once, so
    // that the view always shows the matrix's values.
    float* pinnedData();
    bool pinned() const { return isPinned.load(std::memory_order_acquire); }

    // Lazy layers. After makeLazy every layer's values are those of the
    // source, and its storage costs no memory; the first access that hands
    // out a layer's memory (element, layerData, data, the raw transfers,
    // assignment to it) fills it from the source, and from then on it is
    // ordinary storage that keeps whatever is written there. Assignment from
    // a matrix with lazy layers shares its source. makeLazy itself must not
    // run beside other uses of the matrix; everything else may, as for an
    // ordinary matrix. A pinned matrix is filled at once.
    void makeLazy(std::shared_ptr<const LayerSource> source);
    // The same for layers [first, first + count) only; the others keep
    // their values (lazy ones of an earlier source are filled first).
    void makeLazy(std::shared_ptr<const LayerSource> source, std::int32_t first,
                  std::int32_t count);
    // Layer k's storage for a caller that writes all of it: a lazy layer
    // becomes ordinary without being filled first.
    float* layerForOverwrite(std::int32_t k);
    // The source of layer k while it is lazy, else null.
    const LayerSource* lazySource(std::int32_t k) const;
    bool anyLazy() const { return lazyLayers.load(std::memory_order_acquire) > 0; }
    // Fills layer k now, if it is lazy.
    void materialise(std::int32_t k) const {
        if (anyLazy())
            materialiseLayer(k);
    }
    // Fills every lazy layer now; std::bad_alloc, with nothing filled, when
    // they would take more than this machine's memory.
    void materialiseAll() const;
    // The most a whole fill may take instead of the machine's memory (0:
    // the machine's again), for tests.
    static void setFillLimit(std::size_t bytes);
    // Readers that leave lazy layers lazy: element (i, j, k), bound checked,
    // and rows [firstRow, firstRow + rowCount) of layer k into out.
    float value(std::int32_t i, std::int32_t j, std::int32_t k) const;
    void readRows(std::int32_t k, std::int32_t firstRow, std::int32_t rowCount, float* out) const;
    std::size_t size() const { return layerSize() * static_cast<std::size_t>(nLayers); }

    // Raw layer format: each layer's block in turn, little-endian IEEE 754
    // singles, no header. One transfer per layer. Neither reports errors: the
    // caller checks the stream. A short read keeps the bytes that arrived and
    // leaves the rest of the storage as it was.
    void writeRaw(std::ostream& out) const;
    void readRaw(std::istream& in);

  private:
    void checkIndex(std::int32_t i, std::int32_t j, std::int32_t k) const {
        if (i < 0 || i >= nRows || j < 0 || j >= nCols || k < 0 || k >= nLayers)
            indexStop();
    }
    [[noreturn]] static void indexStop();
    std::size_t layerOffset(std::int32_t k) const {
        return static_cast<std::size_t>(k) * layerSize();
    }
    std::size_t offset(std::int32_t i, std::int32_t j) const {
        return static_cast<std::size_t>(i) * static_cast<std::size_t>(nCols) +
               static_cast<std::size_t>(j);
    }

    using Storage = std::unique_ptr<float[], MatrixStorageRelease>;
    static Storage zeroedStorage(std::size_t count);

    void materialiseLayer(std::int32_t k) const;
    void releasePages(std::int32_t k) const;

    // Set up by the first makeLazy, kept until the matrix goes.
    struct Lazy;

    std::int32_t nRows;
    std::int32_t nCols;
    std::int32_t nLayers;
    Storage storage;
    std::unique_ptr<Lazy> lazy;
    mutable std::atomic<std::int32_t> lazyLayers{0};
    std::atomic<bool> isPinned{false};
};

} // namespace ombrive
