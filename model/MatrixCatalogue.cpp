/*
 * Describes the model's matrices in one constant table and answers questions about them from it.
 * Each row ties a title to pointers to members of ModelState, so the table holds no data itself: a
 * lookup by name or button yields a row, and namedMatrix applies that row to a given state to
 * reach the actual matrix and its dimensions. The name lists and error texts are built from the
 * same table, so a new row shows up in them as well. The order of the rows is the order of those
 * lists.
 */
#include "model/MatrixCatalogue.h"

#include <algorithm>
#include <array>

namespace ombrive {

namespace {

using S = ModelState;
using A = MatrixAxis;

// These two also act as a flag: namedMatrix compares a row's decimals with fineDecimals, so a
// third precision would count there as plain.
constexpr int plainDecimals = 3;
constexpr int fineDecimals = 6;

// clang-format off
constexpr std::array<MatrixEntry, 17> entries = {{
    {"E", nullptr, 128, &S::E, &S::ERows, &S::ECols, &S::oneLayerLabels,
     A::location, A::sector, A::single, plainDecimals,
     "addetti per località e settore"},
    {"Gamma", nullptr, 129, &S::Gamma, &S::GammaRows, &S::GammaCols, &S::oneLayerLabels,
     A::extendedSector, A::extendedSector, A::single, plainDecimals,
     "coefficienti della domanda indotta, per settore o categoria che la genera "
     "(righe) e settore che la riceve (colonne)"},
    {"C", nullptr, 131, &S::C, &S::CRows, &S::CCols, &S::oneLayerLabels,
     A::extendedSector, A::extendedSector, A::single, fineDecimals,
     "secondo fattore della domanda indotta, moltiplicato per Gamma; stessi indici"},
    {"P", nullptr, 133, &S::P, &S::PRows, &S::PCols, &S::oneLayerLabels,
     A::zone, A::category, A::single, plainDecimals,
     "residenti per zona e categoria (occupazioni e non occupati)"},
    {"D", nullptr, 134, &S::D, &S::DRows, &S::DCols, &S::oneLayerLabels,
     A::location, A::sector, A::single, plainDecimals,
     "addetti esogeni per località e settore, aggiunti a quelli indotti"},
    {"T", nullptr, 135, &S::T, &S::TRows, &S::TCols, &S::oneLayerLabels,
     A::zone, A::single, A::single, plainDecimals,
     "residenti non occupati per zona"},
    {"W", nullptr, 136, &S::W, &S::WRows, &S::WCols, &S::oneLayerLabels,
     A::location, A::extendedSector, A::single, plainDecimals,
     "pesi di attrazione per località e settore esteso"},
    {"Cij", nullptr, 137, &S::Cij, &S::CijRows, &S::CijCols, &S::oneLayerLabels,
     A::location, A::location, A::single, plainDecimals,
     "costi di spostamento dalla località di origine (righe) a quella di destinazione (colonne)"},
    {"Delta", nullptr, 138, &S::Delta, &S::DeltaRows, &S::DeltaCols, &S::oneLayerLabels,
     A::sector, A::occupation, A::single, plainDecimals,
     "occupati residenti generati da un addetto, per settore e occupazione"},
    {"Tfr", nullptr, 139, &S::Tfr, &S::TfrRows, &S::TfrCols, &S::oneLayerLabels,
     A::sector, A::occupation, A::single, plainDecimals,
     "secondo fattore degli occupati residenti, moltiplicato per Delta; stessi indici"},
    {"Fij", nullptr, 140, &S::Fij, &S::FijRows, &S::FijCols, &S::oneLayerLabels,
     A::location, A::location, A::single, plainDecimals,
     "flussi osservati dalla località di origine (righe) a quella di destinazione (colonne)"},
    {"Oi", nullptr, 141, &S::Oi, &S::OiRows, &S::OiCols, &S::oneLayerLabels,
     A::location, A::single, A::single, plainDecimals,
     "flussi osservati in partenza da ogni località (totali di riga di Fij)"},
    {"Dj", nullptr, 142, &S::Dj, &S::DjRows, &S::DjCols, &S::oneLayerLabels,
     A::location, A::single, A::single, plainDecimals,
     "flussi osservati in arrivo a ogni località (totali di colonna di Fij)"},
    {"Pij (r)", "PijR", 145, &S::PijR, &S::PRows, &S::ERows, &S::PCols,
     A::zone, A::location, A::category, plainDecimals,
     "occupati per zona di residenza, località di lavoro e categoria"},
    {"Pij", nullptr, 146, &S::Pij, &S::ERows, &S::ERows, &S::WCols,
     A::location, A::location, A::extendedSector, plainDecimals,
     "probabilità che la domanda nata in una località vada in un'altra, per settore esteso"},
    // The working matrices of a run carry the names of E and P, whose shapes
    // they share.
    {"Esim", nullptr, 0, &S::Esim, &S::ERows, &S::ECols, &S::oneLayerLabels,
     A::location, A::sector, A::single, plainDecimals,
     "addetti simulati per località e settore (matrice di lavoro)"},
    {"Psim", nullptr, 0, &S::Psim, &S::PRows, &S::PCols, &S::oneLayerLabels,
     A::zone, A::category, A::single, plainDecimals,
     "residenti simulati per zona e categoria (matrice di lavoro)"},
}};
// clang-format on

} // namespace

// The switch has no default, so a compiler can warn when a new axis is not handled.
std::int32_t axisLength(MatrixAxis axis, const SectorLayout& l) {
    switch (axis) {
    case MatrixAxis::location:
        return l.nLoc;
    case MatrixAxis::sector:
        return l.nSect;
    case MatrixAxis::extendedSector:
        return l.nSectExt;
    case MatrixAxis::zone:
        return l.nZones;
    case MatrixAxis::category:
        return l.nOccExt;
    case MatrixAxis::occupation:
        return l.nOccup;
    case MatrixAxis::single:
        break;
    }
    // A single axis has one index, so T, with axes zone, single and single, measures nZones x 1 x
    // 1.
    return 1;
}

// The span views a constant with static lifetime, so it and pointers to its rows stay valid for
// the whole run.
std::span<const MatrixEntry> matrixCatalogue() {
    return entries;
}

// Matches the exact, case-sensitive title or alias, and the first row in table order wins. The
// null test must come before the alias comparison, because a string_view cannot be compared with a
// null pointer.
const MatrixEntry* findMatrixEntry(std::string_view name) {
    for (const MatrixEntry& e : entries)
        if (name == e.title || (e.alias != nullptr && name == e.alias))
            return &e;
    return nullptr;
}

// Id 0 marks a row without a button. Without the first test, a call with 0 would return Esim, the
// first such row.
const MatrixEntry* matrixEntryForButton(int buttonId) {
    for (const MatrixEntry& e : entries)
        if (e.buttonId != 0 && e.buttonId == buttonId)
            return &e;
    return nullptr;
}

// The result points into s, so s must outlive it. Rows may share a dimension: for Pij both the row
// and the column pointer lead to ERows, which E uses too.
NamedMatrix namedMatrix(ModelState& s, const MatrixEntry& e) {
    return NamedMatrix{&(s.*e.values), &(s.*e.rows), &(s.*e.cols),
                       &(s.*e.layers), e.title,      e.textDecimals == fineDecimals};
}

// Built once, on the first call, and then shared, so the reference stays valid. Esim and Psim are
// left out because their button id is 0.
const std::vector<std::string>& editorTitles() {
    static const std::vector<std::string> titles = [] {
        std::vector<std::string> all;
        for (const MatrixEntry& e : entries)
            if (e.buttonId != 0)
                all.emplace_back(e.title);
        return all;
    }();
    return titles;
}

// Starts with the editor titles, then adds in table order what they lack: PijR, Esim and Psim.
// That gives 18 names for 17 rows, as "Pij (r)" appears under both its title and its alias.
const std::vector<std::string>& matrixNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = editorTitles();
        for (const MatrixEntry& e : entries) {
            if (e.alias != nullptr)
                all.emplace_back(e.alias);
            if (e.buttonId == 0)
                all.emplace_back(e.title);
        }
        return all;
    }();
    return names;
}

