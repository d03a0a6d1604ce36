// Any bytes as the nine label files of a study-area folder. Reading either
// succeeds or fails with a message, never otherwise; when the matrices fit in
// this harness's budget the model is built, and every axis has exactly one
// name per index, in group order, none of them the "$" marker.
//
// Input: the files' contents in the order below, separated by the bytes
// "\x01\x02\n". A part that is the single byte "\x03", or a part beyond the
// end of the input, stands for a missing file.
#include "fuzz/FuzzSupport.h"
#include "fuzz/LabelFileModel.h"
#include "io/LabelFile.h"
#include "io/StudyAreaFiles.h"
#include "model/ModelState.h"

#include <array>
#include <initializer_list>
#include <new>
#include <vector>

namespace ombrive {

namespace {

using Groups = std::initializer_list<const LabelArray*>;

constexpr std::string_view separator = "\x01\x02\n";
constexpr std::string_view missingMark = "\x03";

// Memory the matrices may take here; larger areas are only read, not built.
constexpr double matrixBudget = 8.0 * 1024 * 1024;

std::vector<std::string_view> splitParts(std::string_view input) {
    std::vector<std::string_view> parts;
    while (parts.size() < labelFileGroups.size()) {
        const std::size_t cut = input.find(separator);
        parts.push_back(input.substr(0, cut));
        if (cut == std::string_view::npos)
            break;
        input.remove_prefix(cut + separator.size());
    }
    return parts;
}

// Writes the files; false when one of them declares a count that would
// only make the reading slow (see fuzzedCountLimit).
bool writeFolder(const std::filesystem::path& dir, std::string_view input) {
    const std::vector<std::string_view> parts = splitParts(input);
    for (std::string_view part : parts) {
        const long long declared = declaredCount(part);
        if (declared > fuzzedCountLimit && declared <= maxLabelCount)
            return false;
    }
    for (std::size_t n = 0; n < labelFileGroups.size(); ++n) {
        const auto file = dir / labelFileGroups[n].fileName;
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        if (n < parts.size() && parts[n] != missingMark)
            writeFile(file, parts[n]);
    }
    return true;
}

std::vector<std::string> namesBeforeMarker(Groups groups) {
    std::vector<std::string> names;
    for (const LabelArray* g : groups) {
        if (!g)
            continue;
        for (std::size_t n = 0; n < g->size() && (*g)[n] != labelListEnd; ++n)
            names.push_back((*g)[n]);
    }
    return names;
}

// The axis holds the groups' names in order, then empty names.
void checkAxis(const LabelArray& axis, std::int32_t length, Groups groups) {
    FUZZ_REQUIRE(axis.size() == static_cast<std::size_t>(length));
    const std::vector<std::string> names = namesBeforeMarker(groups);
    FUZZ_REQUIRE(names.size() <= axis.size());
    for (std::size_t n = 0; n < axis.size(); ++n)
        FUZZ_REQUIRE(axis[n] == (n < names.size() ? names[n] : std::string()));
}

void checkList(const std::unique_ptr<LabelArray>& list, std::int32_t count) {
    FUZZ_REQUIRE(count >= 0 && count <= maxLabelCount);
    if (!list) {
        FUZZ_REQUIRE(count == 0);
        return;
    }
    FUZZ_REQUIRE(list->size() == static_cast<std::size_t>(count) + 1);
    FUZZ_REQUIRE((*list)[list->size() - 1] == labelListEnd);
}

void checkLayout(const StudyArea& a) {
    const SectorLayout& l = a.layout;
    const LabelLists& g = a.lists;
    checkList(g.zones, l.nZones);
    checkList(g.ind, l.nInd);
    checkList(g.mot, l.nMot);
    checkList(g.enel, l.nEnel);
    checkList(g.porto, l.nPorto);
    checkList(g.simp, l.nSimp);
    checkList(g.simppop, l.nSimppop);
    checkList(g.spop, l.nSpop);
    checkList(g.occup, l.nOccup);
    FUZZ_REQUIRE(l.nPA == 1 && l.nNonOcc == 1);
    FUZZ_REQUIRE(l.locStart[1] == l.nZones && l.locStart[2] == l.nZones + l.nEnel);
    FUZZ_REQUIRE(l.nLoc == l.locStart[2] + l.nPorto);
    for (std::size_t n = 1; n < l.sectStart.size(); ++n)
        FUZZ_REQUIRE(l.sectStart[n] >= l.sectStart[n - 1]);
    FUZZ_REQUIRE(l.sectStart[SectorLayout::occup] == l.nSect && l.sectLast == l.nSect - 1);
    FUZZ_REQUIRE(l.nSectExt == l.sectStart[SectorLayout::nonocc] + 1);
}

void checkModel(const ModelState& s) {
    const SectorLayout& l = s.layout;
    const LabelLists& g = s.lists;
    const Groups location = {g.zones.get(), g.enel.get(), g.porto.get()};
    const Groups sector = {g.ind.get(),  g.mot.get(),     g.enel.get(), g.porto.get(),
                           g.simp.get(), g.simppop.get(), g.spop.get(), g.PA.get()};
    const Groups extended = {g.ind.get(),   g.mot.get(),     g.enel.get(), g.porto.get(),
                             g.simp.get(),  g.simppop.get(), g.spop.get(), g.PA.get(),
                             g.occup.get(), g.nonocc.get()};
    checkAxis(s.ERows, l.nLoc, location);
    checkAxis(s.ECols, l.nSect, sector);
    checkAxis(s.GammaRows, l.nSectExt, extended);
    checkAxis(s.CCols, l.nSectExt, extended);
    checkAxis(s.WCols, l.nSectExt, extended);
    checkAxis(s.PRows, l.nZones, {g.zones.get()});
    checkAxis(s.PCols, l.nOccExt, {g.occup.get(), g.nonocc.get()});
    checkAxis(s.DeltaCols, l.nOccup, {g.occup.get()});
    checkAxis(s.CijCols, l.nLoc, location);
    FUZZ_REQUIRE(s.E.rows() == l.nLoc && s.E.cols() == l.nSect);
    FUZZ_REQUIRE(s.Pij.rows() == l.nLoc && s.Pij.layers() == l.nSectExt);
    FUZZ_REQUIRE(s.PijR.rows() == l.nZones && s.PijR.layers() == l.nOccExt);
    for (std::size_t n = 0; n < s.W.layerSize(); ++n)
        FUZZ_REQUIRE(s.W.layerData(0)[n] == 1.0f);
    FUZZ_REQUIRE(s.beta == 1.0f);
}

} // namespace

} // namespace ombrive

using namespace ombrive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchDir scratch;
    if (!writeFolder(scratch.path(), inputText(data, size)))
        return 0;

    StudyArea area;
    try {
        area = readStudyArea(scratch.path());
    } catch (const StudyAreaError& e) {
        FUZZ_REQUIRE(e.what()[0] != '\0');
        return 0;
    }
    checkLayout(area);
    if (matrixBytes(area.layout) > matrixBudget)
        return 0;
    const ModelState state(std::move(area));
    checkModel(state);
    return 0;
}
