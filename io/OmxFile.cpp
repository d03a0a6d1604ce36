/*
 * Writes and reads OMX matrix files, which are HDF5 files with a SHAPE attribute at the root,
 * matrices under /data and optional tables under /lookup. Writing builds the whole file in memory
 * with omxImage, and writeOmx then passes the bytes to SafeFileWriter. Reading starts at
 * OmxReader::open or openImage, which check SHAPE, list the datasets of /data and leave the open
 * handles in Impl. readLookups and readMatrix work from those handles and compare the extent of
 * what they read with that shape. The functions that enter HDF5 from outside create an Hdf5Session
 * before their first library call, so that handles declared after it close while it still exists.
 */
#include "io/OmxFile.h"

#include "base/Quoting.h"

#include "io/Hdf5Handle.h"
#include "io/ReadableFile.h"
#include "io/SafeFileWriter.h"
#include "io/TextFileAccess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>

#include <H5PLpublic.h>
#include <unistd.h>

namespace ombrive {

namespace {

constexpr const char* omxVersion = "0.2";
// Rows per chunk aim at about 256 KiB of 64-bit values: small enough for a
// reader that wants one row, large enough to compress well.
constexpr hsize_t chunkValues = 32768;
// Values converted per read, to keep the buffer small for large areas.
constexpr hsize_t readBlockValues = 1 << 20;

// Adds the library's last error, if there is one, and the closing full stop, so callers pass a
// message without one.
std::string withDetail(std::string message) {
    const std::string detail = Hdf5Session::lastError();
    if (!detail.empty())
        message += " (dettaglio HDF5: " + detail + ")";
    return message + ".";
}

IoResult writeFailure(const std::string& path, const std::string& what) {
    return fileFailure(
        withDetail("Impossibile scrivere il file OMX " + inQuotes(path) + ": " + what));
}

// A UTF-8 name for a link, so that names with accents read back as text.
Hdf5Handle linkProperties() {
    Hdf5Handle lcpl = hdf5Properties(H5Pcreate(H5P_LINK_CREATE));
    if (lcpl)
        H5Pset_char_encoding(lcpl.get(), H5T_CSET_UTF8);
    return lcpl;
}

// Stores the text as a fixed-length string of exactly its byte count: "0.2" takes three bytes.
// With H5T_STR_NULLPAD the text may fill the whole width without a terminator. False covers a
// failure of any step, and the caller words the message.
bool writeStringAttribute(hid_t owner, const char* name, const std::string& value) {
    Hdf5Handle type = hdf5Type(H5Tcopy(H5T_C_S1));
    // HDF5 refuses a string type of size zero, so an empty value is given a width of one byte.
    if (!type || H5Tset_size(type.get(), std::max<std::size_t>(value.size(), 1)) < 0 ||
        H5Tset_strpad(type.get(), H5T_STR_NULLPAD) < 0)
        return false;
    Hdf5Handle space = hdf5Space(H5Screate(H5S_SCALAR));
    Hdf5Handle attribute =
        hdf5Attribute(H5Acreate2(owner, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT));
    // H5Awrite reads as many bytes as the type is wide, so the buffer is brought to that same
    // width; for an empty value this is one null byte.
    std::string padded = value;
    padded.resize(std::max<std::size_t>(value.size(), 1), '\0');
    return attribute && H5Awrite(attribute.get(), type.get(), padded.data()) >= 0;
}

// One value is written as a scalar, several as a vector.
bool writeIntAttribute(hid_t owner, const char* name, const std::vector<std::int32_t>& values) {
    // SHAPE with its two numbers becomes a vector of length 2, DIM with its one number a scalar.
    // readShape insists on the vector form, while readLookup takes any DIM that holds exactly one
    // value.
    const hsize_t n = values.size();
    Hdf5Handle space = hdf5Space(n == 1 ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &n, nullptr));
    Hdf5Handle attribute = hdf5Attribute(
        H5Acreate2(owner, name, H5T_STD_I32LE, space.get(), H5P_DEFAULT, H5P_DEFAULT));
    return attribute && H5Awrite(attribute.get(), H5T_NATIVE_INT32, values.data()) >= 0;
}

// Stores one matrix as a compressed dataset of 64-bit values. m.values must point to rows * cols
// floats, row after row; H5Dwrite widens them to the file's type, so no second buffer is needed
// here.
bool writeMatrix(hid_t data, const OmxContent& content, const OmxMatrixData& m) {
    const hsize_t dims[2] = {static_cast<hsize_t>(content.rows),
                             static_cast<hsize_t>(content.cols)};
    // A chunk spans whole rows. With 1000 columns and 5000 rows, 32768 / 1000 gives 32 rows, or
    // 256000 bytes. With 40000 columns the quotient is 0 and is raised to one row; a matrix of 20
    // rows gets at most 20. Both dimensions must be at least 1, for the division and for the
    // limits of the clamp, which omxImage checks beforehand.
    const hsize_t chunkRows = std::clamp<hsize_t>(chunkValues / dims[1], 1, dims[0]);
    const hsize_t chunk[2] = {chunkRows, dims[1]};
    Hdf5Handle space = hdf5Space(H5Screate_simple(2, dims, nullptr));
    Hdf5Handle dcpl = hdf5Properties(H5Pcreate(H5P_DATASET_CREATE));
    // Filters need a chunked layout and run in the order they are set. Shuffle comes before
    // deflate because it puts bytes of equal position together: a float widened to 64 bits has its
    // lowest bytes at zero, and these then form long runs that compress well.
    if (!space || !dcpl || H5Pset_chunk(dcpl.get(), 2, chunk) < 0 ||
        H5Pset_shuffle(dcpl.get()) < 0 || H5Pset_deflate(dcpl.get(), 1) < 0)
        return false;
    Hdf5Handle lcpl = linkProperties();
    Hdf5Handle dataset = hdf5Dataset(H5Dcreate2(data, m.name.c_str(), H5T_IEEE_F64LE, space.get(),
                                                lcpl.get(), dcpl.get(), H5P_DEFAULT));
    return dataset &&
           H5Dwrite(dataset.get(), H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, m.values) >= 0;
}

// Writes the texts as records of equal width, the width being the longest text in bytes, not in
// characters. "Roma" and "Forlì" take 4 and 6 bytes in UTF-8, so the block is 12 bytes long and
// "Roma" is followed by two nulls.
bool writeTextLookup(hid_t group, const OmxLookup& lookup, hid_t lcpl) {
    // Starts at 1 so that a table with no texts, or with empty ones alone, still gets a string
    // type that HDF5 accepts.
    std::size_t width = 1;
    for (const std::string& t : lookup.texts)
        width = std::max(width, t.size());
    // The block starts as all nulls, which is the padding the type declares; the loop copies the
    // texts over it and need not fill the rest.
    std::string block(lookup.texts.size() * width, '\0');
    for (std::size_t n = 0; n < lookup.texts.size(); ++n)
        std::memcpy(block.data() + n * width, lookup.texts[n].data(), lookup.texts[n].size());
    Hdf5Handle type = hdf5Type(H5Tcopy(H5T_C_S1));
    if (!type || H5Tset_size(type.get(), width) < 0 ||
        H5Tset_strpad(type.get(), H5T_STR_NULLPAD) < 0 ||
        H5Tset_cset(type.get(), H5T_CSET_UTF8) < 0)
        return false;
    const hsize_t n = lookup.texts.size();
    Hdf5Handle space = hdf5Space(H5Screate_simple(1, &n, nullptr));
    Hdf5Handle dataset = hdf5Dataset(H5Dcreate2(group, lookup.name.c_str(), type.get(), space.get(),
                                                lcpl, H5P_DEFAULT, H5P_DEFAULT));
    // An empty table is still created, with extent zero, but there is nothing to write into it.
    return dataset && (n == 0 || H5Dwrite(dataset.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT,
                                          block.data()) >= 0);
}

bool writeNumberLookup(hid_t group, const OmxLookup& lookup, hid_t lcpl) {
    // The file gets 32-bit integers, so the numbers are converted first and a fraction is cut off:
    // 12.7 is stored as 12.
    std::vector<std::int32_t> ids(lookup.numbers.begin(), lookup.numbers.end());
    const hsize_t n = ids.size();
    Hdf5Handle space = hdf5Space(H5Screate_simple(1, &n, nullptr));
    Hdf5Handle dataset = hdf5Dataset(H5Dcreate2(group, lookup.name.c_str(), H5T_STD_I32LE,
                                                space.get(), lcpl, H5P_DEFAULT, H5P_DEFAULT));
    return dataset && (n == 0 || H5Dwrite(dataset.get(), H5T_NATIVE_INT32, H5S_ALL, H5S_ALL,
                                          H5P_DEFAULT, ids.data()) >= 0);
}

// Creates the table as text or numbers, then opens it again to attach DIM, because the two helpers
// close their dataset before they return. A negative dim means that the table is not tied to a
// dimension, and the attribute is left out.
bool writeLookup(hid_t group, const OmxLookup& lookup) {
    Hdf5Handle lcpl = linkProperties();
    if (!(lookup.isText ? writeTextLookup(group, lookup, lcpl.get())
                        : writeNumberLookup(group, lookup, lcpl.get())))
        return false;
    if (lookup.dim < 0)
        return true;
    Hdf5Handle dataset = hdf5Dataset(H5Dopen2(group, lookup.name.c_str(), H5P_DEFAULT));
    return dataset && writeIntAttribute(dataset.get(), "DIM", {lookup.dim});
}

} // namespace

