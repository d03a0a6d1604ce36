#include "ModelState.h"

#include "LabelFile.h"
#include "NumberText.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace {

std::unique_ptr<LabelArray> fixedGroup(const char* name) {
    auto list = std::make_unique<LabelArray>(2);
    (*list)[0] = name;
    (*list)[1] = labelListEnd;
    return list;
}

void readGroup(const std::filesystem::path& dir, const char* fileName, std::int32_t& count,
               std::unique_ptr<LabelArray>& list) {
    if (readLabelFile(dir / fileName, count, list) == LabelFileStatus::tooLarge)
        throw StudyAreaError(std::string("Il file di etichette ") + fileName +
                             " dichiara troppi nomi (al massimo " +
                             std::to_string(maxLabelCount) + ").");
}

double physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? static_cast<double>(pages) * static_cast<double>(pageSize)
                                     : 0.0;
}

// What a limit set on this process (ulimit -v or -d) leaves for new
// allocations; 0 when there is no limit or it cannot be known.
double processLimitBytes() {
    long totalPages = 0, residentPages = 0, sharedPages = 0, textPages = 0, libPages = 0,
         dataPages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld %ld %ld %ld %ld", &totalPages, &residentPages,
                        &sharedPages, &textPages, &libPages, &dataPages) != 6)
            totalPages = dataPages = 0;
        std::fclose(statm);
    }
    const double pageSize = static_cast<double>(sysconf(_SC_PAGE_SIZE));
    double left = 0.0;
    auto consider = [&](int resource, long usedPages) {
        rlimit r{};
        if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY)
            return;
        const double room = static_cast<double>(r.rlim_cur) - static_cast<double>(usedPages) * pageSize;
        const double bounded = room > 0 ? room : 1.0;
        left = left > 0 ? std::min(left, bounded) : bounded;
    };
    consider(RLIMIT_AS, totalPages);
    consider(RLIMIT_DATA, dataPages);
    return left;
}

std::string megabytes(double bytes) { return formatFixed(bytes / 1048576.0, 0) + " MB"; }

void checkFitsInMemory(const SectorLayout& layout) {
    const double needed = matrixBytes(layout);
    const double physical = physicalMemoryBytes();
    const double limit = processLimitBytes();
    const std::string tooLarge =
        "Area di studio troppo grande: le matrici richiedono " + megabytes(needed) + ", ";
    if (physical > 0 && needed > physical)
        throw StudyAreaError(tooLarge + "la memoria di questo computer e' di " +
                             megabytes(physical) + ".");
    if (limit > 0 && needed > limit)
        throw StudyAreaError(tooLarge + "il limite di memoria di questo programma ne lascia " +
                             megabytes(limit) + ".");
}

std::size_t size(std::int32_t n) { return static_cast<std::size_t>(n); }

void fill(LabelArray& target, std::initializer_list<const LabelArray*> groups) {
    std::size_t index = 0;
    for (const LabelArray* group : groups)
        appendLabels(target, group, index);
}

} // namespace

double matrixBytes(const SectorLayout& l) {
    auto m = [](double r, double c, double k) { return r * c * k; };
    const double floats = m(l.nLoc, l.nSect, 1) * 3 + m(l.nSectExt, l.nSectExt, 1) * 2 +
                          m(l.nZones, l.nOccExt, 1) * 2 + m(l.nZones, l.nLoc, l.nOccExt) +
                          m(l.nZones, 1, 1) + m(l.nLoc, l.nSectExt, 1) + m(l.nLoc, l.nLoc, 1) * 2 +
                          m(l.nLoc, 1, 1) * 2 + m(l.nSect, l.nOccup, 1) * 2 +
                          m(l.nLoc, l.nLoc, l.nSectExt);
    return floats * sizeof(float);
}

