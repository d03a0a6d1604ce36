#pragma once

#include "base/FileError.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ombrive {

// The open matrix format (OMX 0.2, on HDF5): one file holds any number of
// two-dimensional matrices of one shape, under /data, and one-dimensional
// lookups that name the rows or columns, under /lookup. The root carries the
// attributes OMX_VERSION ("0.2") and SHAPE (rows and columns, two 32-bit
// integers).

// A lookup: texts (labels) or numbers (ids). dim is the axis it names: 0 the
// rows, 1 the columns, -1 both (a square file whose two axes are the same).
struct OmxLookup {
    std::string name;
    int dim = -1;
    bool isText = true;
    std::vector<std::string> texts;
    std::vector<double> numbers;

    std::size_t size() const { return isText ? texts.size() : numbers.size(); }
};

// One matrix to write: rows * cols 32-bit floats, row-major. The file holds
// them as 64-bit floats, which keeps every value exactly.
struct OmxMatrixData {
    std::string name;
    const float* values = nullptr;
};

struct OmxContent {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::vector<OmxMatrixData> matrices;
    std::vector<OmxLookup> lookups;
};

// The bytes of the OMX file of content, built in memory: messages name the
// file shownName. Matrices are chunked by rows, shuffled and deflated at
// level 1.
IoResult omxImage(const OmxContent& content, const std::string& shownName, std::string& image);

// Writes content to path through a SafeFileWriter: the whole file or none,
// an earlier file kept on any failure. HDF5 itself never writes to the disk,
// so a full disk or the file-size limit is an ordinary write error and
// leaves the library nothing open to flush later.
IoResult writeOmx(const std::string& path, const OmxContent& content);

// An OMX file opened for reading. Nothing is read beyond what each call asks
// for; every damage the library reports becomes a message.
class OmxReader {
  public:
    ~OmxReader();
    OmxReader(OmxReader&&) noexcept;
    OmxReader& operator=(OmxReader&&) noexcept;

    // Opens path; on failure says why (not there, not HDF5, not OMX).
    static IoResult open(const std::string& path, std::unique_ptr<OmxReader>& reader);
    // The same for a file held in memory (bytes of a whole file).
    static IoResult openImage(const std::string& bytes, std::unique_ptr<OmxReader>& reader);

    std::int64_t rows() const;
    std::int64_t cols() const;
    const std::string& fileName() const;

    // The names of the matrices under /data, in the library's order.
    const std::vector<std::string>& matrixNames() const;
    bool hasMatrix(const std::string& name) const;

    // Every lookup under /lookup whose length fits an axis of the shape.
    IoResult readLookups(std::vector<OmxLookup>& lookups) const;

    // Reads matrix name into out (rows() * cols() floats, row-major). The
    // stored type may be any floating-point or integer type; a value that
    // is NaN, infinite or beyond the range of a 32-bit float is refused, and
    // out may then hold part of the matrix.
    IoResult readMatrix(const std::string& name, float* out) const;

  private:
    struct Impl;
    explicit OmxReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

} // namespace ombrive
