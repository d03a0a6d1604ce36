/*
 * Checks how a list of words, from a command line or a scenario, becomes a list of session steps
 * or an Italian message that refuses it. parseSteps does the reading and returns either the steps
 * or a fault; stepListFault then looks at a successful result for faults that were held back, such
 * as a word no step takes. The first test runs both through outcome over a long table. The later
 * ones call parseSteps with options that belong to the caller, which it hands back or stops at,
 * and the last walks the published syntax to see that the parser agrees with it.
 */
#include "session/StepParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrive {
namespace {

// What words come to: each step as it would be typed, joined by " | ", or
// the fault that refuses them.
std::string outcome(const std::vector<std::string>& words) {
    // A fault found inside a step ends the parse here, ahead of the stray words asked about below.
    // That is why "load sample frobnicate export Q q.csv" complains of the matrix Q, although
    // frobnicate stands before it.
    const FileResult<ParsedSteps> parsed = parseSteps(words);
    if (!parsed)
        return parsed.message();
    // A parse can succeed and still hold something to refuse; a caller that skipped this second
    // question would run the steps and pass over a stray word in silence.
    if (const std::string fault = stepListFault(*parsed); !fault.empty())
        return fault;
    std::string text;
    // describe writes the defaults out, so the table checks them too: a bare "simulate" comes back
    // as "simulate 1", and "fit-beta" with its tolerance and its maximum.
    for (const SessionStep& step : parsed->steps)
        text += (text.empty() ? "" : " | ") + step.describe();
    return text;
}

// One row of the table below: what is typed, and the whole of what must come back.
struct StepText {
    // One entry for each word, already split, so "" is a real but empty word and not a gap between
    // two others.
    std::vector<std::string> words;
    // Compared in full. When there is a fault it is the entire outcome, and the good steps before
    // it are not shown.
    std::string outcome;
};

// The batch tool's command line and a scenario's steps are read by this one
// parser: the steps it makes, with their defaults and extensions, and every
// fault in Italian, as the tool has always said it.
TEST(StepParser, ReadsEveryStepAndSaysEveryFault) {
    // Some rules the rows hold in place: the form follows the file's extension unless --form is
    // given, and a name without extension gets one (costi becomes costi.TXT, skim with --form omx
    // becomes skim.OMX). Where an argument is required, a step's name is taken as its value ("load
    // info"); where it is optional, the name opens a new step ("simulate simulate"). A count out
    // of range, 1000001, is reported as a stray word, and -1 as an unknown option, yet beta takes
    // -0,12 as its text. A repeated --by-position is accepted, a repeated --until is not.
    const StepText cases[] = {
        {{""}, "\"\" non è un passo né un argomento del passo che lo precede."},
        {{"--"}, "opzione \"--\" non prevista qui."},
        {{"-x", "info"}, "opzione \"-x\" non prevista qui."},
        {{"beta", "--x"}, "manca l'argomento TESTO."},
        {{"beta", "abc", "simulate"}, "beta abc | simulate 1"},
        {{"beta", "-0,12"}, "beta -0,12"},
        {{"calibrate-w", "--until", "1e-4", "--max", "1000"},
         "calibrate-w --until 1e-04 --max 1000"},
        {{"calibrate-w", "1.5"},
         "\"1.5\" non è un passo né un argomento del passo che lo precede."},
        {{"export", "luoghi.omx", "--all"}, "export luoghi.omx --form omx --all"},
        {{"export", "luoghi.csv", "--all"}, "--all: vale solo per i file omx"},
        {{"export", "luoghi.omx", "--all", "--layer", "1"},
         "--all: --all scrive ogni strato; --layer non vale"},
        {{"export", "--all"}, "manca l'argomento FILE."},
        {{"export", "--all", "luoghi.omx"}, "export luoghi.omx --form omx --all"},
        {{"export", "Cij", "c.omx", "--all"}, "FILE: con --all si indica solo FILE"},
        {{"export", "Pij", "Pij.csv", "--all-layers"},
         "export Pij Pij.csv --form csv --all-layers"},
        {{"export", "Pij", "p.csv", "--all-layers", "--layer", "1"},
         "--all-layers: --all-layers scrive ogni strato; --layer non vale"},
        {{"export", "Pij", "p.txt", "--layer", "2"},
         "--layer: i file di testo hanno solo lo strato 0; --layer vale per --form csv e omx"},
        {{"export", "FijCal", "f.gpkg"}, "M: FijCal non si scrive in un GeoPackage"},
        {{"export", "E", "e.gpkg"}, "export E e.gpkg --form gpkg --layer 0"},
        {{"export", "E", "e.gpkg", "--all-layers"}, "--all-layers: non vale per i file gpkg"},
        {{"export", "E", "e.csv", "--zones", "z.shp"}, "--zones: vale solo per i file gpkg"},
        {{"export", "E", "e.txt", "--form", "xlsx"},
         "--form: \"xlsx\" non è tra i valori ammessi: \"matrix\", \"vector\", \"csv\", \"omx\", "
         "\"gpkg\"."},
        {{"export", "E", "e.txt", "--form=csv"}, "export E e.txt --form csv --layer 0"},
        {{"export", "gamma", "g.csv"},
         "M: matrice sconosciuta \"gamma\"; le matrici sono \"E\", \"Gamma\", \"C\", \"P\", \"D\", "
         "\"T\", \"W\", \"Cij\", \"Delta\", \"Tfr\", \"Fij\", \"Oi\", \"Dj\", \"Pij (r)\", "
         "\"Pij\", \"PijR\", \"Esim\", \"Psim\"."},
        {{"export", "E", ""}, "manca l'argomento FILE."},
        {{"export", "E", "dati/"}, "FILE: \"dati/\" non è il nome di un file, ma di una cartella."},
        {{"export", "c.omx", "--all", "x"},
         "\"x\" non è un passo né un argomento del passo che lo precede."},
        {{"fit-beta"}, "fit-beta --tol 1e-06 --max 60"},
        {{"fit-beta", "--tol", "1e-3", "--max", "10"}, "fit-beta --tol 0.001 --max 10"},
        {{"fit-beta", "--tol", "0,5"},
         "--tol: TOL deve essere un numero maggiore di 0, non \"0,5\""},
        {{"fit-beta", "--max", "0"},
         "--max: N deve essere un numero intero maggiore di 0, non \"0\""},
        {{"fit-beta", "--max", "1.5"},
         "--max: N deve essere un numero intero maggiore di 0, non \"1.5\""},
        {{"frobnicate"}, "\"frobnicate\" non è un passo né un argomento del passo che lo precede."},
        {{"import", "Cij", "costi"}, "import Cij costi.TXT --form matrix"},
        {{"import", "Cij", "skim.omx", "--name", "tempo_auto"},
         "import Cij skim.omx --form omx --name tempo_auto"},
        {{"import", "Cij", "skim.omx", "--by-index", "--lookup", "zone"},
         "--lookup: --by-index non guarda le tabelle /lookup"},
        {{"import", "Cij", "skim", "--form", "omx", "--layer", "0"},
         "import Cij skim.OMX --form omx --layer 0"},
        {{"import", "Fij", "f.csv", "--long", "--by-position"},
         "--long: i record si leggono per etichetta; --by-position non vale"},
        {{"import", "Fij", "f.txt", "--long"}, "--long: vale solo per i file csv"},
        {{"import", "E", "e.csv", "--strict"},
         "--strict: vale solo per i file di testo (matrix, vector)"},
        {{"import", "E", "e.txt", "--allow-nonfinite"},
         "--allow-nonfinite: vale solo per i file csv"},
        {{"import", "E", "e.txt", "--form", "gpkg"},
         "--form: \"gpkg\" non è tra i valori ammessi: \"matrix\", \"vector\", \"csv\", \"omx\"."},
        {{"import", "E", "e.csv", "--all"}, "opzione \"--all\" non prevista qui."},
        {{"import", "E"}, "manca l'argomento FILE."},
        {{"import"}, "manca l'argomento M."},
        {{"import", "Q", "q.csv"},
         "M: matrice sconosciuta \"Q\"; le matrici sono \"E\", \"Gamma\", \"C\", \"P\", \"D\", "
         "\"T\", \"W\", \"Cij\", \"Delta\", \"Tfr\", \"Fij\", \"Oi\", \"Dj\", \"Pij (r)\", "
         "\"Pij\", \"PijR\", \"Esim\", \"Psim\"."},
        {{"import", "E", "e.csv", "--layer", "-1"}, "--layer: -1 non è tra 0 e 32767."},
        {{"import", "E", "e.csv", "--layer", "1.5"}, "--layer: \"1.5\" non è un valore valido."},
        {{"import", "E", "e.csv", "--sep", "|"},
         "--sep: \"|\" non è tra i valori ammessi: \",\", \";\"."},
        {{"import", "E", "e.csv", "--sep"}, "--sep: manca il valore (,|;)."},
        {{"import", "E", "e.csv", "--by-position", "--by-position"},
         "import E e.csv --form csv --layer 0 --by-position"},
        {{"import", "Fij", "f.csv", "--long", "--sep", ";"},
         "import Fij f.csv --form csv --long --layer 0 --sep \";\""},
        {{"import", "E", "e.txt", "--layer", "0"}, "import E e.txt --form matrix"},
        {{"info", "--json"}, "info --json"},
        {{"info", "--yaml"}, "opzione \"--yaml\" non prevista qui."},
        {{"info", "3"}, "\"3\" non è un passo né un argomento del passo che lo precede."},
        {{"info", "--json=false"}, "info"},
        {{"load", "sample"}, "load sample"},
        {{"load", "info"}, "load info"},
        {{"load", "sample", "frobnicate"},
         "\"frobnicate\" non è un passo né un argomento del passo che lo precede."},
        {{"load", "sample", "frobnicate", "export", "Q", "q.csv"},
         "M: matrice sconosciuta \"Q\"; le matrici sono \"E\", \"Gamma\", \"C\", \"P\", \"D\", "
         "\"T\", \"W\", \"Cij\", \"Delta\", \"Tfr\", \"Fij\", \"Oi\", \"Dj\", \"Pij (r)\", "
         "\"Pij\", \"PijR\", \"Esim\", \"Psim\"."},
        {{"load"}, "manca l'argomento FILE."},
        {{"load", "sample", "--", "save", "x"}, "load sample | save x"},
        {{"load", ""}, "FILE: manca il nome del file."},
        {{"map", "P", "residenti"}, "map P residenti.svg --layer 0"},
        {{"map", "E"}, "manca l'argomento FILE."},
        {{"map", "FijCal", "f.svg"},
         "M: matrice sconosciuta \"FijCal\"; le matrici sono \"E\", \"Gamma\", \"C\", \"P\", "
         "\"D\", \"T\", \"W\", \"Cij\", \"Delta\", \"Tfr\", \"Fij\", \"Oi\", \"Dj\", \"Pij (r)\", "
         "\"Pij\", \"PijR\", \"Esim\", \"Psim\"."},
        {{"new-area", "nuova", "--zones", "z.csv", "--sectors", "s.csv", "--units", "u.csv",
          "--occupations", "o.csv"},
         "new-area nuova --zones z.csv --sectors s.csv --units u.csv --occupations o.csv"},
        {{"new-area", "nuova", "--sectors", "s.csv"}, "manca l'argomento --zones."},
        {{"new-area", "nuova", "--zones", "z.csv"}, "manca l'argomento --sectors."},
        {{"new-area", "--zones", "z.csv", "--sectors", "s.csv"}, "manca l'argomento DIR."},
        {{"new-area", "nuova", "--zones", "z.csv", "--sectors", "s.csv", "info"},
         "new-area va da solo: crea l'area, che poi si apre con --dir."},
        {{"report", "r.html", "--json", "r.json", "--observed", "oss", "--cost-unit", "minuti"},
         "report r.html --json r.json --observed oss.OMB --cost-unit minuti"},
        {{"report", ""}, "FILE: manca il nome del file."},
        {{"report", "r.html", "--json"}, "--json: manca il valore (FILE)."},
        {{"simulate", "0"}, "simulate 0"},
        {{"simulate", "1000001"},
         "\"1000001\" non è un passo né un argomento del passo che lo precede."},
        {{"simulate", "--until=1e-6"}, "simulate --until 1e-06 --max 100"},
        {{"simulate", "--max", "5", "--until", "0.1"}, "simulate --until 0.1 --max 5"},
        {{"simulate", "3", "simulate", "2"}, "simulate 3 | simulate 2"},
        {{"simulate", "simulate"}, "simulate 1 | simulate 1"},
        {{"simulate", "-1"}, "opzione \"-1\" non prevista qui."},
        {{"simulate", "tre"}, "\"tre\" non è un passo né un argomento del passo che lo precede."},
        {{"simulate", "5", "3"}, "\"3\" non è un passo né un argomento del passo che lo precede."},
        {{"simulate", "--until", "1e-6", "5"},
         "N: N e --until non vanno insieme: --max N limita le pressioni di --until"},
        {{"simulate", "--max", "5"}, "--max: --max vale solo con --until"},
        {{"simulate", "--until", "0"},
         "--until: TOL deve essere un numero maggiore di 0, non \"0\""},
        {{"simulate", "--until"}, "--until: manca il valore (TOL:TOL)."},
        {{"simulate", "--until", "1", "--until", "2"}, "--until: va indicato una volta sola."},
        {{"simulate", "--json"}, "opzione \"--json\" non prevista qui."},
        {{"simulate", "--until="}, "--until: manca il valore (TOL:TOL)."},
        {{"simulate", "007"}, "simulate 7"},
    };
    for (const StepText& c : cases) {
        std::string shown;
        // Brackets keep empty words visible when a case fails: "load" with an empty name prints as
        // [load][].
        for (const std::string& w : c.words)
            shown += "[" + w + "]";
        EXPECT_EQ(outcome(c.words), c.outcome) << shown;
    }
}

// A word only the front end knows (the batch tool's --dir) is handed back
// wherever it stands, with its value, and the step around it goes on; a
// word that no one takes is said only once the front end has checked its
// own options, so that their faults come first.
TEST(StepParser, HandsTheFrontEndItsOwnOptions) {
    // After its name, each entry says whether a value follows the option and whether the option
    // ends the reading. Here --dir takes a value, --strict does not, and neither of them ends
    // anything.
    const std::vector<OuterOption> outer = {{"--dir", true, false}, {"--strict", false, false}};
    const auto parsed =
        parseSteps({"--dir", "a", "simulate", "--dir=b", "5", "--strict", "zzz"}, outer);
    // The first --dir stands before any step and the second between simulate and its count, so
    // both places are tried in one call, along with the two ways of writing a value.
    ASSERT_TRUE(parsed) << parsed.message();
    // Words come back in the order and spelling they were typed: "--dir" and "a" stay two words
    // and "--dir=b" stays one, ready for the front end to read by its own rules.
    EXPECT_EQ(parsed->outerWords, (std::vector<std::string>{"--dir", "a", "--dir=b", "--strict"}));
    ASSERT_EQ(parsed->steps.size(), 1u);
    // The 5 still reaches simulate although --dir=b came between them; a parser that closed the
    // step at a foreign option would leave 5 as a stray word.
    EXPECT_EQ(parsed->steps.front().presses, 5);
    // The parse succeeds in spite of zzz and only raises this flag. The message waits for
    // stepListFault, which gives the front end time to look at outerWords first.
    EXPECT_TRUE(parsed->anyUnexpected);
    EXPECT_EQ(stepListFault(*parsed),
              "\"zzz\" non è un passo né un argomento del passo che lo precede.");

    // import has a --strict of its own: it is the step's, not the front end's.
    const auto own = parseSteps({"import", "E", "e.txt", "--strict"}, outer);
    ASSERT_TRUE(own) << own.message();
    // The step being read has first claim on an option. simulate has no --strict, so above it went
    // to the front end; import has one, so here nothing is handed back.
    EXPECT_TRUE(own->outerWords.empty());
    EXPECT_TRUE(own->steps.front().strict);
}

// After an ending option (the batch tool's --help) nothing more is read:
// neither the words after it nor the faults of the step it stands in.
TEST(StepParser, StopsAtAnEndingOptionInTheStepItStandsIn) {
    // The last flag makes --help an ending option.
    const std::vector<OuterOption> outer = {{"--help", false, true}};
    const auto inStep = parseSteps({"load", "a", "simulate", "tre", "--help", "--until"}, outer);
    // Both "tre", which simulate cannot take, and the --until without its value would be faults on
    // their own. The first stands in the step that --help interrupts and the second comes after
    // it, so neither is reported.
    ASSERT_TRUE(inStep) << inStep.message();
    EXPECT_TRUE(inStep->ended);
    // Names the step that was open when the reading stopped, so that the front end can show the
    // help for that step.
    ASSERT_TRUE(inStep->endedIn.has_value());
    EXPECT_EQ(*inStep->endedIn, StepKind::simulate);
    // Only load was finished. The interrupted simulate is told through endedIn and is not in the
    // list, so it cannot be run by mistake.
    ASSERT_EQ(inStep->steps.size(), 1u);
    EXPECT_EQ(inStep->steps.front().kind, StepKind::load);

    const auto first = parseSteps({"--help", "frobnicate"}, outer);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->ended);
    // No step was open yet when --help came, so there is none to name; frobnicate, standing after
    // it, is not looked at.
    EXPECT_FALSE(first->endedIn.has_value());
    // A step finished before it keeps its fault.
    EXPECT_FALSE(parseSteps({"load", "", "info", "--help"}, outer));
    // Without the front end's options it is a word no step takes.
    EXPECT_EQ(outcome({"info", "--help"}), "opzione \"--help\" non prevista qui.");
}

// The syntax the help shows is the one read: every option of every step is
// taken, and one without its value says the value as the help shows it.
TEST(StepParser, ReadsEveryOptionTheSyntaxShows) {
    // Goes through the same table that describes the syntax, so an option added there is tested
    // here without a new case.
    for (const StepSyntax& syntax : stepSyntaxes())
        for (const StepWordSyntax& option : syntax.options) {
            // The step gets this option and nothing else, so its required arguments are often
            // missing and the outcome may well be a fault. Only the message for an unknown option
            // would show that the parser and the table disagree.
            const std::vector<std::string> words = {stepName(syntax.kind), option.name};
            const std::string said = outcome(words);
            EXPECT_EQ(said.find("non prevista"), std::string::npos) << said;
            if (option.takesValue) {
                // A missing value must be reported ahead of missing arguments: "import --sep" has
                // no matrix and no file either, but must answer "--sep: manca il valore (,|;)."
                // The text in brackets is the table's own valueText, compared exactly.
                EXPECT_EQ(said, std::string(option.name) + ": manca il valore (" +
                                    option.valueText + ").");
            }
        }
}

} // namespace
} // namespace ombrive
