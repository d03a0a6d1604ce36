// OMX files of every shape the format allows and many it does not, read into
// a small matrix as the editor and the batch tool read one. The bytes of the
// input choose the file's content (its SHAPE, its matrices with their types,
// extents, chunking and values, its lookups with their types, lengths, DIM
// attributes and entries, links that lead elsewhere), and the file is
// written with the HDF5 library itself, so that the reader's own decisions
// are what is tried, not the library's decoding of damaged bytes. The
// reading either succeeds, and then every element is finite and every
// layer read holds the values of its matrix, or it is refused with a message
// and changes nothing.
#include "fuzz/FuzzSupport.h"
#include "io/Hdf5Handle.h"
#include "io/MatrixOmxFile.h"
#include "matrix/Matrix.h"
#include "model/LabelArray.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace ombrive {

namespace {

constexpr std::int32_t maxSide = 3;

LabelArray numberedLabels(std::int32_t n, const char* stem) {
    LabelArray labels(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i)
        labels[static_cast<std::size_t>(i)] = stem + std::to_string(i + 1);
    return labels;
}

// Four of the ten choices have no finite float: NaN, minus infinity, and two finite doubles too
// large for one. The others are multiples of 1/8 between -125 and 125, which a float holds
// exactly.
double anyValue(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
        return std::numeric_limits<double>::quiet_NaN();
    case 1:
        return -std::numeric_limits<double>::infinity();
    case 2:
        return 1e300;
    case 3:
        // Half way between the largest float and 2^128, so it is finite as a double but rounds to
        // infinity when narrowed to float.
        return 3.4028235677973366e38; // just above the largest float
    default:
        return static_cast<double>(in.ConsumeIntegralInRange(-1000, 1000)) / 8.0;
    }
}

// A dataset or attribute type the file may use.
Hdf5Handle anyType(FuzzedDataProvider& in, bool& text) {
    text = false;
    // Values 5 and 6 both reach the default, which makes 64-bit floats twice as likely as each
    // other kind. The branches return copies or newly made types so that the handle owns what it
    // holds; a predefined type must not be closed.
    switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0:
        return hdf5Type(H5Tcopy(H5T_IEEE_F32LE));
    case 1:
        return hdf5Type(H5Tcopy(H5T_STD_I32LE));
    case 2:
        return hdf5Type(H5Tcopy(H5T_STD_U8LE));
    case 3: {
        text = true;
        Hdf5Handle t = hdf5Type(H5Tcopy(H5T_C_S1));
        H5Tset_size(t.get(), in.ConsumeBool() ? H5T_VARIABLE : 8);
        return t;
    }
    case 4: {
        Hdf5Handle t = hdf5Type(H5Tcreate(H5T_COMPOUND, 8));
        H5Tinsert(t.get(), "x", 0, H5T_NATIVE_DOUBLE);
        return t;
    }
    default:
        return hdf5Type(H5Tcopy(H5T_IEEE_F64LE));
    }
}

