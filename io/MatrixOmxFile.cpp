/*
 * Writes matrices to OMX files and reads them back, with the lookup tables that name rows and
 * columns. Saving lists the layers of all the sources, checks that shapes agree and names differ,
 * and passes one content to writeOmx. Loading goes through an OmxImport: it opens the file,
 * compares the shape, pairs layers with file matrices, turns the lookups into places on each axis
 * and then stores. These checks come before the first write to the target. Both directions take
 * their default names from omxLayerNames, so a saved matrix is found again under the same title
 * and layer labels.
 */
#include "io/MatrixOmxFile.h"

#include "base/Quoting.h"

#include "base/Utf8Text.h"
#include "io/OmxFile.h"
#include "matrix/Matrix.h"
#include "model/LabelArray.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>

namespace ombrive {

namespace {

// A null label array gives an empty label for every index, so callers need no test of their own.
std::string labelOf(const LabelArray* labels, std::int32_t n) {
    return labels ? labels->labelOrEmpty(static_cast<std::size_t>(n)) : std::string();
}

std::vector<std::string> axisLabels(const LabelArray* labels, std::int32_t n) {
    std::vector<std::string> all;
    for (std::int32_t k = 0; k < n; ++k)
        all.push_back(labelOf(labels, k));
    return all;
}

// A slash separates the parts of a path inside the file, so "a/b" becomes "a_b"; ".." becomes
// "__". An empty label stays empty. Different labels can come out equal here, which is why saving
// compares the names made from them.
std::string omxName(std::string label) {
    label = utf8Label(label);
    std::replace(label.begin(), label.end(), '/', '_');
    if (label.find_first_not_of('.') == std::string::npos) // "." and ".." are paths
        std::replace(label.begin(), label.end(), '.', '_');
    return label;
}

std::string shapeText(std::int64_t rows, std::int64_t cols) {
    return std::to_string(rows) + " x " + std::to_string(cols);
}

// The layers of one source with their OMX names.
struct NamedLayer {
    // Not owned: the matrix must outlive the list of layers.
    const matrix* values;
    std::int32_t layer;
    std::string name;
    std::string owner; // the title, for messages
};

std::vector<NamedLayer> layersOf(const OmxExport& source) {
    const std::vector<std::string> names = omxLayerNames(*source.values, source.view);
    std::vector<NamedLayer> layers;
    // A negative source.layer takes every layer, otherwise only the layer with that number. The
    // names are made for the whole matrix first, so a layer saved alone has the same name as in a
    // full export.
    for (std::int32_t k = 0; k < source.values->layers(); ++k)
        if (source.layer < 0 || source.layer == k)
            layers.push_back(
                {source.values, k, names[static_cast<std::size_t>(k)], source.view.title});
    return layers;
}

std::string layerText(const NamedLayer& l) {
    return l.values->layers() == 1 ? "la matrice " + l.owner
                                   : "lo strato " + std::to_string(l.layer) + " di " + l.owner;
}

IoResult notWritten(const std::string& path, const std::string& why) {
    return fileFailure("Il file OMX " + inQuotes(path) + " non è stato scritto: " + why);
}

IoResult checkUniqueNames(const std::string& path, const std::vector<NamedLayer>& layers) {
    std::map<std::string, const NamedLayer*> seen;
    for (const NamedLayer& l : layers) {
        // emplace leaves the first holder of a name in place, so on a clash it->second is the
        // earlier layer and the message can name both. The pointers stay good because layers does
        // not change during the loop.
        auto [it, fresh] = seen.emplace(l.name, &l);
        if (!fresh)
            return notWritten(path, layerText(*it->second) + " e " + layerText(l) +
                                        " avrebbero lo stesso nome OMX " + inQuotes(l.name) +
                                        ": i nomi delle matrici in un file OMX devono essere "
                                        "diversi.");
    }
    return IoResult();
}

std::vector<OmxLookup> lookupsFor(const OmxMatrixView& view, std::int32_t rows, std::int32_t cols) {
    auto texts = [](const std::vector<std::string>& labels) {
        std::vector<std::string> out;
        for (const std::string& l : labels)
            out.push_back(utf8Label(l));
        return out;
    };
    // The places' own numbers when every label is a whole number (zones
    // "331", "332", ...), else the positions from 1.
    auto ids = [](const std::vector<std::string>& labels) {
        // Labels "331" and "332" give the ids 331 and 332. A label such as "12b", or an empty one,
        // ends the loop early and leaves out too short, which the size test below notices.
        std::vector<double> out;
        for (const std::string& l : labels) {
            // The file holds ids as 32-bit integers.
            const bool number = !l.empty() && l.size() <= 10 &&
                                l.find_first_not_of("0123456789") == std::string::npos &&
                                std::stod(l) <= 2147483647.0;
            if (!number)
                break;
            out.push_back(std::stod(l));
        }
        // Ids must be complete and distinct. "7" and "07" are different labels but both give 7, so
        // the set is smaller than the list and the whole axis falls back to 1, 2 and so on.
        if (out.size() != labels.size() ||
            std::set<double>(out.begin(), out.end()).size() != out.size()) {
            out.clear();
            for (std::size_t k = 1; k <= labels.size(); ++k)
                out.push_back(static_cast<double>(k));
        }
        return out;
    };
    const std::vector<std::string> rowLabels = axisLabels(view.rows, rows);
    const std::vector<std::string> colLabels = axisLabels(view.cols, cols);
    // Equal labels on both axes need just one pair of tables, with dim -1 for no axis in
    // particular; checkLookups then applies them to each axis of their length. Otherwise each axis
    // has its own pair, with dim 0 for rows and 1 for columns. A square matrix without labels
    // counts as equal too, all its labels being empty.
    if (rowLabels == colLabels)
        return {{"labels", -1, true, texts(rowLabels), {}}, {"ids", -1, false, {}, ids(rowLabels)}};
    return {{"row_labels", 0, true, texts(rowLabels), {}},
            {"row_ids", 0, false, {}, ids(rowLabels)},
            {"col_labels", 1, true, texts(colLabels), {}},
            {"col_ids", 1, false, {}, ids(colLabels)}};
}

// ---- reading

std::string namesList(const std::vector<std::string>& names) {
    if (names.empty())
        return "nessuna";
    std::string list;
    // Long lists are cut to keep the message readable: of 23 names 20 are shown, followed by " e
    // altre 3".
    const std::size_t shown = std::min<std::size_t>(names.size(), 20);
    for (std::size_t k = 0; k < shown; ++k)
        list += (k ? ", " : "") + inQuotes(names[k]);
    if (shown < names.size())
        list += " e altre " + std::to_string(names.size() - shown);
    return list;
}

struct LayerSource {
    std::int32_t layer;
    std::string name;
};

// One load of one file, meant for a single call of run(). The steps depend on each other: run()
// opens reader, checkLookups() fills rowPlaces and colPlaces, and store() uses all three. The
// target, view, options and path are held by reference and must outlive the object.
class OmxImport {
  public:
    OmxImport(matrix& target, const OmxMatrixView& shown, const OmxImportOptions& chosen,
              const std::string& file)
        : m(target), view(shown), options(chosen), path(file) {}

