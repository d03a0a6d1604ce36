#include "MatrixCatalogue.h"

#include <algorithm>
#include <array>

namespace {

using S = ModelState;
using A = MatrixAxis;

constexpr int plainDecimals = 3;
constexpr int fineDecimals = 6;

// clang-format off
constexpr std::array<MatrixEntry, 17> entries = {{
    {"E", nullptr, 128, &S::E, &S::ERows, &S::ECols, &S::oneLayerLabels,
     A::location, A::sector, A::single, plainDecimals},
    {"Gamma", nullptr, 129, &S::Gamma, &S::GammaRows, &S::GammaCols, &S::oneLayerLabels,
     A::extendedSector, A::extendedSector, A::single, plainDecimals},
    {"C", nullptr, 131, &S::C, &S::CRows, &S::CCols, &S::oneLayerLabels,
     A::extendedSector, A::extendedSector, A::single, fineDecimals},
    {"P", nullptr, 133, &S::P, &S::PRows, &S::PCols, &S::oneLayerLabels,
     A::zone, A::category, A::single, plainDecimals},
    {"D", nullptr, 134, &S::D, &S::DRows, &S::DCols, &S::oneLayerLabels,
     A::location, A::sector, A::single, plainDecimals},
    {"T", nullptr, 135, &S::T, &S::TRows, &S::TCols, &S::oneLayerLabels,
     A::zone, A::single, A::single, plainDecimals},
    {"W", nullptr, 136, &S::W, &S::WRows, &S::WCols, &S::oneLayerLabels,
     A::location, A::extendedSector, A::single, plainDecimals},
    {"Cij", nullptr, 137, &S::Cij, &S::CijRows, &S::CijCols, &S::oneLayerLabels,
     A::location, A::location, A::single, plainDecimals},
    {"Delta", nullptr, 138, &S::Delta, &S::DeltaRows, &S::DeltaCols, &S::oneLayerLabels,
     A::sector, A::occupation, A::single, plainDecimals},
    {"Tfr", nullptr, 139, &S::Tfr, &S::TfrRows, &S::TfrCols, &S::oneLayerLabels,
     A::sector, A::occupation, A::single, plainDecimals},
    {"Fij", nullptr, 140, &S::Fij, &S::FijRows, &S::FijCols, &S::oneLayerLabels,
     A::location, A::location, A::single, plainDecimals},
    {"Oi", nullptr, 141, &S::Oi, &S::OiRows, &S::OiCols, &S::oneLayerLabels,
     A::location, A::single, A::single, plainDecimals},
    {"Dj", nullptr, 142, &S::Dj, &S::DjRows, &S::DjCols, &S::oneLayerLabels,
     A::location, A::single, A::single, plainDecimals},
    {"Pij (r)", "PijR", 145, &S::PijR, &S::PRows, &S::ERows, &S::PCols,
     A::zone, A::location, A::category, plainDecimals},
    {"Pij", nullptr, 146, &S::Pij, &S::ERows, &S::ERows, &S::WCols,
     A::location, A::location, A::extendedSector, plainDecimals},
    // The working matrices of a run carry the names of E and P, whose shapes
    // they share.
    {"Esim", nullptr, 0, &S::Esim, &S::ERows, &S::ECols, &S::oneLayerLabels,
     A::location, A::sector, A::single, plainDecimals},
    {"Psim", nullptr, 0, &S::Psim, &S::PRows, &S::PCols, &S::oneLayerLabels,
     A::zone, A::category, A::single, plainDecimals},
}};
// clang-format on

} // namespace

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
    return 1;
}

std::span<const MatrixEntry> matrixCatalogue() {
    return entries;
}

const MatrixEntry* findMatrixEntry(std::string_view name) {
    for (const MatrixEntry& e : entries)
        if (name == e.title || (e.alias != nullptr && name == e.alias))
            return &e;
    return nullptr;
}

const MatrixEntry* matrixEntryForButton(int buttonId) {
    for (const MatrixEntry& e : entries)
        if (e.buttonId != 0 && e.buttonId == buttonId)
            return &e;
    return nullptr;
}

NamedMatrix namedMatrix(ModelState& s, const MatrixEntry& e) {
    return NamedMatrix{&(s.*e.values), &(s.*e.rows), &(s.*e.cols),
                       &(s.*e.layers), e.title,      e.textDecimals == fineDecimals};
}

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

bool isMatrixName(std::string_view name) {
    return findMatrixEntry(name) != nullptr;
}

std::optional<NamedMatrix> findMatrix(ModelState& state, std::string_view name) {
    const MatrixEntry* entry = findMatrixEntry(name);
    if (entry == nullptr)
        return std::nullopt;
    return namedMatrix(state, *entry);
}