// Writes a dataset of the chosen type, values converted by the library
// (texts are the entries given).
void writeDataset(hid_t group, const std::string& name, FuzzedDataProvider& in, int rank,
                  const hsize_t* dims, const std::vector<std::string>& texts) {
    bool text = false;
    Hdf5Handle type = anyType(in, text);
    Hdf5Handle space = hdf5Space(H5Screate_simple(rank, dims, nullptr));
    Hdf5Handle dcpl = hdf5Properties(H5Pcreate(H5P_DATASET_CREATE));
    // Zero as soon as one extent is 0; such a dataset is created, but gets neither chunking nor
    // values.
    hsize_t total = 1;
    for (int d = 0; d < rank; ++d)
        total *= dims[d];
    if (total > 0 && in.ConsumeBool()) {
        // One element per chunk fits whatever nonzero extents were drawn: 2 x 3 values make 6
        // chunks. HDF5 filters need a chunked layout, hence compression is tried only in here.
        hsize_t chunk[3] = {1, 1, 1};
        H5Pset_chunk(dcpl.get(), rank, chunk);
        if (in.ConsumeBool())
            H5Pset_deflate(dcpl.get(), 1);
    }
    Hdf5Handle dataset = hdf5Dataset(H5Dcreate2(group, name.c_str(), type.get(), space.get(),
                                                H5P_DEFAULT, dcpl.get(), H5P_DEFAULT));
    // Creation fails when the group already has the name, which the small pool in anyName makes
    // likely. The earlier dataset then stays as it was and no input is spent on values.
    if (!dataset || total == 0)
        return;
    if (text) {
        Hdf5Handle memory = hdf5Type(H5Tcopy(H5T_C_S1));
        H5Tset_size(memory.get(), H5T_VARIABLE);
        // The pointers borrow from texts, which must not be empty and must outlive the write.
        // Entries repeat when there are too few, as with the single "x" of writeData, and an entry
        // holding a NUL byte is cut there.
        std::vector<const char*> pointers;
        for (hsize_t n = 0; n < total; ++n)
            pointers.push_back(texts[n % texts.size()].c_str());
        H5Dwrite(dataset.get(), memory.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, pointers.data());
    } else if (H5Tget_class(type.get()) != H5T_COMPOUND) {
        std::vector<double> values;
        for (hsize_t n = 0; n < total; ++n)
            values.push_back(anyValue(in));
        Hdf5Handle xfer = hdf5Properties(H5Pcreate(H5P_DATASET_XFER));
        H5Pset_type_conv_cb(
            xfer.get(),
            [](H5T_conv_except_t, hid_t, hid_t, void*, void*, void*) { return H5T_CONV_UNHANDLED; },
            nullptr);
        H5Dwrite(dataset.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, xfer.get(), values.data());
    }
}

// One draw in eight gives up to 6 arbitrary bytes, possibly none. The pool includes "Cij" and
// "Settore 1", which the view built below uses too, so a file can hold the matrix asked for, or
// the same name twice.
std::string anyName(FuzzedDataProvider& in) {
    const char* pool[] = {"Cij", "Settore 1", "Settore 2", "altra", "labels", "ids", "taz"};
    if (in.ConsumeIntegralInRange(0, 7) == 7)
        return in.ConsumeRandomLengthString(6);
    return pool[in.ConsumeIntegralInRange<std::size_t>(0, std::size(pool) - 2)];
}

void writeShape(hid_t file, FuzzedDataProvider& in, std::int32_t rows, std::int32_t cols) {
    // The provider returns the low end of a range once its bytes run out, so an input that ends
    // here gives a file without SHAPE, and likewise without data in writeData.
    if (in.ConsumeIntegralInRange(0, 15) == 0)
        return;
    // Three entries long whatever n is, because H5Awrite takes n of them and n may be 3.
    long long shape[3] = {rows, cols, 1};
    // May store an extent of zero or below: 1 row with -2 becomes -1. A draw of 0 leaves the shape
    // right.
    if (in.ConsumeIntegralInRange(0, 7) == 0)
        shape[in.ConsumeIntegralInRange(0, 1)] += in.ConsumeIntegralInRange(-2, 2);
    const hsize_t n = in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegralInRange(1, 3) : 2;
    const hid_t fileType = in.ConsumeBool() ? H5T_STD_I32LE : H5T_STD_I64LE;
    const hid_t type = in.ConsumeIntegralInRange(0, 15) == 0 ? H5T_IEEE_F64LE : fileType;
    Hdf5Handle space = hdf5Space(H5Screate_simple(1, &n, nullptr));
    Hdf5Handle attribute =
        hdf5Attribute(H5Acreate2(file, "SHAPE", type, space.get(), H5P_DEFAULT, H5P_DEFAULT));
    if (attribute)
        H5Awrite(attribute.get(), H5T_NATIVE_LLONG, shape);
}

