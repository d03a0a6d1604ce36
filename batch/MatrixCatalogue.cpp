/*
 * Finds a matrix of the model by name and returns it together with its axis labels and title. The
 * title list is the base of the longer name list, which adds three aliases, and the lookup accepts
 * exactly the names of that longer list. What it returns points into the given state, so it must
 * not outlive that state or be used after the state is replaced.
 */
#include "MatrixCatalogue.h"

#include <algorithm>

namespace {

// Takes references and stores their addresses, so nothing is copied except the title. Passing a
// temporary label array would leave a dangling pointer.
NamedMatrix named(matrix& values, const LabelArray& rows, const LabelArray& cols,
                  const LabelArray& layers, std::string title) {
    return NamedMatrix{&values, &rows, &cols, &layers, std::move(title), false};
}

} // namespace

const std::vector<std::string>& editorTitles() {
    // Each title here must also be known to findMatrix: the study area listing dereferences the
    // lookup of every title without a test.
    static const std::vector<std::string> titles = {
        "E", "Gamma", "C",  "P",   "D",  "T",  "W",      "Cij",
        "Delta", "Tfr", "Fij", "Oi", "Dj", "Pij (r)", "Pij"};
    return titles;
}

const std::vector<std::string>& matrixNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = editorTitles();
        all.insert(all.end(), {"PijR", "Esim", "Psim"});
        return all;
    }();
    return names;
}

// The comparison is exact, including case and the blank in "Pij (r)".
bool isMatrixName(std::string_view name) {
    const auto& names = matrixNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<NamedMatrix> findMatrix(ModelState& s, std::string_view name) {
    const LabelArray& one = s.oneLayerLabels;
    if (name == "E") return named(s.E, s.ERows, s.ECols, one, "E");
    if (name == "Gamma") return named(s.Gamma, s.GammaRows, s.GammaCols, one, "Gamma");
    if (name == "C") {
        NamedMatrix c = named(s.C, s.CRows, s.CCols, one, "C");
        c.highPrecision = true;
        return c;
    }
    if (name == "P") return named(s.P, s.PRows, s.PCols, one, "P");
    if (name == "D") return named(s.D, s.DRows, s.DCols, one, "D");
    if (name == "T") return named(s.T, s.TRows, s.TCols, one, "T");
    if (name == "W") return named(s.W, s.WRows, s.WCols, one, "W");
    if (name == "Cij") return named(s.Cij, s.CijRows, s.CijCols, one, "Cij");
    if (name == "Delta") return named(s.Delta, s.DeltaRows, s.DeltaCols, one, "Delta");
    if (name == "Tfr") return named(s.Tfr, s.TfrRows, s.TfrCols, one, "Tfr");
    if (name == "Fij") return named(s.Fij, s.FijRows, s.FijCols, one, "Fij");
    if (name == "Oi") return named(s.Oi, s.OiRows, s.OiCols, one, "Oi");
    if (name == "Dj") return named(s.Dj, s.DjRows, s.DjCols, one, "Dj");
    // Both spellings return the same matrix under the editor title. Its axes are borrowed: rows
    // from P, columns from the rows of E, layers from the columns of P.
    if (name == "Pij (r)" || name == "PijR")
        return named(s.PijR, s.PRows, s.ERows, s.PCols, "Pij (r)");
    // Rows and columns both carry the row labels of E, and each layer is a column of W.
    if (name == "Pij") return named(s.Pij, s.ERows, s.ERows, s.WCols, "Pij");
    if (name == "Esim") return named(s.Esim, s.ERows, s.ECols, one, "Esim");
    if (name == "Psim") return named(s.Psim, s.PRows, s.PCols, one, "Psim");
    return std::nullopt;
}
