/*
 * Works out employment per target sector from the amounts in E and P and the coefficients in Gamma
 * and C, and writes it to Esim. Each step adds work to an EmploymentPlan: zone sectors as whole
 * columns that share a list of source items, unit sectors as single targets. Nothing is computed
 * until run hands both lists to computeZoneColumns. The items are gathered while planning, before
 * any result is written, so several steps can share one run.
 */
#include "model/ModelOperations.h"
#include "model/ModelSteps.h"
#include "model/PlainElements.h"
#include "model/ZoneColumns.h"

#include <vector>

namespace ombrive {

namespace {

using Group = SectorLayout::Group;

// The source items of a step in their order: amount X at origin q with
// coefficient row r.
struct SourceItem {
    std::int32_t origin, row;
    float amount;
};

// The order of the items is the order of the terms in a sum. As sums are rounded to 32 bits after
// every addition, reordering these blocks or their loops can change the last digits of a result.
std::vector<SourceItem> sourceItems(const ModelState& s, const plain::Sources& src) {
    const SectorLayout& L = s.layout;
    std::vector<SourceItem> items;
    // Zero amounts stay: with an infinite coefficient their term is NaN.
    auto add = [&](std::int32_t q, std::int32_t r, float X) { items.push_back({q, r, X}); };
    // Sectors 0 up to the start of enel are ind and mot together, which relies on ind starting at
    // 0.
    if (src.zoneActivities)
        for (std::int32_t i = 0; i < L.nZones; ++i)
            for (std::int32_t k = 0; k < L.sectStart[Group::enel]; ++k)
                add(i, k, s.E.element(i, k, 0));
    if (src.otherZoneActivities) {
        // The bound is inclusive. With simpOnly and spop starting at 12, the last sector is 11, so
        // simp and simppop are taken and spop and the later ones left out.
        const std::int32_t last = src.simpOnly ? L.sectStart[Group::spop] - 1 : L.sectLast;
        for (std::int32_t i = 0; i < L.nZones; ++i)
            for (std::int32_t k = L.sectStart[Group::simp]; k <= last; ++k)
                add(i, k, s.E.element(i, k, 0));
    }
    // A unit has one location and one sector, both counted by the same offset: if the locations
    // start at 100 and the sectors at 8, unit 2 is element (102, 10).
    if (src.units) {
        for (std::int32_t u = 0; u < L.nEnel; ++u)
            add(L.locStart[1] + u, L.sectStart[Group::enel] + u,
                s.E.element(L.locStart[1] + u, L.sectStart[Group::enel] + u, 0));
        for (std::int32_t p = 0; p < L.nPorto; ++p)
            add(L.locStart[2] + p, L.sectStart[Group::porto] + p,
                s.E.element(L.locStart[2] + p, L.sectStart[Group::porto] + p, 0));
    }
    // P numbers its resident categories from 0, while the coefficient rows use extended indices,
    // hence the shift by the start of occup. Here the category is the outer loop and the zone the
    // inner one.
    if (src.residents)
        for (std::int32_t o = 0; o < L.nOccExt; ++o)
            for (std::int32_t i = 0; i < L.nZones; ++i)
                add(i, L.sectStart[Group::occup] + o, s.P.element(i, o, 0));
    return items;
}

// The zone targets of sector t, with the terms of the given sources.
ZoneColumn employmentColumn(ModelState& s, const std::vector<SourceItem>& items,
                            const plain::Sources& src, std::int32_t t) {
    ZoneColumn c;
    c.layer = t;
    c.out = &s.Esim;
    c.outCol = t;
    c.exogenous = &s.D;
    // src is captured by copy, so the function does not depend on the caller's object; the state
    // is held by reference and must outlive the column.
    c.plain = [&s, src, t](std::int32_t d) { return plain::employment(s, d, t, src); };
    const std::size_t ext = static_cast<std::size_t>(s.Gamma.cols());
    const float* gamma = s.Gamma.layerData(0);
    const float* coeff = s.C.layerData(0);
    c.origins.reserve(items.size());
    c.fast.reserve(items.size());
    c.exact.reserve(items.size());
    for (const SourceItem& item : items) {
        // Row-major position in Gamma, used for C as well, so both need the same number of
        // columns. With 20 columns, row 3 and sector 5 give 65.
        const std::size_t at =
            static_cast<std::size_t>(item.row) * ext + static_cast<std::size_t>(t);
        c.addTerm(item.origin, exact::coefficient(item.amount, gamma[at], coeff[at]));
    }
    return c;
}

// The steps as lists of work: the zone sectors of each group with its
// sources, and the unit targets.
class EmploymentPlan {
  public:
    EmploymentPlan(ModelState& state, const PijRanges* knownRanges)
        : s(state), known(knownRanges) {}

