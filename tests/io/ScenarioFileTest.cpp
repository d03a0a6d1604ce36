#include "io/ScenarioFile.h"

#include <gtest/gtest.h>

#include <variant>

namespace ombrive {

namespace {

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
    EXPECT_EQ(porto.steps, (std::vector<std::string>{"simulate", "--until", "1e-6"}));
    EXPECT_FALSE(porto.betaText);
    ASSERT_EQ(porto.edits.size(), 1u);
    EXPECT_EQ(porto.edits[0].matrixName, "D");
    EXPECT_EQ(porto.edits[0].operation, EditOperation::scale);
    EXPECT_EQ(porto.edits[0].value, 1.5);
    EXPECT_FALSE(porto.edits[0].rows.every);
    EXPECT_TRUE(porto.edits[0].layers.every);

    EXPECT_EQ(set.scenarios[1].betaText, std::optional<std::string>("0.12"));
    EXPECT_EQ(set.scenarios[1].steps, (std::vector<std::string>{"calibrate-w", "3"}));

    const MatrixEdit& pij = set.scenarios[2].edits[0];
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
        {R"({"base": "b.OMB", "scenarios": [{"name": "s", "beta": [0.12]}]})",
         "scenario \"s\": \"beta\" è un numero o il testo"},
        // The Beta box would read "0" of "0,30" and drop the rest.
        {R"({"base": "b.OMB", "scenarios": [{"name": "s", "beta": "0,30"}]})",
         "scenario \"s\": il testo Beta \"0,30\" non si legge per intero come numero (il "
         "riquadro Beta ne leggerebbe 0)"},
        {R"({"base": "b.OMB", "scenarios": [{"name": "s", "beta": "0.3x"}]})",
         "il testo Beta \"0.3x\" non si legge per intero"},
        {R"({"base": "b.OMB", "scenarios": [{"name": "s", "beta": ""}]})",
         "il testo Beta \"\" non si legge per intero"},
        {R"({"base": "b.OMB", "scenarios": [{"name": "s", "beta": "1e39"}]})",
         "il testo Beta \"1e39\" non dà un numero finito"},
        {R"({"base": "b.OMB", "scenarios": [{"name": "s", "beta": 1e39}]})",
         "non dà un numero finito"},
        // A number beyond any double: the parser throws no parse_error for it.
        {R"({"base": "b.OMB", "scenarios": [{"name": "s", "edits": [
            {"matrix": "E", "op": "scale", "value": 1e999}]}]})",
         "JSON non valido al byte 114: un numero fuori dall'intervallo"},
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

TEST(ScenarioFile, BetaIsANumberOrATextReadWhole) {
    const ScenarioSet set = parsed(R"({"base": "b.OMB", "scenarios": [
        {"name": "n", "beta": 0.125}, {"name": "i", "beta": 2}, {"name": "t", "beta": " 0.30 "},
        {"name": "e", "beta": "1.5e-2"}]})");
    ASSERT_EQ(set.scenarios.size(), 4u);
    EXPECT_EQ(set.scenarios[0].betaText, std::optional<std::string>("0.125"));
    EXPECT_EQ(set.scenarios[1].betaText, std::optional<std::string>("2"));
    EXPECT_EQ(set.scenarios[2].betaText, std::optional<std::string>(" 0.30 "));
    EXPECT_EQ(set.scenarios[3].betaText, std::optional<std::string>("1.5e-2"));
}

TEST(ScenarioFile, DefinitionHoldsTheInheritedSteps) {
    const ScenarioSet set = parsed(R"({"base": "b.OMB", "steps": ["simulate"], "scenarios": [
        {"name": "a"}, {"name": "b", "steps": ["simulate"]}, {"name": "c", "steps": []}]})");
    ASSERT_EQ(set.scenarios.size(), 3u);
    EXPECT_NE(set.scenarios[0].definition, set.scenarios[1].definition); // names differ
    EXPECT_NE(set.scenarios[0].definition.find(R"("steps":["simulate"])"), std::string::npos);
    EXPECT_NE(set.scenarios[2].definition.find(R"("steps":[])"), std::string::npos);
}

TEST(ScenarioFile, SafeNames) {
    for (const char* name : {"porto-x1.5", "beta_0.12", "a+b", "A9"})
        EXPECT_TRUE(isSafeScenarioName(name)) << name;
    for (const char* name : {"", ".", "..", "a/b", "a b", "città", "a\\b", "x:y"})
        EXPECT_FALSE(isSafeScenarioName(name)) << name;
}

} // namespace

} // namespace ombrive