StudyArea readStudyArea(const std::filesystem::path& dir) {
    StudyArea area;
    SectorLayout& l = area.layout;
    LabelLists& g = area.lists;
    readGroup(dir, "zone.dat", l.nZones, g.zones);
    readGroup(dir, "ind.dat", l.nInd, g.ind);
    readGroup(dir, "mot.dat", l.nMot, g.mot);
    readGroup(dir, "enel.dat", l.nEnel, g.enel);
    readGroup(dir, "porto.dat", l.nPorto, g.porto);
    readGroup(dir, "simp.dat", l.nSimp, g.simp);
    readGroup(dir, "simppop.dat", l.nSimppop, g.simppop);
    readGroup(dir, "spop.dat", l.nSpop, g.spop);
    l.nPA = 1;
    g.PA = fixedGroup("Pubblica Amministrazione");
    readGroup(dir, "occup.dat", l.nOccup, g.occup);
    l.nNonOcc = 1;
    g.nonocc = fixedGroup("Non occupati");
    l.computeDerived();
    checkFitsInMemory(l);
    return area;
}

ModelState::ModelState(const std::filesystem::path& dir) : ModelState(readStudyArea(dir)) {}

ModelState::ModelState(StudyArea area)
    : layout(area.layout), lists(std::move(area.lists)),
      E(layout.nLoc, layout.nSect, 1), Esim(layout.nLoc, layout.nSect, 1),
      Gamma(layout.nSectExt, layout.nSectExt, 1), C(layout.nSectExt, layout.nSectExt, 1),
      P(layout.nZones, layout.nOccExt, 1), PijR(layout.nZones, layout.nLoc, layout.nOccExt),
      Psim(layout.nZones, layout.nOccExt, 1), D(layout.nLoc, layout.nSect, 1),
      T(layout.nZones, 1, 1), W(layout.nLoc, layout.nSectExt, 1), Cij(layout.nLoc, layout.nLoc, 1),
      Oi(layout.nLoc, 1, 1), Dj(layout.nLoc, 1, 1), Fij(layout.nLoc, layout.nLoc, 1),
      Delta(layout.nSect, layout.nOccup, 1), Tfr(layout.nSect, layout.nOccup, 1),
      Pij(layout.nLoc, layout.nLoc, layout.nSectExt), ERows(size(layout.nLoc)),
      ECols(size(layout.nSect)), GammaRows(size(layout.nSectExt)),
      GammaCols(size(layout.nSectExt)), CRows(size(layout.nSectExt)),
      CCols(size(layout.nSectExt)), PRows(size(layout.nZones)), PCols(size(layout.nOccExt)),
      DRows(size(layout.nLoc)), DCols(size(layout.nSect)), TRows(size(layout.nZones)),
      TCols(1), WRows(size(layout.nLoc)), WCols(size(layout.nSectExt)),
      CijRows(size(layout.nLoc)), CijCols(size(layout.nLoc)), OiRows(size(layout.nLoc)),
      OiCols(1), DjRows(size(layout.nLoc)), DjCols(1), FijRows(size(layout.nLoc)),
      FijCols(size(layout.nLoc)), DeltaRows(size(layout.nSect)), DeltaCols(size(layout.nOccup)),
      TfrRows(size(layout.nSect)), TfrCols(size(layout.nOccup)), oneLayerLabels(1) {
    fillLabels();
    stateFileName.clear();
    for (std::int32_t i = 0; i < W.rows(); ++i)
        for (std::int32_t j = 0; j < W.cols(); ++j)
            W.element(i, j, 0) = 1.0f;
    beta = 1.0f;
}

void ModelState::fillLabels() {
    const LabelLists& g = lists;
    const std::initializer_list<const LabelArray*> location = {g.zones.get(), g.enel.get(),
                                                               g.porto.get()};
    const std::initializer_list<const LabelArray*> sector = {
        g.ind.get(),  g.mot.get(),     g.enel.get(), g.porto.get(),
        g.simp.get(), g.simppop.get(), g.spop.get(), g.PA.get()};
    const std::initializer_list<const LabelArray*> extended = {
        g.ind.get(),  g.mot.get(),     g.enel.get(), g.porto.get(), g.simp.get(),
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