    IoResult run() {
        // Only the upper end is tested: a negative layer means that none was picked.
        if (options.layer >= m.layers())
            return refuse("la matrice " + view.title + " non ha lo strato " +
                          std::to_string(options.layer) + ".");
        // The reader must be open before anything else, since the shape, the matrix names and the
        // lookups all come from it.
        if (IoResult opened = OmxReader::open(path, reader); !opened)
            return (opened);
        if (reader->rows() != m.rows() || reader->cols() != m.cols())
            return refuse("ha matrici " + shapeText(reader->rows(), reader->cols()) +
                          " (SHAPE), la matrice " + view.title + " è " +
                          shapeText(m.rows(), m.cols()) + ": niente è stato cambiato.");
        std::vector<LayerSource> sources;
        if (IoResult chosen = chooseSources(sources); !chosen)
            return (chosen);
        // With byIndex the lookups are not read at all. Both place lists stay empty, and the
        // file's order is taken as the matrix's order.
        if (!options.byIndex)
            if (IoResult matched = checkLookups(); !matched)
                return matched;
        return store(sources);
    }

  private:
    // Every message names the file.
    IoResult inFile(const std::string& message) const {
        return fileFailure(FileErrorKind::badOmx, "File OMX " + inQuotes(path) + ": " + message);
    }
    // labels is true where the shapes fit and only the lookups stand in the way: an entry that is
    // no label, a label named twice, or tables that disagree. The error carries it as labelsOnly,
    // so that a caller can tell these cases from the others.
    IoResult refuse(const std::string& message, bool labels = false) const {
        IoResult refused = inFile(message);
        refused.error().labelsOnly = labels;
        return refused;
    }