// Uses the same lookup as findMatrix, so a name accepted here is one that findMatrix resolves.
bool isMatrixName(std::string_view name) {
    return findMatrixEntry(name) != nullptr;
}

// An unknown name gives an empty optional rather than an error; unknownMatrixMessage supplies the
// text for that case.
std::optional<NamedMatrix> findMatrix(ModelState& state, std::string_view name) {
    const MatrixEntry* entry = findMatrixEntry(name);
    if (entry == nullptr)
        return std::nullopt;
    return namedMatrix(state, *entry);
}

std::string unknownMatrixMessage(std::string_view name) {
    std::string known;
    // The list is empty only before the first name, so only that one goes without a comma: "E",
    // "Gamma", "C" and so on.
    for (const std::string& n : matrixNames())
        known += (known.empty() ? "\"" : ", \"") + n + "\"";
    return "matrice sconosciuta \"" + std::string(name) + "\"; le matrici sono " + known + ".";
}

// Layers count from 0, so a matrix of 3 layers reads "3 strati (da 0 a 2)" and one of a single
// layer "1 strato (da 0 a 0)". The count comes from the matrix itself, not from the state's layer
// dimension, so m.values must not be null.
std::string missingLayerMessage(const NamedMatrix& m, int layer) {
    const std::int32_t layers = m.values->layers();
    return "la matrice " + m.title + " ha " + std::to_string(layers) +
           (layers == 1 ? " strato" : " strati") + " (da 0 a " + std::to_string(layers - 1) +
           "): lo strato " + std::to_string(layer) + " non esiste.";
}

} // namespace ombrive
