/*
 * Checks how a JSON scenario document turns into a ScenarioSet and how a faulty one is refused.
 * Valid documents go through a helper that turns a refusal into a test failure, while faulty ones
 * go straight to parseScenarioSet so that the error kind and text can be read. The second argument
 * is the folder against which a relative base is resolved. Shared steps pass down to scenarios
 * that give none, and a selector left out of an edit covers its whole axis.
 */
#include "io/ScenarioFile.h"

#include <gtest/gtest.h>

#include <variant>

namespace ombrive {

namespace {

// For documents expected to be valid. A refusal marks the test as failed without stopping it and
// yields an empty set, so assert the count before indexing several scenarios.
ScenarioSet parsed(const std::string& json) {
    auto result = parseScenarioSet(json, "/studio");
    if (!result)
        ADD_FAILURE() << result.message();
    return result ? *result : ScenarioSet{};
}

TEST(ScenarioFile, ReadsTheDocumentedExample) {
    const ScenarioSet set = parsed(R"({
      "base": "sample.OMB", "steps": ["simulate", "--until", "1e-6"],
      "scenarios": [
        {"name": "porto-x1.5", "edits": [{"matrix": "D", "rows": "Porto di Civitavecchia",
          "cols": "Porto di Civitavecchia", "op": "scale", "value": 1.5}]},
        {"name": "beta-0.12", "beta": "0.12", "steps": ["calibrate-w", "3"]},
        {"name": "two_cells+", "edits": [{"matrix": "Pij", "rows": [0, "Tolfa"], "layer": 2,
          "op": "add", "value": -2}]}
      ]})");
    ASSERT_EQ(set.scenarios.size(), 3u);
    EXPECT_EQ(set.base, std::filesystem::path("/studio/sample.OMB"));
    const Scenario& porto = set.scenarios[0];
    // This scenario gives no steps, so it takes the three at the top of the document.
    EXPECT_EQ(porto.steps, (std::vector<std::string>{"simulate", "--until", "1e-6"}));
    EXPECT_FALSE(porto.betaText);
    ASSERT_EQ(porto.edits.size(), 1u);
    EXPECT_EQ(porto.edits[0].matrixName, "D");
    EXPECT_EQ(porto.edits[0].operation, EditOperation::scale);
    EXPECT_EQ(porto.edits[0].value, 1.5);
    EXPECT_FALSE(porto.edits[0].rows.every);
    // A missing "layer" key selects every layer, whereas the single name under "rows" selects just
    // that row.
    EXPECT_TRUE(porto.edits[0].layers.every);

    EXPECT_EQ(set.scenarios[1].betaText, std::optional<std::string>("0.12"));
    // A scenario's own steps replace the shared ones; they are not appended.
    EXPECT_EQ(set.scenarios[1].steps, (std::vector<std::string>{"calibrate-w", "3"}));

    const MatrixEdit& pij = set.scenarios[2].edits[0];
    // One list may mix indexes and names. Each item keeps its type, and std::get throws if the
    // other type was stored.
    ASSERT_EQ(pij.rows.items.size(), 2u);
    EXPECT_EQ(std::get<std::int64_t>(pij.rows.items[0]), 0);
    EXPECT_EQ(std::get<std::string>(pij.rows.items[1]), "Tolfa");
    EXPECT_TRUE(pij.cols.every);
    EXPECT_EQ(std::get<std::int64_t>(pij.layers.items[0]), 2);
}

TEST(ScenarioFile, AbsoluteBaseStaysAsGiven) {
    const ScenarioSet set = parsed(R"({"base": "/dati/base.OMB", "scenarios": [{"name": "a"}]})");
    EXPECT_EQ(set.base, std::filesystem::path("/dati/base.OMB"));
    EXPECT_TRUE(set.scenarios[0].steps.empty());
}

TEST(ScenarioFile, FaultsNameTheScenarioAndTheEdit) {
    // Pairs a faulty document with text that its message must contain. Positions count from 1, so
    // "times" in the second edit is reported as modifica 2. A misspelt key such as "row" is
    // refused because ignoring it would leave the rows unset and widen the edit to every row.
    const struct {
        const char* json;
        const char* fragment;
    } cases[] = {
        {"{", "JSON non valido"},
        {R"([])", "oggetto JSON"},
        {R"({"scenarios": [{"name": "a"}]})", "manca \"base\""},
        {R"({"base": "b.OMB"})", "manca \"scenarios\""},
        {R"({"base": "b.OMB", "scenarios": [{"name": "a"}, {"name": "a"}]})",
         "scenario \"a\": il nome è già usato"},
        {R"({"base": "b.OMB", "scenarios": [{"name": "../x"}]})", "scenario \"../x\": il nome"},
        {R"({"base": "b.OMB", "scenarios": [{"name": ".."}]})", "scenario \"..\": il nome"},
        {R"({"base": "b.OMB", "scenarios": [{"name": "a b"}]})", "scenario \"a b\": il nome"},
        {R"({"base": "b.OMB", "scenarios": [{}]})", "lo scenario 1 non ha \"name\""},
        {R"({"base": "b.OMB", "scenarios": [{"name": "s", "edits": [
            {"matrix": "E", "op": "set", "value": 1}, {"matrix": "E", "op": "times", "value": 1}]}]})",
         "scenario \"s\": modifica 2: operazione \"times\" sconosciuta"},
        {R"({"base": "b.OMB", "scenarios": [{"name": "s", "edits": [{"matrix": "E", "op": "set"}]}]})",
         "scenario \"s\": modifica 1: manca \"value\""},
        {R"({"base": "b.OMB", "scenarios": [{"name": "s", "edits": [
            {"matrix": "E", "rows": [], "op": "set", "value": 1}]}]})",
         "modifica 1: \"rows\" è una lista vuota"},
        {R"({"base": "b.OMB", "scenarios": [{"name": "s", "edits": [
            {"matrix": "E", "rows": 1.5, "op": "set", "value": 1}]}]})",
         "modifica 1: \"rows\" vuole"},
        {R"({"base": "b.OMB", "scenarios": [{"name": "s", "edits": [
            {"matrix": "E", "row": 1, "op": "set", "value": 1}]}]})",
         "modifica 1: campo \"row\" sconosciuto"},
        {R"({"base": "b.OMB", "scenarios": [{"name": "s", "beta": 0.12}]})",
         "scenario \"s\": \"beta\" è il testo"},
        {R"({"base": "b.OMB", "scenarios": [{"name": "s", "steps": "simulate"}]})",
         "scenario \"s\": \"steps\" deve essere una lista"},
    };
    for (const auto& c : cases) {
        auto result = parseScenarioSet(c.json, "/studio");
        ASSERT_FALSE(result.ok()) << c.json;
        EXPECT_EQ(result.error().kind, FileErrorKind::badScenario) << c.json;
        EXPECT_NE(result.message().find(c.fragment), std::string::npos) << result.message();
    }
}

TEST(ScenarioFile, SafeNames) {
    for (const char* name : {"porto-x1.5", "beta_0.12", "a+b", "A9"})
        EXPECT_TRUE(isSafeScenarioName(name)) << name;
    // Dots are accepted inside a name, but "." and ".." are refused as a whole, as are separators,
    // spaces and letters outside ASCII.
    for (const char* name : {"", ".", "..", "a/b", "a b", "città", "a\\b", "x:y"})
        EXPECT_FALSE(isSafeScenarioName(name)) << name;
}

} // namespace

} // namespace ombrive