    IoResult missing(const std::string& name, const std::string& why) const {
        return fileFailure(FileErrorKind::badOmx,
                           "nel file " + inQuotes(reader->fileName()) + " non c'è la matrice " +
                               inQuotes(name) + why + "; il file contiene: " +
                               namesList(reader->matrixNames()) + ". Niente è stato cambiato.");
    }

    IoResult chooseSources(std::vector<LayerSource>& sources) const {
        const std::vector<std::string> names = omxLayerNames(m, view);
        // One layer is wanted either because the matrix has no more or because the options pick
        // one. Only then can a single name given in the options apply.
        const bool oneLayer = m.layers() == 1 || options.layer >= 0;
        if (!options.name.empty() && !oneLayer)
            return inFile("la matrice " + view.title + " ha " + std::to_string(m.layers()) +
                          " strati: il nome di una sola matrice OMX vale con uno "
                          "strato scelto.");
        if (oneLayer) {
            // A negative layer gets here only if the matrix has a single layer, and then means
            // layer 0.
            const std::int32_t k = std::max(options.layer, 0);
            // A name given in the options must be in the file. The default name may be missing if
            // the file holds just one matrix, which is then taken instead.
            std::string name =
                options.name.empty() ? names[static_cast<std::size_t>(k)] : options.name;
            if (!reader->hasMatrix(name)) {
                // A file of a single matrix is read whatever its name.
                if (!options.name.empty() || reader->matrixNames().size() != 1)
                    return missing(name, "");
                name = reader->matrixNames().front();
            }
            sources.push_back({k, name});
            return IoResult();
        }
        // With several layers each one must be found under its own name; there is no falling back
        // on the order of the file. One missing name refuses the whole load before any values are
        // read.
        for (std::int32_t k = 0; k < m.layers(); ++k) {
            const std::string& name = names[static_cast<std::size_t>(k)];
            if (!reader->hasMatrix(name))
                return missing(name, " (strato " + std::to_string(k) + " di " + view.title + ")");
            sources.push_back({k, name});
        }
        return IoResult();
    }

    // The text of a lookup entry as a label would hold it: numbers as whole
    // numbers where they are ("331", not "331.0").
    static std::string entryValue(const OmxLookup& lookup, std::size_t n) {
        if (lookup.isText)
            return lookup.texts[n];
        const double v = lookup.numbers[n];
        char buffer[40];
        // 331.0 gives "331" and 2.5 gives "2.5". Below 1e15 a whole double has at most 15 digits,
        // so it prints exactly and fits the buffer; larger values, infinities and nan take the
        // other format.
        if (std::trunc(v) == v && std::fabs(v) < 1e15)
            std::snprintf(buffer, sizeof buffer, "%.0f", v);
        else
            std::snprintf(buffer, sizeof buffer, "%.17g", v);
        return buffer;
    }

    static std::string entryText(const OmxLookup& lookup, std::size_t n) {
        return lookup.isText ? inQuotes(lookup.texts[n]) : entryValue(lookup, n);
    }

    // Whether the entries of a number lookup are the positions 1..n.
    static bool arePositions(const OmxLookup& lookup) {
        for (std::size_t n = 0; n < lookup.numbers.size(); ++n)
            if (lookup.numbers[n] != static_cast<double>(n + 1))
                return false;
        return true;
    }