namespace {

// Keeps the file in memory, growing by 1 MiB at a time; the false argument stops HDF5 from saving
// it to disk on close. The strong close degree makes closing the file also close any object still
// open in it. An empty handle reports failure, and omxImage turns it into an invalid file.
Hdf5Handle memoryFileProperties() {
    Hdf5Handle fapl = hdf5Properties(H5Pcreate(H5P_FILE_ACCESS));
    constexpr std::size_t growth = 1 << 20;
    if (fapl && (H5Pset_fapl_core(fapl.get(), growth, false) < 0 ||
                 H5Pset_fclose_degree(fapl.get(), H5F_CLOSE_STRONG) < 0))
        return {};
    return fapl;
}

// Fills the open file in a fixed order: root attributes, the two groups, matrices, lookups. It
// stops at the first failure and names the part concerned. What was written until then exists in
// memory alone, since omxImage copies the image out after this has succeeded.
IoResult fillOmx(hid_t file, const OmxContent& content, const std::string& path) {
    if (!writeStringAttribute(file, "OMX_VERSION", omxVersion) ||
        !writeIntAttribute(file, "SHAPE", {content.rows, content.cols}))
        return writeFailure(path, "attributi della radice");
    Hdf5Handle data = hdf5Group(H5Gcreate2(file, "data", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    Hdf5Handle lookup =
        hdf5Group(H5Gcreate2(file, "lookup", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    if (!data || !lookup)
        return writeFailure(path, "gruppi /data e /lookup");
    for (const OmxMatrixData& m : content.matrices)
        if (!writeMatrix(data.get(), content, m))
            return writeFailure(path, "matrice " + inQuotes(m.name));
    for (const OmxLookup& l : content.lookups)
        if (!writeLookup(lookup.get(), l))
            return writeFailure(path, "tabella " + inQuotes(l.name) + " di /lookup");
    return IoResult();
}

} // namespace

// Returns the bytes of a complete OMX file in image. The path serves the error messages and is not
// opened. Until the size of the finished file is known image keeps its old content; a failure
// while copying or closing leaves it empty.
IoResult omxImage(const OmxContent& content, const std::string& path, std::string& image) {
    Hdf5Session session;
    if (content.rows <= 0 || content.cols <= 0)
        return fileFailure("Impossibile scrivere il file OMX " + inQuotes(path) +
                           ": una matrice OMX deve avere almeno una riga e una colonna.");
    Hdf5Handle fapl = memoryFileProperties();
    // The name only tells this in-memory file from others open at once.
    const std::string name = "omx-out-" + std::to_string(reinterpret_cast<std::uintptr_t>(&image));
    Hdf5Handle file = hdf5File(
        fapl ? H5Fcreate(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl.get()) : H5I_INVALID_HID);
    if (!file)
        return writeFailure(path, "il file non si può creare");
    if (IoResult filled = fillOmx(file.get(), content, path); !filled)
        return filled;
    // Metadata and chunks may still sit in the library's caches; the flush brings them into the
    // in-memory file before its bytes are copied.
    if (H5Fflush(file.get(), H5F_SCOPE_LOCAL) < 0)
        return writeFailure(path, "memoria insufficiente");
    // With a null buffer the call just reports the size, which the string needs before the second
    // call copies the bytes.
    const ssize_t size = H5Fget_file_image(file.get(), nullptr, 0);
    if (size <= 0)
        return writeFailure(path, "memoria insufficiente");
    image.assign(static_cast<std::size_t>(size), '\0');
    // The copy comes before the close, since the memory of the file goes away with it. Closing
    // explicitly lets a failure be reported, which the handle's destructor could not do; a copy of
    // unexpected length is treated the same way.
    if (H5Fget_file_image(file.get(), image.data(), image.size()) != size || !file.close()) {
        image.clear();
        return writeFailure(path, "memoria insufficiente");
    }
    return IoResult();
}

// Builds the complete image before the writer is created, so a failure inside HDF5 returns without
// the target path having been opened.
IoResult writeOmx(const std::string& path, const OmxContent& content) {
    std::string image;
    if (IoResult built = omxImage(content, path, image); !built)
        return built;
    SafeFileWriter writer(path);
    if (!writer.opened())
        return writer.openError();
    writer.stream().write(image.data(), static_cast<std::streamsize>(image.size()));
    return writer.commit();
}

namespace {

// Longest text of one lookup entry that is read; longer ones mean damage.
constexpr std::size_t maxLookupText = 65536;

IoResult damaged(const std::string& file, const std::string& what) {
    return fileFailure(FileErrorKind::badOmx,
                       withDetail("Il file OMX " + inQuotes(file) + " è danneggiato o non " +
                                  "si può leggere: " + what));
}

// An object of kind stored under name in group itself: soft and external
// links could lead out of this file (or to where it does not expect).
bool isHardLinkedObject(hid_t group, const char* name, H5I_type_t kind) {
    // H5Lget_info describes the link itself without following it, so a soft or external link is
    // turned down before anything is opened. The object may be of any kind, hence H5Oopen with
    // H5Oclose as its closer. A failed query also gives false.
    H5L_info_t link;
    if (H5Lget_info(group, name, &link, H5P_DEFAULT) < 0 || link.type != H5L_TYPE_HARD)
        return false;
    Hdf5Handle object{H5Oopen(group, name, H5P_DEFAULT), H5Oclose};
    return object && H5Iget_type(object.get()) == kind;
}

struct NameList {
    hid_t group;
    std::vector<std::string> names;
};

// Callback of H5Literate; returning 0 tells it to go on. Soft links, external links and subgroups
// are passed over without an error, so they never appear among the names.
herr_t collectDataset(hid_t group, const char* name, const H5L_info_t* info, void* data) {
    if (info->type != H5L_TYPE_HARD)
        return 0;
    auto* list = static_cast<NameList*>(data);
    if (isHardLinkedObject(group, name, H5I_DATASET))
        list->names.emplace_back(name);
    return 0;
}

// Collects names in increasing name order, not in the order of creation: "m10" comes before "m2".
// The caller's list is replaced only when the whole iteration succeeded.
bool listDatasets(hid_t group, std::vector<std::string>& names) {
    NameList list{group, {}};
    hsize_t position = 0;
    if (H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, &position, collectDataset, &list) < 0)
        return false;
    names = std::move(list.names);
    return true;
}

// The extent of a dataset or attribute, when it has at most two dimensions.
bool extentOf(hid_t space, int& rank, hsize_t dims[2]) {
    // The rank is tested before the extents are fetched because dims has room for two. A scalar
    // gives rank 0 and leaves dims as it was, so callers must still ask for the rank they want.
    rank = H5Sget_simple_extent_ndims(space);
    if (rank < 0 || rank > 2)
        return false;
    return H5Sget_simple_extent_dims(space, dims, nullptr) == rank;
}

// Data that another file or a virtual mapping provides is not this file's.
bool storedInFile(hid_t dataset) {
    // An unreadable property list, or a negative count from a failed query, also gives false, so
    // what cannot be checked is not read.
    Hdf5Handle dcpl = hdf5Properties(H5Dget_create_plist(dataset));
    return dcpl && H5Pget_layout(dcpl.get()) != H5D_VIRTUAL &&
           H5Pget_external_count(dcpl.get()) == 0;
}

// HDF5 converts both classes to double on reading. Enumerations are a class of their own and fail
// here, including the booleans that h5py stores that way.
bool isNumberClass(H5T_class_t c) {
    return c == H5T_FLOAT || c == H5T_INTEGER;
}

// Positions are counted from 0 in the code and from 1 in messages: row 0, column 4 reads "riga 1,
// colonna 5".
std::string cellName(hsize_t row, hsize_t col) {
    return "riga " + std::to_string(row + 1) + ", colonna " + std::to_string(col + 1);
}

// Ends the text at the first null or at size, whichever comes first, as a text that fills its
// record has no terminator. Trailing spaces are dropped just for space-padded types: there "Roma
// " gives "Roma", while under null padding the two spaces belong to the text.
std::string trimmedText(const char* p, std::size_t size, H5T_str_t pad) {
    std::size_t n = 0;
    while (n < size && p[n] != '\0')
        ++n;
    if (pad == H5T_STR_SPACEPAD)
        while (n > 0 && p[n - 1] == ' ')
            --n;
    return std::string(p, n);
}

} // namespace

// State of an open reader, filled by finishOpening. The handles stay open as long as the reader
// lives. Members are destroyed in reverse order, so data must stay declared after file for the
// group to be closed first.
struct OmxReader::Impl {
    std::string fileName;
    Hdf5Handle file;
    Hdf5Handle data;
    std::int64_t rows = 0;
    std::int64_t cols = 0;
    std::vector<std::string> names;

    IoResult failure(const std::string& what) const { return damaged(fileName, what); }
    // For a file that HDF5 reads well but that lacks the OMX structure; failure is for one that
    // cannot be read and adds the library's detail. Both carry the kind badOmx.
    IoResult notOmx(const std::string& what) const {
        return fileFailure(FileErrorKind::badOmx,
                           "Il file " + inQuotes(fileName) + " non è un file OMX: " + what + ".");
    }

    IoResult readShape();
    IoResult openData();
    IoResult finishOpening() {
        if (IoResult shape = readShape(); !shape)
            return shape;
        return openData();
    }
    IoResult readLookup(hid_t group, const std::string& name, OmxLookup& lookup) const;
    IoResult readTexts(hid_t dataset, hid_t type, hsize_t n, OmxLookup& lookup) const;
};

// Tells a damaged file from a sound HDF5 file that is not OMX: a negative answer from H5Aexists is
// the first, zero the second. rows and cols are set at the end, once all checks have passed.
IoResult OmxReader::Impl::readShape() {
    const htri_t present = H5Aexists(file.get(), "SHAPE");
    if (present < 0)
        return failure("attributi della radice");
    if (present == 0)
        return notOmx("manca l'attributo SHAPE della radice");
    Hdf5Handle attribute = hdf5Attribute(H5Aopen(file.get(), "SHAPE", H5P_DEFAULT));
    // Each step runs only if the attribute opened, so testing space and type afterwards covers the
    // attribute too. readLookup and readMatrix follow the same pattern with their dataset.
    Hdf5Handle space = hdf5Space(attribute ? H5Aget_space(attribute.get()) : H5I_INVALID_HID);
    Hdf5Handle type = hdf5Type(attribute ? H5Aget_type(attribute.get()) : H5I_INVALID_HID);
    if (!space || !type)
        return failure("attributo SHAPE");
    int rank = 0;
    hsize_t dims[2] = {0, 0};
    // The extent must be exactly 2 before the read below, which fills an array of two values.
    if (!extentOf(space.get(), rank, dims) || rank != 1 || dims[0] != 2 ||
        H5Tget_class(type.get()) != H5T_INTEGER)
        return notOmx("l'attributo SHAPE non è una coppia di interi");
    long long shape[2] = {0, 0};
    if (H5Aread(attribute.get(), H5T_NATIVE_LLONG, shape) < 0)
        return failure("attributo SHAPE");
    // The integers are read as 64 bits whatever their stored width, then limited to the 32-bit
    // range, so that rows * cols cannot overflow 64 bits later. Zero is accepted here although
    // omxImage refuses to write it; readMatrix then has nothing to read.
    if (shape[0] < 0 || shape[1] < 0 || shape[0] > INT32_MAX || shape[1] > INT32_MAX)
        return notOmx("l'attributo SHAPE vale " + std::to_string(shape[0]) + " " +
                      std::to_string(shape[1]));
    rows = shape[0];
    cols = shape[1];
    return IoResult();
}

// Opens /data, which must be a group stored directly in the root, and keeps it open for
// readMatrix. The names are listed once, here, and are what hasMatrix answers from.
IoResult OmxReader::Impl::openData() {
    const htri_t present = H5Lexists(file.get(), "data", H5P_DEFAULT);
    if (present < 0)
        return failure("gruppo /data");
    if (present == 0 || !isHardLinkedObject(file.get(), "data", H5I_GROUP))
        return notOmx("manca il gruppo /data delle matrici");
    data = hdf5Group(H5Gopen2(file.get(), "data", H5P_DEFAULT));
    if (!data || !listDatasets(data.get(), names))
        return failure("elenco delle matrici in /data");
    return IoResult();
}

// Reads n texts from either form of HDF5 string: variable-length, where the library allocates each
// text, or fixed-width records in one block. The caller must have set lookup.name, which the
// messages use, and checked n against the shape.
IoResult OmxReader::Impl::readTexts(hid_t dataset, hid_t type, hsize_t n, OmxLookup& lookup) const {
    lookup.isText = true;
    lookup.texts.assign(n, std::string());
    const htri_t variable = H5Tis_variable_str(type);
    if (variable < 0)
        return failure("tabella " + inQuotes(lookup.name));
    // The memory type takes the character set of the file's type, because HDF5 does not convert
    // between ASCII and UTF-8 strings and would fail the read.
    Hdf5Handle memory = hdf5Type(H5Tcopy(H5T_C_S1));
    if (!memory || H5Tset_cset(memory.get(), H5Tget_cset(type)) < 0)
        return failure("tabella " + inQuotes(lookup.name));
    if (variable > 0) {
        std::vector<char*> pointers(n, nullptr);
        Hdf5Handle space = hdf5Space(H5Dget_space(dataset));
        if (H5Tset_size(memory.get(), H5T_VARIABLE) < 0 ||
            H5Dread(dataset, memory.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, pointers.data()) < 0)
            return failure("tabella " + inQuotes(lookup.name));
        // A null pointer stands for a text that was never written; its entry stays the empty
        // string assigned above.
        for (hsize_t k = 0; k < n; ++k)
            if (pointers[k] != nullptr)
                lookup.texts[k] =
                    trimmedText(pointers[k], std::strlen(pointers[k]), H5T_STR_NULLTERM);
        // The texts belong to the library's allocation and are given back once copied; the
        // dataspace tells it how many pointers to go through.
        H5Dvlen_reclaim(memory.get(), space.get(), H5P_DEFAULT, pointers.data());
        return IoResult();
    }
    const std::size_t width = H5Tget_size(type);
    // The width comes from the file, so it is bounded before it is multiplied by n to size the
    // block.
    if (width == 0 || width > maxLookupText)
        return failure("tabella " + inQuotes(lookup.name) + " con testi di lunghezza " +
                       std::to_string(width));
    std::vector<char> block(static_cast<std::size_t>(n) * width);
    const H5T_str_t pad = H5Tget_strpad(type);
    // Same width and padding as in the file, so the bytes arrive unchanged and trimmedText can
    // apply the file's own padding rule. With a width of 20, text 2 starts at byte 40.
    if (H5Tset_size(memory.get(), width) < 0 || H5Tset_strpad(memory.get(), pad) < 0 ||
        H5Dread(dataset, memory.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, block.data()) < 0)
        return failure("tabella " + inQuotes(lookup.name));
    for (hsize_t k = 0; k < n; ++k)
        lookup.texts[k] = trimmedText(block.data() + k * width, width, pad);
    return IoResult();
}

// Reads one table: checks that its data lies in this file, that it is a vector of a fitting length
// and that DIM is valid, then reads texts or numbers by the class of the type. The name is set
// first because readTexts builds its messages from it.
IoResult OmxReader::Impl::readLookup(hid_t group, const std::string& name,
                                     OmxLookup& lookup) const {
    lookup.name = name;
    const std::string what = "tabella " + inQuotes(name) + " di /lookup";
    Hdf5Handle dataset = hdf5Dataset(H5Dopen2(group, name.c_str(), H5P_DEFAULT));
    Hdf5Handle space = hdf5Space(dataset ? H5Dget_space(dataset.get()) : H5I_INVALID_HID);
    Hdf5Handle type = hdf5Type(dataset ? H5Dget_type(dataset.get()) : H5I_INVALID_HID);
    if (!space || !type || !storedInFile(dataset.get()))
        return failure(what);
    int rank = 0;
    hsize_t dims[2] = {0, 0};
    if (!extentOf(space.get(), rank, dims) || rank != 1)
        return failure(what + ": non è un vettore");
    const hsize_t n = dims[0];
    // A table must have one entry for each row or for each column. With a shape of 10 by 12, a
    // length of 10 or 12 passes and 11 is refused.
    if (static_cast<std::int64_t>(n) != rows && static_cast<std::int64_t>(n) != cols)
        return failure(what + ": ha " + std::to_string(n) + " voci, la forma SHAPE è " +
                       std::to_string(rows) + " " + std::to_string(cols));
    const htri_t hasDim = H5Aexists(dataset.get(), "DIM");
    if (hasDim > 0) {
        Hdf5Handle attribute = hdf5Attribute(H5Aopen(dataset.get(), "DIM", H5P_DEFAULT));
        Hdf5Handle dimSpace =
            hdf5Space(attribute ? H5Aget_space(attribute.get()) : H5I_INVALID_HID);
        long long dim = -1;
        // Exactly one element is required because dim has room for one; a scalar and a vector of
        // length 1 both qualify. Values other than 0 and 1 are refused. Without the attribute,
        // lookup.dim keeps its initial value.
        if (!dimSpace || H5Sget_simple_extent_npoints(dimSpace.get()) != 1 ||
            H5Aread(attribute.get(), H5T_NATIVE_LLONG, &dim) < 0 || dim < 0 || dim > 1)
            return failure(what + ": attributo DIM");
        lookup.dim = static_cast<int>(dim);
    }
    const H5T_class_t kind = H5Tget_class(type.get());
    if (kind == H5T_STRING)
        return readTexts(dataset.get(), type.get(), n, lookup);
    if (!isNumberClass(kind))
        return failure(what + ": non contiene né testi né numeri");
    lookup.isText = false;
    lookup.numbers.assign(n, 0.0);
    if (n > 0 && H5Dread(dataset.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                         lookup.numbers.data()) < 0)
        return failure(what);
    return IoResult();
}

OmxReader::OmxReader(std::unique_ptr<Impl> state) : impl(std::move(state)) {}
OmxReader::OmxReader(OmxReader&&) noexcept = default;
OmxReader& OmxReader::operator=(OmxReader&&) noexcept = default;

OmxReader::~OmxReader() {
    // Closing the handles in impl calls HDF5, so it must happen while the session exists. Left to
    // the implicit destruction of the member, it would run after the body, when the session is
    // already gone. For a moved-from reader the reset does nothing.
    Hdf5Session session;
    impl.reset();
}

namespace {

// The checks a file gets before the library sees it: a pipe or a device
// would block or never end, and the system's reason for a refusal is clearer
// than the library's.
IoResult checkReadable(const std::string& path) {
    ReadableFile file(path);
    if (!file.opened())
        return openFailure(path, file);
    return IoResult();
}

// Whether another process holds the file's write lock, as an HDF5 writer
// does for as long as it has the file open: a file in use, not a damaged one.
bool heldByAWriter(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A shared lock is refused while another process holds the exclusive one, and LOCK_NB makes
    // that refusal immediate instead of a wait. Shared locks of other readers do not conflict. If
    // the lock is granted, closing the descriptor releases it again.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

Hdf5Handle readingProperties() {
    Hdf5Handle fapl = hdf5Properties(H5Pcreate(H5P_FILE_ACCESS));
    // The degree the file is already open with, when another part of the
    // process (h5py in a notebook) holds it: any other one is refused. Every
    // object the reader opens is closed by its handle before the file.
    if (fapl)
        H5Pset_fclose_degree(fapl.get(), H5F_CLOSE_DEFAULT);
    return fapl;
}

// The filters of HDF5's registry that files from PyTables and h5py use.
std::string filterName(H5Z_filter_t id, const char* stored) {
    switch (id) {
    case 32000:
        return "lzf";
    case 32001:
        return "blosc";
    case 32004:
        return "lz4";
    case 32008:
        return "bitshuffle";
    case 32013:
        return "zfp";
    case 32015:
        return "zstd";
    case 32026:
        return "blosc2";
    case 307:
        return "bzip2";
    default:
        // Falls back on the name stored in the dataset beside the filter's number, which may be
        // empty.
        return stored != nullptr && *stored != '\0' ? stored : "sconosciuto";
    }
}

// The first filter of a dataset that this library cannot apply, by name and
// number; nothing when every one is there.
std::optional<std::string> missingFilter(hid_t dataset) {
    Hdf5Handle dcpl = hdf5Properties(H5Dget_create_plist(dataset));
    // Without the property list no filter can be named, and readMatrix then gives its general
    // failure instead.
    if (!dcpl)
        return std::nullopt;
    const int filters = H5Pget_nfilters(dcpl.get());
    for (int n = 0; n < filters; ++n) {
        unsigned flags = 0, config = 0;
        // Zero room for the filter's parameters, matching the null pointer passed below: just its
        // number and name are wanted.
        std::size_t values = 0;
        char name[64] = {};
        const H5Z_filter_t id = H5Pget_filter2(dcpl.get(), static_cast<unsigned>(n), &flags,
                                               &values, nullptr, sizeof name, name, &config);
        if (id >= 0 && H5Zfilter_avail(id) <= 0)
            return filterName(id, name) + " (filtro HDF5 n. " + std::to_string(id) + ")";
    }
    return std::nullopt;
}

IoResult missingFilterFailure(const std::string& file, const std::string& what,
                              const std::string& filter) {
    return fileFailure(
        FileErrorKind::badOmx,
        "Il file OMX " + inQuotes(file) + ", " + what + ": è compresso col filtro " + filter +
            ", che qui non è installato. Si può salvarlo di nuovo con la compressione gzip, che "
            "ogni programma legge: h5repack -f GZIP=1 " +
            file +
            " nuovo.omx (oppure ptrepack --complib=zlib --complevel=1 con PyTables); su Debian il "
            "pacchetto hdf5-filter-plugin aggiunge i filtri lz4 e bzip2.");
}

} // namespace

// Opens a file on disk and hands over a reader once its shape and matrix list are known; on
// failure the caller's reader is left as it was. The system-level check comes first, before the
// library touches the path.
IoResult OmxReader::open(const std::string& path, std::unique_ptr<OmxReader>& reader) {
    if (IoResult readable = checkReadable(path); !readable)
        return readable;
    Hdf5Session session;
    // The answer has three cases: 0 means the content is not HDF5, a positive value leads to the
    // open, and a negative one means that the library could not tell. The last skips H5Fopen and
    // goes on to the lock test, as a file locked by a writer can end up there.
    const htri_t hdf5 = H5Fis_hdf5(path.c_str());
    if (hdf5 == 0)
        return fileFailure(FileErrorKind::badOmx, "Il file " + inQuotes(path) +
                                                      " non è un file OMX: non è in formato HDF5.");
    auto impl = std::make_unique<Impl>();
    impl->fileName = path;
    Hdf5Handle fapl = readingProperties();
    if (hdf5 > 0)
        impl->file = hdf5File(H5Fopen(path.c_str(), H5F_ACC_RDONLY, fapl.get()));
    if (!impl->file && heldByAWriter(path))
        return fileFailure("Il file OMX " + inQuotes(path) +
                           " è in uso: un altro programma lo sta scrivendo e lo tiene bloccato. "
                           "Riprovare quando ha finito.");
    if (!impl->file)
        return damaged(path, "la struttura HDF5 non si legge");
    if (IoResult opened = impl->finishOpening(); !opened)
        return opened;
    // Replacing an earlier reader runs its destructor, which creates a second Hdf5Session within
    // this one, so sessions must be able to nest in a thread.
    reader.reset(new OmxReader(std::move(impl)));
    return IoResult();
}

// Reads an OMX file held in a string, going through the same finishOpening as open. The fixed
// names are labels for messages and for the library; no file on disk is involved.
IoResult OmxReader::openImage(const std::string& bytes, std::unique_ptr<OmxReader>& reader) {
    Hdf5Session session;
    auto impl = std::make_unique<Impl>();
    impl->fileName = "(in memoria)";
    Hdf5Handle fapl = readingProperties();
    // H5Pset_file_image takes a non-const pointer but copies the buffer, so bytes is not changed
    // and need not outlive the call.
    if (!fapl || H5Pset_fapl_core(fapl.get(), 1 << 16, false) < 0 ||
        H5Pset_file_image(fapl.get(), const_cast<char*>(bytes.data()), bytes.size()) < 0)
        return fileFailure(FileErrorKind::badOmx,
                           withDetail("Impossibile preparare la lettura in memoria"));
    impl->file = hdf5File(H5Fopen("omx-image", H5F_ACC_RDONLY, fapl.get()));
    if (!impl->file)
        return fileFailure(FileErrorKind::badOmx,
                           withDetail("Il contenuto non è un file HDF5 leggibile"));
    if (IoResult opened = impl->finishOpening(); !opened)
        return opened;
    reader.reset(new OmxReader(std::move(impl)));
    return IoResult();
}

std::int64_t OmxReader::rows() const {
    return impl->rows;
}
std::int64_t OmxReader::cols() const {
    return impl->cols;
}
const std::string& OmxReader::fileName() const {
    return impl->fileName;
}
const std::vector<std::string>& OmxReader::matrixNames() const {
    return impl->names;
}

bool OmxReader::hasMatrix(const std::string& name) const {
    return std::find(impl->names.begin(), impl->names.end(), name) != impl->names.end();
}

// Replaces the content of lookups with all tables of /lookup, in name order. If one cannot be
// read, the call fails and the list holds those read before it. A /lookup that is a link elsewhere
// counts as absent.
IoResult OmxReader::readLookups(std::vector<OmxLookup>& lookups) const {
    Hdf5Session session;
    lookups.clear();
    const htri_t present = H5Lexists(impl->file.get(), "lookup", H5P_DEFAULT);
    if (present < 0)
        return impl->failure("gruppo /lookup");
    if (present == 0 || !isHardLinkedObject(impl->file.get(), "lookup", H5I_GROUP))
        return IoResult(); // lookups are optional
    Hdf5Handle group = hdf5Group(H5Gopen2(impl->file.get(), "lookup", H5P_DEFAULT));
    std::vector<std::string> names;
    if (!group || !listDatasets(group.get(), names))
        return impl->failure("elenco delle tabelle in /lookup");
    for (const std::string& name : names) {
        OmxLookup lookup;
        if (IoResult read = impl->readLookup(group.get(), name, lookup); !read)
            return read;
        lookups.push_back(std::move(lookup));
    }
    return IoResult();
}

// Fills out, which must have room for rows * cols floats, row after row. It is written block by
// block, so after a failure it may be partly filled. Looking the name up first limits access to
// the datasets listed on opening, which leaves out links to other places.
IoResult OmxReader::readMatrix(const std::string& name, float* out) const {
    Hdf5Session session;
    const std::string what = "matrice " + inQuotes(name);
    if (!hasMatrix(name))
        return fileFailure(FileErrorKind::badOmx, "Nel file OMX " + inQuotes(impl->fileName) +
                                                      " non c'è la " + what + ".");
    Hdf5Handle dataset = hdf5Dataset(H5Dopen2(impl->data.get(), name.c_str(), H5P_DEFAULT));
    Hdf5Handle space = hdf5Space(dataset ? H5Dget_space(dataset.get()) : H5I_INVALID_HID);
    Hdf5Handle type = hdf5Type(dataset ? H5Dget_type(dataset.get()) : H5I_INVALID_HID);
    if (!space || !type)
        return impl->failure(what);
    if (!storedInFile(dataset.get()))
        return impl->failure(what + ": i dati stanno fuori dal file");
    int rank = 0;
    hsize_t dims[2] = {0, 0};
    if (!extentOf(space.get(), rank, dims) || rank != 2 ||
        static_cast<std::int64_t>(dims[0]) != impl->rows ||
        static_cast<std::int64_t>(dims[1]) != impl->cols)
        return impl->failure(what + ": la sua forma non è quella dell'attributo SHAPE (" +
                             std::to_string(impl->rows) + " " + std::to_string(impl->cols) + ")");
    if (!isNumberClass(H5Tget_class(type.get())))
        return impl->failure(what + ": i valori non sono numeri");
    // With an empty dimension there is nothing to copy, and the division and the clamp below need
    // both to be at least 1.
    if (dims[0] == 0 || dims[1] == 0)
        return IoResult();
    // Whole rows per block: with 3000 columns, 1048576 / 3000 gives 349 rows, so 1000 rows are
    // read as 349, 349 and 302. More columns than readBlockValues give 0, raised to one row.
    const hsize_t blockRows = std::clamp<hsize_t>(readBlockValues / dims[1], 1, dims[0]);
    std::vector<double> buffer(static_cast<std::size_t>(blockRows * dims[1]));
    for (hsize_t first = 0; first < dims[0]; first += blockRows) {
        const hsize_t count[2] = {std::min(blockRows, dims[0] - first), dims[1]};
        const hsize_t start[2] = {first, 0};
        Hdf5Handle memory = hdf5Space(H5Screate_simple(2, count, nullptr));
        // The file's dataspace is narrowed to the rows of this block, while the memory space has
        // just the block's shape, so the values land packed from the start of the buffer.
        if (!memory ||
            H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, start, nullptr, count, nullptr) < 0 ||
            H5Dread(dataset.get(), H5T_NATIVE_DOUBLE, memory.get(), space.get(), H5P_DEFAULT,
                    buffer.data()) < 0) {
            // The library loads a filter's plugin on the first read; only
            // one it still lacks after that is named.
            if (const auto filter = missingFilter(dataset.get()))
                return missingFilterFailure(impl->fileName, what, *filter);
            return impl->failure(what + ", righe da " + std::to_string(first + 1));
        }
        const std::size_t n = static_cast<std::size_t>(count[0] * count[1]);
        float* target = out + static_cast<std::size_t>(first * dims[1]);
        for (std::size_t k = 0; k < n; ++k) {
            const double v = buffer[k];
            // The test follows the narrowing so that it also catches numbers too large for a
            // float: 1e39 is finite as a double but becomes infinite here. The original v then
            // tells which of the three messages applies.
            const auto value = static_cast<float>(v);
            if (!std::isfinite(value)) {
                // k counts within the block, so the rows before it are added back. With first 349,
                // 3000 columns and k 6004, this is row 351, column 4, shown as "riga 352, colonna
                // 5".
                const hsize_t row = first + k / dims[1];
                const hsize_t col = k % dims[1];
                const std::string problem = std::isnan(v)   ? "non è un numero (NaN)"
                                            : std::isinf(v) ? "è infinito"
                                                            : "supera il massimo di un float "
                                                              "a 32 bit";
                return fileFailure(FileErrorKind::badOmx,
                                   "Il file OMX " + inQuotes(impl->fileName) + ", " + what + ", " +
                                       cellName(row, col) + ": il valore " + problem + ".");
            }
            target[k] = value;
        }
    }
    return IoResult();
}

} // namespace ombrive