void writeData(hid_t file, FuzzedDataProvider& in, std::int32_t rows, std::int32_t cols) {
    if (in.ConsumeIntegralInRange(0, 15) == 0)
        return;
    Hdf5Handle data = hdf5Group(H5Gcreate2(file, "data", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    const int matrices = in.ConsumeIntegralInRange(0, 4);
    for (int k = 0; k < matrices; ++k) {
        const std::string name = anyName(in);
        if (in.ConsumeIntegralInRange(0, 9) == 0) {
            // Neither link is resolved when it is made. The soft one leads nowhere unless a lookup
            // named "labels" exists, and the external one names a file that this harness does not
            // create.
            if (in.ConsumeBool())
                H5Lcreate_soft("/lookup/labels", data.get(), name.c_str(), H5P_DEFAULT,
                               H5P_DEFAULT);
            else
                H5Lcreate_external("altro.omx", "/data/Cij", data.get(), name.c_str(), H5P_DEFAULT,
                                   H5P_DEFAULT);
            continue;
        }
        hsize_t dims[3] = {static_cast<hsize_t>(rows), static_cast<hsize_t>(cols), 1};
        int rank = 2;
        if (in.ConsumeIntegralInRange(0, 7) == 0) {
            rank = in.ConsumeIntegralInRange(1, 3);
            dims[0] = in.ConsumeIntegralInRange<hsize_t>(0, maxSide + 1);
        }
        writeDataset(data.get(), name, in, rank, dims, {"x"});
    }
}

void writeLookups(hid_t file, FuzzedDataProvider& in, std::int32_t rows, std::int32_t cols) {
    if (in.ConsumeBool())
        return;
    Hdf5Handle lookup =
        hdf5Group(H5Gcreate2(file, "lookup", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    const int lookups = in.ConsumeIntegralInRange(0, 3);
    for (int k = 0; k < lookups; ++k) {
        const std::string name = anyName(in);
        hsize_t length = in.ConsumeBool() ? static_cast<hsize_t>(rows) : static_cast<hsize_t>(cols);
        if (in.ConsumeIntegralInRange(0, 7) == 0)
            length = in.ConsumeIntegralInRange<hsize_t>(0, maxSide + 1);
        std::vector<std::string> texts;
        // At least one text is made even for length 0, since writeDataset picks entries modulo
        // their count. "Z1", "Z2" and so on are also the labels of the target matrix, so a lookup
        // can match it.
        for (hsize_t n = 0; n < std::max<hsize_t>(length, 1); ++n)
            texts.push_back(in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeRandomLengthString(4)
                                                                 : "Z" + std::to_string(n + 1));
        writeDataset(lookup.get(), name, in, 1, &length, texts);
        const int dim = in.ConsumeIntegralInRange(-2, 2);
        if (dim == -2)
            continue;
        // Opened again by name because writeDataset keeps its handle to itself. With a repeated
        // name this is the earlier dataset; if that one has a DIM already, creating another fails
        // and the first value stays.
        Hdf5Handle dataset = hdf5Dataset(H5Dopen2(lookup.get(), name.c_str(), H5P_DEFAULT));
        Hdf5Handle space = hdf5Space(H5Screate(H5S_SCALAR));
        Hdf5Handle attribute =
            hdf5Attribute(dataset ? H5Acreate2(dataset.get(), "DIM", H5T_STD_I32LE, space.get(),
                                               H5P_DEFAULT, H5P_DEFAULT)
                                  : H5I_INVALID_HID);
        if (attribute)
            H5Awrite(attribute.get(), H5T_NATIVE_INT, &dim);
    }
}

// The values of a matrix of the file, read independently with the library,
// or nothing when they are not a rows x cols block of numbers.
bool valuesOf(const std::string& path, const std::string& name, std::int32_t rows,
              std::int32_t cols, std::vector<double>& values) {
    Hdf5Handle file = hdf5File(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    Hdf5Handle dataset = hdf5Dataset(
        file ? H5Dopen2(file.get(), ("/data/" + name).c_str(), H5P_DEFAULT) : H5I_INVALID_HID);
    if (!dataset)
        return false;
    values.assign(static_cast<std::size_t>(rows * cols), 0.0);
    return H5Dread(dataset.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                   values.data()) >= 0;
}

// The cells get 1.75, 3.0, 4.25 and so on, running on from layer to layer, so no two are equal and
// a shifted cell or a swapped layer shows in sameLayer.
void fillPattern(matrix& m) {
    float v = 0.5f;
    for (std::int32_t k = 0; k < m.layers(); ++k)
        for (std::size_t n = 0; n < m.layerSize(); ++n)
            m.layerData(k)[n] = (v += 1.25f);
}

bool sameLayer(const matrix& a, const matrix& b, std::int32_t k) {
    return std::memcmp(a.layerData(k), b.layerData(k), a.layerSize() * sizeof(float)) == 0;
}

} // namespace

} // namespace ombrive

using namespace ombrive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchDir scratch;
    // The order of the draws from here on is the input format: adding, removing or moving one
    // gives every saved input another meaning.
    FuzzedDataProvider in(data, size);
    const std::int32_t rows = in.ConsumeIntegralInRange(1, maxSide);
    const std::int32_t cols = in.ConsumeIntegralInRange(1, maxSide);
    const std::int32_t layers = in.ConsumeIntegralInRange(1, 2);
    OmxImportOptions options;
    options.byIndex = in.ConsumeBool();
    // -1 asks for every layer. 2 is beyond any target, which has at most two layers, and 1 is
    // beyond a target with one; the check after the reading requires that such a request was
    // refused.
    options.layer = in.ConsumeIntegralInRange(-1, 2);
    if (in.ConsumeIntegralInRange(0, 3) == 0)
        options.name = anyName(in);
    const std::string path = (scratch.path() / "input.omx").string();
    {
        // The block ends the lives of the session and the file handle before loadMatrixOmx opens
        // the same path.
        Hdf5Session session;
        Hdf5Handle file =
            hdf5File(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
        FUZZ_REQUIRE(file);
        writeShape(file.get(), in, rows, cols);
        writeLookups(file.get(), in, rows, cols);
        writeData(file.get(), in, rows, cols);
    }

    const LabelArray rowLabels = numberedLabels(rows, "Z");
    const LabelArray colLabels = numberedLabels(cols, "Z");
    const LabelArray layerLabels = numberedLabels(layers, "Settore ");
    const OmxMatrixView view{"Cij", &rowLabels, &colLabels, &layerLabels};
    matrix m(rows, cols, layers);
    fillPattern(m);
    matrix before(rows, cols, layers);
    before = m;
    const IoResult result = loadMatrixOmx(m, view, path, options);
    if (!result) {
        // A refusal may come after some layers were read, so all of them are compared with the
        // copy taken before the call, not just the one asked for.
        FUZZ_REQUIRE(!result.message().empty());
        for (std::int32_t k = 0; k < layers; ++k)
            FUZZ_REQUIRE(sameLayer(m, before, k));
        return 0;
    }
    FUZZ_REQUIRE(options.layer < layers);
    const std::vector<std::string> names = omxLayerNames(m, view);
    for (std::int32_t k = 0; k < layers; ++k) {
        const bool read = options.layer < 0 || options.layer == k;
        if (!read) {
            FUZZ_REQUIRE(sameLayer(m, before, k));
            continue;
        }
        std::vector<double> values;
        Hdf5Session session;
        // The matrix read is the one named, or the layer's, or the file's
        // only matrix; one of them holds exactly the values stored.
        const bool known =
            valuesOf(path, options.name.empty() ? names[static_cast<std::size_t>(k)] : options.name,
                     rows, cols, values);
        if (!known)
            continue;
        for (std::size_t n = 0; n < values.size(); ++n) {
            // Needed beside the equality below: a stored 1e300 narrows to infinity on both sides,
            // and those compare equal.
            FUZZ_REQUIRE(std::isfinite(m.layerData(k)[n]));
            FUZZ_REQUIRE(m.layerData(k)[n] == static_cast<float>(values[n]));
        }
    }
    return 0;
}
