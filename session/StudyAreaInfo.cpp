/*
 * Describes a study area's sizes and axis names in two renderings, one for reading and one as
 * JSON. Both draw on the same group counts, the state's sector layout and the matrices listed by
 * editorTitles(), so a matrix added to that list turns up in both. They part ways over names: the
 * text quotes them as stored, while the JSON first makes them valid UTF-8.
 */
#include "session/StudyAreaInfo.h"
#include "base/Quoting.h"

#include "base/Utf8Text.h"
#include "model/MatrixCatalogue.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <utility>

namespace ombrive {

namespace {

using Json = nlohmann::ordered_json;

// The eleven group counts in group order.
std::vector<std::pair<const char*, std::int32_t>> groupCounts(const SectorLayout& l) {
    // These strings are printed in the text and are also the keys under "counts" in the JSON, so
    // renaming one changes both outputs.
    return {{"nZones", l.nZones},     {"nInd", l.nInd},      {"nMot", l.nMot},
            {"nEnel", l.nEnel},       {"nPorto", l.nPorto},  {"nSimp", l.nSimp},
            {"nSimppop", l.nSimppop}, {"nSpop", l.nSpop},    {"nPA", l.nPA},
            {"nOccup", l.nOccup},     {"nNonOcc", l.nNonOcc}};
}

// The length comes from the matrix's size, not from the label array, so position n in the list is
// always index n of the axis.
std::vector<std::string> names(const LabelArray& labels, std::int32_t count) {
    std::vector<std::string> all;
    for (std::int32_t n = 0; n < count; ++n)
        all.push_back(labels.labelOrEmpty(static_cast<std::size_t>(n)));
    return all;
}

// The names as JSON text promises them: valid UTF-8, nothing lost.
std::vector<std::string> utf8Names(const LabelArray& labels, std::int32_t count) {
    std::vector<std::string> all = names(labels, count);
    for (std::string& name : all)
        name = utf8Label(name);
    return all;
}

// The separator goes before every value but the first: 0, 4, 9 with a space gives "0 4 9", and an
// empty range gives an empty string.
template <typename Values> std::string joined(const Values& values, const char* separator) {
    std::ostringstream text;
    bool first = true;
    for (const auto& v : values) {
        text << (first ? "" : separator) << v;
        first = false;
    }
    return text.str();
}

std::string quotedList(const std::vector<std::string>& values) {
    std::vector<std::string> quoted;
    for (const auto& v : values)
        quoted.push_back(inQuotes(v));
    return joined(quoted, ", ");
}

} // namespace

// Each title from editorTitles() must be known to findMatrix, whose result is dereferenced without
// a test; the same holds for the JSON.
std::string studyAreaText(ModelState& state) {
    const SectorLayout& l = state.layout;
    std::ostringstream out;
    out << "Gruppi:";
    for (const auto& [name, count] : groupCounts(l))
        out << ' ' << name << '=' << count;
    out << "\nDimensioni: nLoc=" << l.nLoc << " nSect=" << l.nSect << " nSectExt=" << l.nSectExt
        << " nOccExt=" << l.nOccExt << '\n';
    out << "locStart: " << joined(l.locStart, " ") << '\n';
    out << "sectStart: " << joined(l.sectStart, " ") << '\n';
    out << "sectLast: " << l.sectLast << '\n';
    for (const std::string& title : editorTitles()) {
        const NamedMatrix m = *findMatrix(state, title);
        out << '\n'
            << title << " (" << m.values->rows() << " x " << m.values->cols() << " x "
            << m.values->layers() << ")\n";
        out << "  righe: " << quotedList(names(*m.rows, m.values->rows())) << '\n';
        out << "  colonne: " << quotedList(names(*m.cols, m.values->cols())) << '\n';
        // A single layer is left out here to keep the text short, whereas the JSON lists "layers"
        // for every matrix so that its shape does not vary.
        if (m.values->layers() > 1)
            out << "  strati: " << quotedList(names(*m.layers, m.values->layers())) << '\n';
    }
    return out.str();
}

std::string studyAreaJson(ModelState& state) {
    const SectorLayout& l = state.layout;
    Json info;
    // Started as an object because a default Json value is null and would be written as such if
    // nothing were added.
    Json counts = Json::object();
    for (const auto& [name, count] : groupCounts(l))
        counts[name] = count;
    info["counts"] = counts;
    info["nLoc"] = l.nLoc;
    info["nSect"] = l.nSect;
    info["nSectExt"] = l.nSectExt;
    info["nOccExt"] = l.nOccExt;
    info["locStart"] = l.locStart;
    info["sectStart"] = l.sectStart;
    info["sectLast"] = l.sectLast;
    Json labels = Json::object();
    for (const std::string& title : editorTitles()) {
        const NamedMatrix m = *findMatrix(state, title);
        labels[title] = {{"rows", utf8Names(*m.rows, m.values->rows())},
                         {"columns", utf8Names(*m.cols, m.values->cols())},
                         {"layers", utf8Names(*m.layers, m.values->layers())}};
    }
    info["labels"] = labels;
    // The ordered JSON type writes keys in the order they were set above. dump throws on a string
    // that is not valid UTF-8, which is why the labels go through utf8Names.
    return info.dump(2) + "\n";
}

} // namespace ombrive