    // Adds count neighbouring sectors from the start of g, all sharing one source set. An empty
    // group or a layout without zones adds nothing and skips gathering the sources.
    void addZoneGroup(Group g, std::int32_t count, const plain::Sources& src) {
        if (count <= 0 || s.layout.nZones == 0)
            return;
        sourceSets.push_back({src, sourceItems(s, src)});
        for (std::int32_t k = 0; k < count; ++k)
            columns.push_back({sourceSets.size() - 1, s.layout.sectStart[g] + k});
    }

    void addUnits(std::int32_t locFirst, std::int32_t sectFirst, std::int32_t count) {
        for (std::int32_t u = 0; u < count; ++u) {
            const std::int32_t d = locFirst + u, t = sectFirst + u;
            // Capturing a pointer to the state instead of this keeps the stored function
            // independent of the plan object.
            ModelState* state = &s;
            singles.push_back([state, d, t] {
                state->Esim.element(d, t, 0) = plain::employment(*state, d, t, plain::Sources{});
            });
        }
    }

    void run() {
        computeZoneColumns(
            s, columns.size(),
            [this](std::size_t n) {
                const SourceSet& set = sourceSets[columns[n].set];
                return employmentColumn(s, set.items, set.sources, columns[n].sector);
            },
            singles, nullptr, known);
    }

  private:
    struct SourceSet {
        plain::Sources sources;
        std::vector<SourceItem> items;
    };
    // The set is kept as an index because sourceSets may move its elements as it grows, which
    // would leave a pointer dangling.
    struct Column {
        std::size_t set;
        std::int32_t sector;
    };
    ModelState& s;
    const PijRanges* known;
    std::vector<SourceSet> sourceSets;
    std::vector<Column> columns;
    std::vector<SingleTarget> singles;
};

plain::Sources simpSources() {
    plain::Sources src;
    src.simpOnly = true;
    src.residents = false;
    return src;
}

// The flags are set by position, so a change in the member order of plain::Sources would silently
// switch on a different source.
plain::Sources spopSources() {
    return plain::Sources{false, false, false, false, true};
}

// The count is the start of enel, not the size of ind, so the columns run on through mot.
void planIndMot(EmploymentPlan& p, const SectorLayout& L) {
    p.addZoneGroup(Group::ind, L.sectStart[Group::enel], plain::Sources{});
}
void planEnel(EmploymentPlan& p, const SectorLayout& L) {
    p.addUnits(L.locStart[1], L.sectStart[Group::enel], L.nEnel);
}
void planPorto(EmploymentPlan& p, const SectorLayout& L) {
    p.addUnits(L.locStart[2], L.sectStart[Group::porto], L.nPorto);
}
void planSimp(EmploymentPlan& p, const SectorLayout& L) {
    p.addZoneGroup(Group::simp, L.nSimp, simpSources());
}
void planSimppop(EmploymentPlan& p, const SectorLayout& L) {
    p.addZoneGroup(Group::simppop, L.nSimppop, plain::Sources{});
}
void planSpop(EmploymentPlan& p, const SectorLayout& L) {
    p.addZoneGroup(Group::spop, L.nSpop, spopSources());
}
void planPA(EmploymentPlan& p, const SectorLayout& L) {
    p.addZoneGroup(Group::PA, L.nPA, plain::Sources{});
}

// The fold calls the planners from left to right, and all of them finish before run starts.
template <typename... Steps> void runSteps(ModelState& s, const PijRanges* known, Steps... steps) {
    EmploymentPlan plan(s, known);
    (steps(plan, s.layout), ...);
    plan.run();
}

} // namespace

void locateIndMot(ModelState& s) {
    runSteps(s, nullptr, planIndMot);
}
void locateEnel(ModelState& s) {
    runSteps(s, nullptr, planEnel);
}
void locatePorto(ModelState& s) {
    runSteps(s, nullptr, planPorto);
}
void locateSimp(ModelState& s) {
    runSteps(s, nullptr, planSimp);
}
void locateSimppop(ModelState& s) {
    runSteps(s, nullptr, planSimppop);
}
void locateSpop(ModelState& s) {
    runSteps(s, nullptr, planSpop);
}
void locatePA(ModelState& s) {
    runSteps(s, nullptr, planPA);
}

// Joins all the steps in one run, and passes on known, which the single steps leave null.
void modelsteps::locateEmployment(ModelState& s, const PijRanges* known) {
    runSteps(s, known, planIndMot, planEnel, planPorto, planSimp, planSimppop, planSpop, planPA);
}

} // namespace ombrive
