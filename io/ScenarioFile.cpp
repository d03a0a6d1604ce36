/*
 * Turns JSON text into a ScenarioSet by descending from the root object to scenarios, then edits,
 * then row, column and layer picks. The readers share no changing state: a result is returned by
 * value, and a problem is thrown as a Fault that gains its location on the way up.
 * parseScenarioSet turns that Fault into a badScenario failure, and readScenarioFile puts the
 * file's path before it. Reading stops at the first fault, so a caller gets a whole set or an
 * error.
 */
#include "io/ScenarioFile.h"

#include "io/TextFileAccess.h"

#include <nlohmann/json.hpp>

#include <set>

namespace ombrive {

namespace {

using nlohmann::json;

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

// A fault found while reading one part of the file; the caller adds where.
struct Fault {
    std::string message;
};

// Returns a pointer into object, valid while that object lives and is unchanged. A key holding
// JSON null still gives a non-null pointer, so it goes on to the caller's type check instead of
// counting as absent.
const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// An empty list is accepted and gives no words. The argument what is put into the message as it
// stands, so callers pass it with its quotes.
std::vector<std::string> readWords(const json& value, const char* what) {
    if (!value.is_array())
        throw Fault{std::string(what) + " deve essere una lista di parole."};
    std::vector<std::string> words;
    for (const json& word : value) {
        if (!word.is_string())
            throw Fault{std::string(what) + ": ogni parola deve essere un testo."};
        words.push_back(word.get<std::string>());
    }
    return words;
}

void addPickItem(AxisPick& pick, const json& item, const char* key) {
    if (item.is_string()) {
        pick.items.emplace_back(item.get<std::string>());
    } else if (item.is_number_integer()) {
        pick.items.emplace_back(item.get<std::int64_t>());
    } else if (item.is_number_unsigned()) {
        pick.items.emplace_back(std::int64_t{-1}); // beyond any axis: refused as out of range
    } else {
        // Fractions, booleans, null and nested lists end here. So does 2.0, which the JSON library
        // holds as a floating-point number.
        throw Fault{std::string("\"") + key +
                    "\" vuole un'etichetta, un indice da 0 o una lista di essi."};
    }
}

// A lone item and a list of one give the same pick: 3 and [3] both store index 3. Order and
// duplicates are kept, and an absent key returns the pick as default-built.
AxisPick readPick(const json& edit, const char* key) {
    AxisPick pick;
    const json* value = member(edit, key);
    if (!value)
        return pick;
    pick.every = false;
    if (value->is_array()) {
        // With every already cleared, an empty list would leave a pick that names nothing.
        if (value->empty())
            throw Fault{std::string("\"") + key + "\" è una lista vuota."};
        for (const json& item : *value)
            addPickItem(pick, item, key);
    } else {
        addPickItem(pick, *value, key);
    }
    return pick;
}

// The match is exact and case-sensitive, and there is no default: "Set" is refused like an unknown
// word.
EditOperation readOperation(const json& edit) {
    const json* op = member(edit, "op");
    if (!op || !op->is_string())
        throw Fault{"manca \"op\" (set, add o scale)."};
    const std::string name = op->get<std::string>();
    if (name == "set")
        return EditOperation::set;
    if (name == "add")
        return EditOperation::add;
    if (name == "scale")
        return EditOperation::scale;
    throw Fault{"operazione " + inQuotes(name) + " sconosciuta (set, add o scale)."};
}

MatrixEdit readEdit(const json& edit) {
    if (!edit.is_object())
        throw Fault{"una modifica deve essere un oggetto."};
    static const std::set<std::string> known = {"matrix", "rows", "cols", "layer", "op", "value"};
    // Unknown keys are refused before the optional picks are read; otherwise a misspelling such as
    // "col" would pass for an absent "cols" and change which cells the edit covers.
    for (const auto& [key, unused] : edit.items())
        if (!known.count(key))
            throw Fault{"campo " + inQuotes(key) + " sconosciuto."};
    MatrixEdit result;
    const json* name = member(edit, "matrix");
    if (!name || !name->is_string())
        throw Fault{"manca \"matrix\"."};
    // Any string passes here, as nothing in this reader compares it with the model's matrices.
    result.matrixName = name->get<std::string>();
    result.rows = readPick(edit, "rows");
    result.cols = readPick(edit, "cols");
    result.layers = readPick(edit, "layer");
    result.operation = readOperation(edit);
    const json* value = member(edit, "value");
    if (!value || !value->is_number())
        throw Fault{"manca \"value\" numerico."};
    result.value = value->get<double>();
    return result;
}

// The position counts from 1 and identifies the scenario in messages until its name has been read.
Scenario readScenario(const json& entry, const std::vector<std::string>& defaultSteps,
                      std::size_t position) {
    if (!entry.is_object())
        throw Fault{"lo scenario " + std::to_string(position) + " deve essere un oggetto."};
    Scenario scenario;
    const json* name = member(entry, "name");
    if (!name || !name->is_string())
        throw Fault{"lo scenario " + std::to_string(position) + " non ha \"name\"."};
    scenario.name = name->get<std::string>();
    const std::string where = "scenario " + inQuotes(scenario.name) + ": ";
    // Faults from this block get the scenario's name in front. The edits are read after it because
    // they add that prefix themselves along with their position; inside it the name would appear
    // twice.
    try {
        static const std::set<std::string> known = {"name", "beta", "edits", "steps"};
        for (const auto& [key, unused] : entry.items())
            if (!known.count(key))
                throw Fault{"campo " + inQuotes(key) + " sconosciuto."};
        if (!isSafeScenarioName(scenario.name))
            throw Fault{"il nome può avere solo lettere, cifre, '-', '_', '.' e '+'."};
        if (const json* beta = member(entry, "beta")) {
            // An unquoted 0.12 is refused: the box takes text, which is kept exactly as written.
            if (!beta->is_string())
                throw Fault{"\"beta\" è il testo del riquadro Beta, per esempio \"0.12\"."};
            scenario.betaText = beta->get<std::string>();
        }
        const json* steps = member(entry, "steps");
        // A scenario's own list replaces the default instead of extending it, so "steps": [] means
        // no steps even when the file has defaults.
        scenario.steps = steps ? readWords(*steps, "\"steps\"") : defaultSteps;
    } catch (const Fault& fault) {
        throw Fault{where + fault.message};
    }
    if (const json* edits = member(entry, "edits")) {
        if (!edits->is_array())
            throw Fault{where + "\"edits\" deve essere una lista."};
        for (std::size_t n = 0; n < edits->size(); ++n) {
            try {
                scenario.edits.push_back(readEdit((*edits)[n]));
            } catch (const Fault& fault) {
                throw Fault{where + "modifica " + std::to_string(n + 1) + ": " + fault.message};
            }
        }
    }
    return scenario;
}

ScenarioSet readSet(const json& root, const std::filesystem::path& folder) {
    if (!root.is_object())
        throw Fault{"il file deve contenere un oggetto JSON."};
    static const std::set<std::string> known = {"base", "steps", "scenarios"};
    for (const auto& [key, unused] : root.items())
        if (!known.count(key))
            throw Fault{"campo " + inQuotes(key) + " sconosciuto."};
    ScenarioSet set;
    const json* base = member(root, "base");
    // An empty base is refused because joining it to the folder would yield the folder's own path,
    // not a file.
    if (!base || !base->is_string() || base->get<std::string>().empty())
        throw Fault{"manca \"base\", il file di stato da cui parte ogni scenario."};
    // The path join drops folder when base is absolute, so an absolute base is used as written.
    set.base = folder / std::filesystem::path(base->get<std::string>());
    const json* steps = member(root, "steps");
    const std::vector<std::string> defaultSteps =
        steps ? readWords(*steps, "\"steps\"") : std::vector<std::string>{};
    const json* scenarios = member(root, "scenarios");
    if (!scenarios || !scenarios->is_array() || scenarios->empty())
        throw Fault{"manca \"scenarios\", la lista degli scenari."};
    std::set<std::string> names;
    for (std::size_t n = 0; n < scenarios->size(); ++n) {
        Scenario scenario = readScenario((*scenarios)[n], defaultSteps, n + 1);
        // The set keeps its own copy of the name, so moving the scenario afterwards does not
        // disturb later duplicate checks. Names differing in case, such as "A" and "a", count as
        // different.
        if (!names.insert(scenario.name).second)
            throw Fault{"scenario " + inQuotes(scenario.name) + ": il nome è già usato."};
        set.scenarios.push_back(std::move(scenario));
    }
    return set;
}

} // namespace

bool isSafeScenarioName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        // Explicit ASCII ranges keep the result independent of the locale; the bytes of an
        // accented letter fall outside them and are refused.
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-' && c != '_' && c != '.' && c != '+')
            return false;
    }
    return true;
}

FileResult<ScenarioSet> parseScenarioSet(const std::string& text,
                                         const std::filesystem::path& folder) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& error) {
        return fileFailure(FileErrorKind::badScenario,
                           "JSON non valido al byte " + std::to_string(error.byte) + ".");
    }
    try {
        return readSet(root, folder);
    } catch (const Fault& fault) {
        return fileFailure(FileErrorKind::badScenario, fault.message);
    }
}

FileResult<ScenarioSet> readScenarioFile(const std::filesystem::path& path) {
    std::string text;
    if (IoResult read = readWholeFile(path.string(), text); !read)
        return read.error();
    // For a bare file name parent_path is empty, so a relative base is then resolved from the
    // current directory; for "runs/set.json" a base "a.bin" becomes "runs/a.bin".
    auto set = parseScenarioSet(text, path.parent_path());
    if (!set)
        return fileFailure(FileErrorKind::badScenario,
                           "file " + inQuotes(path.string()) + ": " + set.message());
    return set;
}

} // namespace ombrive
