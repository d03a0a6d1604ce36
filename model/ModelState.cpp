/*
 * Sets up the whole model state from a study area, estimates its memory and duplicates it. The
 * fixed groups and derived sizes come first, because the constructor takes every matrix shape and
 * axis length from the finished layout. The constructor then joins the group label lists into row
 * and column names. A copy goes through the same constructor with cloned lists, and afterwards has
 * the source's matrix contents, beta and file name laid over the initial values.
 */
#include "model/ModelState.h"

#include "model/ProbabilitySnapshot.h"

#include <initializer_list>

namespace ombrive {

namespace {

// Two slots hold one name and the end marker, the same shape as a list read from a label file, so
// later steps need no special case.
std::unique_ptr<LabelArray> fixedGroup(const char* name) {
    auto list = std::make_unique<LabelArray>(2);
    (*list)[0] = name;
    (*list)[1] = labelListEnd;
    return list;
}

std::size_t size(std::int32_t n) {
    return static_cast<std::size_t>(n);
}

// The index lives outside the loop so that each group continues where the previous one ended.
void fill(LabelArray& target, std::initializer_list<const LabelArray*> groups) {
    std::size_t index = 0;
    for (const LabelArray* group : groups)
        appendLabels(target, group, index);
}

} // namespace

// The products are taken in double because 32-bit counts could overflow: 50,000 locations squared
// give 2.5e9, above the int32 limit of about 2.147e9.
double matrixBytes(const SectorLayout& l) {
    auto m = [](double r, double c, double k) { return r * c * k; };
    // In order: E, Esim and D; Gamma and C; P and Psim; one layer of PijR; T; W; Cij and Fij; Oi
    // and Dj; Delta and Tfr. A matrix added to the state needs its term here.
    const double floats = m(l.nLoc, l.nSect, 1) * 3 + m(l.nSectExt, l.nSectExt, 1) * 2 +
                          m(l.nZones, l.nOccExt, 1) * 2 + m(l.nZones, l.nLoc, 1) +
                          m(l.nZones, 1, 1) + m(l.nLoc, l.nSectExt, 1) + m(l.nLoc, l.nLoc, 1) * 2 +
                          m(l.nLoc, 1, 1) * 2 + m(l.nSect, l.nOccup, 1) * 2;
    // Neither Pij nor Pij (r) is held: a press keeps a copy of Cij, W and
    // its denominators, from which both are computed where they are read;
    // what is counted of Pij (r) is the one layer the editor fills.
    const double press = m(l.nLoc, l.nLoc, 1) + m(l.nLoc, l.nSectExt, 1) * 2;
    return (floats + press) * sizeof(float);
}

// Both counts must be set before computeDerived, which works from the group counts, and each must
// equal the single name in its list.
void completeStudyArea(StudyArea& area) {
    area.layout.nPA = 1;
    area.lists.PA = fixedGroup("Pubblica Amministrazione");
    area.layout.nNonOcc = 1;
    area.lists.nonocc = fixedGroup("Non occupati");
    area.layout.computeDerived();
}

// Members are initialised in declaration order, so layout has to stay declared ahead of the
// matrices and label arrays that read it.
ModelState::ModelState(StudyArea area)
    : layout(area.layout), lists(std::move(area.lists)), E(layout.nLoc, layout.nSect, 1),
      Esim(layout.nLoc, layout.nSect, 1), Gamma(layout.nSectExt, layout.nSectExt, 1),
      C(layout.nSectExt, layout.nSectExt, 1), P(layout.nZones, layout.nOccExt, 1),
      PijR(layout.nZones, layout.nLoc, layout.nOccExt), Psim(layout.nZones, layout.nOccExt, 1),
      D(layout.nLoc, layout.nSect, 1), T(layout.nZones, 1, 1), W(layout.nLoc, layout.nSectExt, 1),
      Cij(layout.nLoc, layout.nLoc, 1), Oi(layout.nLoc, 1, 1), Dj(layout.nLoc, 1, 1),
      Fij(layout.nLoc, layout.nLoc, 1), Delta(layout.nSect, layout.nOccup, 1),
      Tfr(layout.nSect, layout.nOccup, 1), Pij(layout.nLoc, layout.nLoc, layout.nSectExt),
      ERows(size(layout.nLoc)), ECols(size(layout.nSect)), GammaRows(size(layout.nSectExt)),
      GammaCols(size(layout.nSectExt)), CRows(size(layout.nSectExt)), CCols(size(layout.nSectExt)),
      PRows(size(layout.nZones)), PCols(size(layout.nOccExt)), DRows(size(layout.nLoc)),
      DCols(size(layout.nSect)), TRows(size(layout.nZones)), TCols(1), WRows(size(layout.nLoc)),
      WCols(size(layout.nSectExt)), CijRows(size(layout.nLoc)), CijCols(size(layout.nLoc)),
      OiRows(size(layout.nLoc)), OiCols(1), DjRows(size(layout.nLoc)), DjCols(1),
      FijRows(size(layout.nLoc)), FijCols(size(layout.nLoc)), DeltaRows(size(layout.nSect)),
      DeltaCols(size(layout.nOccup)), TfrRows(size(layout.nSect)), TfrCols(size(layout.nOccup)),
      oneLayerLabels(1) {
    fillLabels();
    stateFileName.clear();
    // W is the only matrix given values here; the others keep what their own construction leaves.
    for (std::int32_t i = 0; i < W.rows(); ++i)
        for (std::int32_t j = 0; j < W.cols(); ++j)
            W.element(i, j, 0) = 1.0f;
    beta = 1.0f;
}

// Group order fixes what each index means. With 3 zones, 1 enel and 2 porto entries, location 3 is
// the enel one and 4 to 5 are porto. The extended order begins with the sector order, so a sector
// has the same column in E and W.
void ModelState::fillLabels() {
    const LabelLists& g = lists;
    const std::initializer_list<const LabelArray*> location = {g.zones.get(), g.enel.get(),
                                                               g.porto.get()};
    const std::initializer_list<const LabelArray*> sector = {
        g.ind.get(),  g.mot.get(),     g.enel.get(), g.porto.get(),
        g.simp.get(), g.simppop.get(), g.spop.get(), g.PA.get()};
    const std::initializer_list<const LabelArray*> extended = {
        g.ind.get(),     g.mot.get(),  g.enel.get(), g.porto.get(), g.simp.get(),
        g.simppop.get(), g.spop.get(), g.PA.get(),   g.occup.get(), g.nonocc.get()};
    const std::initializer_list<const LabelArray*> zone = {g.zones.get()};
    const std::initializer_list<const LabelArray*> category = {g.occup.get(), g.nonocc.get()};
    const std::initializer_list<const LabelArray*> occupation = {g.occup.get()};

    fill(ERows, location);
    fill(ECols, sector);
    fill(GammaRows, extended);
    fill(GammaCols, extended);
    fill(CRows, extended);
    fill(CCols, extended);
    fill(PRows, zone);
    fill(PCols, category);
    fill(DRows, location);
    fill(DCols, sector);
    fill(TRows, zone);
    // TCols has one slot, which fits because this group holds one name.
    fill(TCols, {g.nonocc.get()});
    fill(WRows, location);
    fill(WCols, extended);
    fill(CijRows, location);
    fill(CijCols, location);
    fill(OiRows, location);
    OiCols[0] = "Oi";
    fill(DjRows, location);
    DjCols[0] = "Dj";
    fill(FijRows, location);
    fill(FijCols, location);
    fill(DeltaRows, sector);
    fill(DeltaCols, occupation);
    fill(TfrRows, sector);
    fill(TfrCols, occupation);
}

std::unique_ptr<ModelState> copyModelState(const ModelState& source) {
    auto clone = [](const std::unique_ptr<LabelArray>& list) {
        return list ? std::make_unique<LabelArray>(*list) : std::unique_ptr<LabelArray>();
    };
    const LabelLists& g = source.lists;
    // The clones must follow the declaration order of LabelLists: all have the same type, so a
    // swap would compile and mislabel axes. The layout already carries its derived sizes, so
    // completeStudyArea is not run again.
    StudyArea area{source.layout,
                   {clone(g.zones), clone(g.ind), clone(g.mot), clone(g.enel), clone(g.porto),
                    clone(g.simp), clone(g.simppop), clone(g.spop), clone(g.PA), clone(g.occup),
                    clone(g.nonocc)}};
    auto copy = std::make_unique<ModelState>(std::move(area));
    // A matrix left out of this list would keep its initial value in the copy.
    for (auto member :
         {&ModelState::E, &ModelState::Esim, &ModelState::Gamma, &ModelState::C, &ModelState::P,
          &ModelState::PijR, &ModelState::Psim, &ModelState::D, &ModelState::T, &ModelState::W,
          &ModelState::Cij, &ModelState::Oi, &ModelState::Dj, &ModelState::Fij, &ModelState::Delta,
          &ModelState::Tfr, &ModelState::Pij})
        (*copy).*member = source.*member;
    // The snapshot is const and shared between both states, not duplicated.
    copy->lastPress = source.lastPress;
    copy->beta = source.beta;
    copy->stateFileName = source.stateFileName;
    return copy;
}

} // namespace ombrive