    // Where each entry of the lookup goes on the axis: the index whose label
    // is the entry's value; or the message that names the first entry that
    // is no label, or a label named twice.
    std::variant<std::vector<std::int32_t>, std::string> placesOf(const OmxLookup& lookup,
                                                                  int axis) const {
        const LabelArray* labels = axis == 0 ? view.rows : view.cols;
        const std::int32_t length = axis == 0 ? m.rows() : m.cols();
        // Each label is entered as stored and as UTF-8, so an entry matches in either form. Going
        // from the last index to the first lets the lowest one win when labels repeat: with "A",
        // "B", "A" the entry "A" leads to 0.
        std::map<std::string, std::int32_t> index;
        for (std::int32_t n = length - 1; n >= 0; --n) {
            index[labelOf(labels, n)] = n;
            index[utf8Label(labelOf(labels, n))] = n;
        }
        const std::string axisName =
            std::string(axis == 0 ? "righe" : "colonne") + " di " + view.title;
        std::vector<std::int32_t> places(lookup.size(), -1);
        // For each place on the axis, the entry that already took it. lookup.size() stands for
        // none, as entries are numbered below it.
        std::vector<std::size_t> entryOf(static_cast<std::size_t>(length), lookup.size());
        for (std::size_t n = 0; n < lookup.size(); ++n) {
            const auto at = index.find(entryValue(lookup, n));
            if (at == index.end()) {
                // Ids that are only the positions 1..n name the axis in order.
                if (!lookup.isText && arePositions(lookup)) {
                    // Places found for earlier entries are overwritten, so the order is wholly by
                    // position. This happens only when some entry is no label: with labels "2",
                    // "1" and ids 1, 2 every id is found, and the places are 1, 0.
                    for (std::size_t k = 0; k < places.size(); ++k)
                        places[k] = static_cast<std::int32_t>(k);
                    return places;
                }
                return "la tabella /lookup/" + lookup.name + " non corrisponde alle " + axisName +
                       ": alla posizione " + std::to_string(n + 1) + " ha " + entryText(lookup, n) +
                       ", che non è un'etichetta dell'area di studio. Niente è stato cambiato.";
            }
            const auto target = static_cast<std::size_t>(at->second);
            if (entryOf[target] < lookup.size())
                return "la tabella /lookup/" + lookup.name + " nomina due volte " +
                       inQuotes(utf8Label(labelOf(labels, at->second))) + " fra le " + axisName +
                       " (posizioni " + std::to_string(entryOf[target] + 1) + " e " +
                       std::to_string(n + 1) + "). Niente è stato cambiato.";
            entryOf[target] = n;
            places[n] = at->second;
        }
        // checkLookups has made sure that there are as many entries as the axis is long, and none
        // goes to a place already taken. So places is a permutation, and place() fills each row or
        // column exactly once.
        return places;
    }

    std::string lookupNames(const std::vector<OmxLookup>& lookups) const {
        std::vector<std::string> names;
        for (const OmxLookup& l : lookups)
            names.push_back(l.name);
        return namesList(names);
    }

