// Any text as a scenario file: it is read or refused with a message, never
// thrown through or crashed on; what is read has safe, unique names, Beta
// texts the Beta box reads whole to a finite value, and definitions that
// read back to the same scenarios.
#include "base/NumberText.h"
#include "fuzz/FuzzSupport.h"
#include "io/ScenarioFile.h"

#include <cmath>
#include <set>
#include <string>

namespace ombrive {

namespace {

void checkRead(const ScenarioSet& set) {
    std::set<std::string> names;
    for (const Scenario& s : set.scenarios) {
        FUZZ_REQUIRE(isSafeScenarioName(s.name));
        FUZZ_REQUIRE(names.insert(s.name).second);
        if (s.betaText)
            FUZZ_REQUIRE(std::isfinite(betaFromText(*s.betaText)));
        auto again =
            parseScenarioSet("{\"base\": \"b\", \"scenarios\": [" + s.definition + "]}", "/");
        FUZZ_REQUIRE(again.ok());
        const Scenario& back = again->scenarios.at(0);
        FUZZ_REQUIRE(back.name == s.name && back.steps == s.steps && back.betaText == s.betaText &&
                     back.edits.size() == s.edits.size() && back.definition == s.definition);
    }
}

} // namespace

} // namespace ombrive

using namespace ombrive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto set = parseScenarioSet(text, "/studio");
    if (set)
        checkRead(*set);
    else
        FUZZ_REQUIRE(!set.message().empty());
    return 0;
}