    // The lookups of an axis: the one asked for, or every one that names it.
    IoResult checkLookups() {
        std::vector<OmxLookup> lookups;
        if (IoResult read = reader->readLookups(lookups); !read)
            return read;
        // A table asked for by name must exist. Without this test a mistyped name would match
        // nothing below and the file would be read in its own order.
        if (!options.lookup.empty() &&
            std::none_of(lookups.begin(), lookups.end(),
                         [this](const OmxLookup& l) { return l.name == options.lookup; }))
            return refuse("non c'è la tabella /lookup/" + options.lookup +
                          "; il file ha: " + lookupNames(lookups) + ". Niente è stato cambiato.");
        for (int axis = 0; axis < 2; ++axis) {
            const std::int64_t length = axis == 0 ? m.rows() : m.cols();
            std::optional<std::vector<std::int32_t>> chosen;
            for (const OmxLookup& lookup : lookups) {
                // A table with a dim belongs to that axis. One without serves each axis whose
                // length it has: 331 entries serve both axes of a 331 x 331 matrix, but only the
                // rows of a 331 x 40 one.
                const bool names =
                    lookup.dim == axis ||
                    (lookup.dim < 0 && static_cast<std::int64_t>(lookup.size()) == length);
                if (!names || (!options.lookup.empty() && lookup.name != options.lookup))
                    continue;
                // Only a table with a dim can fail here, because one without was matched by its
                // length just above.
                if (static_cast<std::int64_t>(lookup.size()) != length)
                    return refuse("la tabella /lookup/" + lookup.name + " ha " +
                                  std::to_string(lookup.size()) + " voci, " +
                                  (axis == 0 ? "le righe" : "le colonne") + " sono " +
                                  std::to_string(length) + ". Niente è stato cambiato.");
                auto places = placesOf(lookup, axis);
                if (auto* message = std::get_if<std::string>(&places))
                    return refuse(*message, true);
                auto& order = std::get<std::vector<std::int32_t>>(places);
                // Several tables may describe one axis, such as labels and ids, and they must give
                // the same order throughout. If one gives 0, 1 and the other 1, 0, neither is
                // preferred and the user has to choose.
                if (chosen && *chosen != order)
                    return refuse("le tabelle di /lookup danno due ordini diversi " +
                                      std::string(axis == 0 ? "delle righe" : "delle colonne") +
                                      "; si sceglie quale seguire con --lookup NOME (il file "
                                      "ha: " +
                                      lookupNames(lookups) + ").",
                                  true);
                chosen = std::move(order);
            }
            // An axis that no table names keeps an empty list, which place() reads as the file's
            // order. The rows may already be set when the columns are refused; that does no harm,
            // since run() then returns before store().
            if (chosen)
                (axis == 0 ? rowPlaces : colPlaces) = std::move(*chosen);
        }
        return IoResult();
    }

    static bool inOrder(const std::vector<std::int32_t>& places) {
        for (std::size_t n = 0; n < places.size(); ++n)
            if (places[n] != static_cast<std::int32_t>(n))
                return false;
        return true;
    }

    // The file's layer, in the file's order of rows and columns, into layer
    // k of m in the area's order.
    void place(const float* read, std::int32_t k) const {
        // Values lie row by row. With 3 columns and rowPlaces 1, 0 the file's cell (0, 2),
        // read[2], goes to row 1, target[1 * 3 + 2], that is target[5]. read must not be the
        // target layer itself, or cells would be overwritten before they are read.
        float* target = m.layerData(k);
        const auto cols = static_cast<std::size_t>(m.cols());
        for (std::size_t r = 0; r < static_cast<std::size_t>(m.rows()); ++r) {
            const std::size_t row = rowPlaces.empty() ? r : static_cast<std::size_t>(rowPlaces[r]);
            for (std::size_t c = 0; c < cols; ++c) {
                const std::size_t col =
                    colPlaces.empty() ? c : static_cast<std::size_t>(colPlaces[c]);
                target[row * cols + col] = read[r * cols + c];
            }
        }
    }

    // Each layer is read and checked whole before it is stored; with several
    // layers the file is read twice, so that a refused value in the last one
    // leaves the first ones untouched without a copy of the whole matrix.
    IoResult store(const std::vector<LayerSource>& sources) const {
        std::unique_ptr<float[]> buffer(new float[std::max<std::size_t>(m.layerSize(), 1)]);
        for (const LayerSource& s : sources)
            if (IoResult read = reader->readMatrix(s.name, buffer.get()); !read)
                return fileFailure(FileErrorKind::badOmx,
                                   read.message() + " Niente è stato cambiato.");
        // Places that turn out to be 0, 1, 2 and so on count as no reordering, so the values can
        // be copied or read straight into the matrix.
        const bool reordered = (!rowPlaces.empty() && !inOrder(rowPlaces)) ||
                               (!colPlaces.empty() && !inOrder(colPlaces));
        // With a single source the buffer still holds its layer from the check above, so the file
        // need not be read again.
        if (sources.size() == 1) {
            if (reordered)
                place(buffer.get(), sources[0].layer);
            else
                std::copy(buffer.get(), buffer.get() + m.layerSize(),
                          m.layerData(sources[0].layer));
            return IoResult();
        }
        for (const LayerSource& s : sources) {
            // In the file's own order the second reading goes directly into the matrix. Otherwise
            // it passes through the buffer, because place() needs source and target apart.
            float* into = reordered ? buffer.get() : m.layerData(s.layer);
            // A failure at this point comes after earlier layers were replaced, so the message
            // tells which ones instead of saying that nothing changed.
            if (IoResult read = reader->readMatrix(s.name, into); !read)
                return fileFailure(FileErrorKind::badOmx,
                                   read.message() +
                                       " Il file è cambiato durante la lettura: gli strati "
                                       "prima dello strato " +
                                       std::to_string(s.layer) + " sono già stati letti.");
            if (reordered)
                place(buffer.get(), s.layer);
        }
        return IoResult();
    }

    matrix& m;
    const OmxMatrixView& view;
    const OmxImportOptions& options;
    const std::string& path;
    // Null until run() has opened the file; the other methods use it without a test.
    std::unique_ptr<OmxReader> reader;
    // Where the file's rows and columns go, by a lookup; empty: in order.
    std::vector<std::int32_t> rowPlaces, colPlaces;
};

} // namespace

// The names both saving and loading go by, one per layer in layer order. A matrix of one layer is
// named by its title, whatever its layer label. Among several, a layer without a label takes the
// title and its number from 1: title "T" and k = 2 give "T 3".
std::vector<std::string> omxLayerNames(const matrix& m, const OmxMatrixView& view) {
    if (m.layers() == 1)
        return {omxName(view.title)};
    std::vector<std::string> names;
    for (std::int32_t k = 0; k < m.layers(); ++k) {
        const std::string label = labelOf(view.layers, k);
        names.push_back(label.empty() ? omxName(view.title + " " + std::to_string(k + 1))
                                      : omxName(label));
    }
    return names;
}

IoResult saveMatrixOmx(const std::string& path, const std::vector<OmxExport>& sources) {
    if (sources.empty())
        return notWritten(path, "nessuna matrice da scrivere.");
    // The first source sets the shape the others must have; the test for an empty list has to come
    // before front().
    const matrix& first = *sources.front().values;
    OmxContent content;
    content.rows = first.rows();
    content.cols = first.cols();
    std::vector<NamedLayer> layers;
    for (const OmxExport& s : sources) {
        if (s.values->rows() != first.rows() || s.values->cols() != first.cols())
            return notWritten(
                path, "le matrici di un file OMX hanno tutte la stessa forma: " + s.view.title +
                          " è " + shapeText(s.values->rows(), s.values->cols()) + ", " +
                          sources.front().view.title + " è " +
                          shapeText(first.rows(), first.cols()) + ".");
        for (NamedLayer& l : layersOf(s))
            layers.push_back(std::move(l));
    }
    if (IoResult unique = checkUniqueNames(path, layers); !unique)
        return unique;
    // Each layer is passed as the pointer that layerData returns, so the source matrices must stay
    // alive and unchanged until writeOmx is done.
    for (const NamedLayer& l : layers)
        content.matrices.push_back({l.name, l.values->layerData(l.layer)});
    // The tables are made from the first source's labels and stand for every matrix in the file.
    // Only shapes were compared above, so the caller must pass sources whose rows and columns are
    // the same places in the same order.
    content.lookups = lookupsFor(sources.front().view, content.rows, content.cols);

    return writeOmx(path, content);
}

IoResult loadMatrixOmx(matrix& m, const OmxMatrixView& view, const std::string& path,
                       const OmxImportOptions& options) {
    // The import object lives only for this call, so the references it keeps to the arguments stay
    // valid throughout.
    return OmxImport(m, view, options, path).run();
}

} // namespace ombrive
