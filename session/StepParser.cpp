/*
 * Reads the words of a command line or scenario into a list of steps. A table describes the words
 * and options each step takes; WordReader walks the words from left to right and collects those of
 * the current step in a StepDraft. A new step name, or the end of the words, completes the draft,
 * which checks its values and fills a SessionStep. The first fault ends the reading with a
 * message, while a word that fits nowhere is remembered and reported by stepListFault, which the
 * caller has to ask separately.
 */
#include "session/StepParser.h"

#include "base/NumberText.h"
#include "base/Quoting.h"
#include "io/FileNames.h"
#include "model/FitDiagnostics.h"
#include "model/MatrixCatalogue.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>

namespace ombrive {

namespace {

// The values are the name, whether it takes a value, whether it is required, the value's form as
// shown in messages, and the help text. The constants here are shared by several steps, so a
// change to one reaches all of them.
const StepWordSyntax zonesOption{
    "--zones", true, false, "GEOFILE",
    "La geometria delle zone (predefinita: zone.gpkg, zone.geojson o zone.shp della cartella)"};
const StepWordSyntax zoneFieldOption{"--zone-field", true, false, "F",
                                     "L'attributo della geometria che ha i nomi delle zone"};
const StepWordSyntax untilOption{"--until", true, false, "TOL:TOL",
                                 "Preme finché la variazione è al più TOL"};
const StepWordSyntax pressMaxOption{"--max", true, false, "N:N",
                                    "Al massimo N pressioni con --until (predefinito 100)"};
// The range in this text is only displayed; StepDraft::offer enforces it, so both have to change
// together. 0 presses are allowed.
const StepWordSyntax pressCount{"N", true, false, "INT:INT in [0 - 1000000]",
                                "Quante volte (predefinito 1)"};
const StepWordSyntax matrixWord{"M", true, false, "", "La matrice, per titolo dell'editor"};
// The upper limit, 32767, is set in valueFault. The map step has its own entry of the same name
// because its help text differs.
const StepWordSyntax layerOption{"--layer", true, false, "INT:NONNEGATIVE",
                                 "Lo strato (solo csv e omx; predefinito 0)"};
const StepWordSyntax separatorOption{"--sep", true, false, ",|;",
                                     "(csv) Il separatore dei campi: , oppure ;"};

// The three press steps differ just in kind and summary, so they share one shape: an optional
// count, or --until with --max.
StepSyntax pressSyntax(StepKind kind, const char* summary) {
    return {kind, summary, {pressCount}, {untilOption, pressMaxOption}};
}

// An option listed here is accepted by the reader at once, but it takes effect only when the
// matching complete function copies it into the step, and its value is checked only if valueFault
// has a rule for it. FILE of import and export is not marked required, because with --all the
// single word given lands in the first place, that of M.
std::vector<StepSyntax> makeSyntaxes() {
    const StepWordSyntax stateFile{"FILE", true, true, "", "Il file di stato"};
    return {
        {StepKind::load, "Carica un file di stato (come \"LOAD\")", {stateFile}, {}},
        {StepKind::save, "Salva il file di stato (come \"SAVE\")", {stateFile}, {}},
        {StepKind::beta,
         "Scrive TESTO nel campo Beta",
         {{"TESTO", true, true, "", "Il testo del campo Beta"}},
         {}},
        pressSyntax(StepKind::simulate, "Preme \"Simula\" N volte"),
        pressSyntax(StepKind::calibrateW, "Preme \"Calib. W\" N volte"),
        pressSyntax(StepKind::calibrateBeta,
                    "Preme \"Calib. Beta\" N volte e stampa i tre campi dopo ognuna"),
        {StepKind::fitBeta,
         "Cerca il beta al quale il costo modellato eguaglia l'osservato",
         {},
         {{"--tol", true, false, "TOL:TOL", "Su |cTotCal / cTot - 1| (predefinito 1e-6)"},
          {"--max", true, false, "N:N", "Al massimo N valutazioni (predefinito 60)"}}},
        {StepKind::importMatrix,
         "Legge una matrice da un file (come \"Carica\")",
         {matrixWord, {"FILE", true, false, "", "Il file"}},
         {{"--form", true, false, "TEXT:{matrix,vector,csv,omx}", "matrix, vector, csv o omx"},
          layerOption,
          separatorOption,
          {"--by-position", false, false, "",
           "(csv) Righe e colonne nell'ordine della matrice, senza etichette"},
          {"--allow-nonfinite", false, false, "",
           "(csv) Accetta nan e infiniti, per rileggere uno stato che li ha"},
          {"--strict", false, false, "",
           "(matrix, vector) Un valore non scritto per intero non cambia nulla"},
          {"--name", true, false, "NOME", "(omx) La matrice OMX da leggere"},
          {"--by-index", false, false, "",
           "(omx) Legge per posizione, senza confrontare le tabelle /lookup"},
          {"--lookup", true, false, "NOME", "(omx) La tabella di /lookup che dà righe e colonne"},
          {"--long", false, false, "",
           "(csv) Record origine,destinazione,valore; le coppie assenti sono 0"}}},
        {StepKind::exportMatrix,
         "Scrive una matrice in un file (come \"Salva\")",
         {matrixWord, {"FILE", true, false, "", "Il file"}},
         {{"--form", true, false, "TEXT:{matrix,vector,csv,omx,gpkg}",
           "matrix, vector, csv, omx o gpkg"},
          layerOption,
          separatorOption,
          {"--all-layers", false, false, "",
           "(csv) Ogni strato in formato lungo: strato,riga,colonna,valore"},
          {"--all", false, false, "",
           "(omx) Ogni matrice luogo x luogo in un solo file; M non si indica"},
          zonesOption,
          zoneFieldOption}},
        {StepKind::info,
         "Descrive l'area di studio",
         {},
         {{"--json", false, false, "", "Un unico oggetto JSON"}}},
        {StepKind::report,
         "Scrive il rapporto di calibrazione (HTML)",
         {{"FILE", true, true, "", "La pagina HTML"}},
         {{"--json", true, false, "FILE", "Le stesse cifre in JSON"},
          {"--observed", true, false, "FILE", "E, P e Fij osservati da un altro file di stato"},
          {"--cost-unit", true, false, "TEXT", "L'unità dei costi Cij"},
          zonesOption,
          zoneFieldOption}},
        {StepKind::map,
         "Disegna una colonna di una matrice su una mappa",
         {{"M", true, true, "", "La matrice, per titolo dell'editor"},
          {"FILE", true, true, "", "La mappa: .svg o .png"}},
         {{"--layer", true, false, "INT:NONNEGATIVE", "Lo strato (predefinito 0)"},
          {"--column", true, false, "C",
           "La colonna: etichetta o numero da 0 (predefinita: la somma)"},
          zonesOption,
          zoneFieldOption}},
        {StepKind::newArea,
         "Crea un'area di studio dai file dell'analista",
         {{"DIR", true, true, "", "La cartella della nuova area"}},
         {zonesOption,
          zoneFieldOption,
          {"--sectors", true, true, "FILE", "I settori: nome,gruppo"},
          {"--units", true, false, "FILE", "Le unità puntuali: nome,gruppo[,x,y]"},
          {"--occupations", true, false, "FILE", "Le categorie di occupati, una per riga"}}},
    };
}

// Returns a pointer into the static table, which stays valid for the whole program; null means
// that the word names no step.
const StepSyntax* syntaxNamed(const std::string& word) {
    for (const StepSyntax& s : stepSyntaxes())
        if (word == stepName(s.kind))
            return &s;
    return nullptr;
}

// An option, unlike a negative number ("-1", "-0,12"), which is a word.
bool looksLikeOption(const std::string& word) {
    // A lone "-" is a word as well, given its length. Only a digit right after the dash marks a
    // number, so "-.5" counts as an option.
    return word.size() > 1 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1]));
}

// A whole number as the count of presses is written: decimal with an
// optional '+', or hexadecimal after "0x".
std::optional<long long> wholeNumber(std::string_view text) {
    // from_chars accepts neither a leading '+' nor the "0x" prefix, so both are removed before the
    // call.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int base = 10;
    // At least one character must follow the prefix: a bare "0x" stays decimal and fails below at
    // the 'x'. "0x10" gives 16, while "010" gives 10, as a leading zero does not mean octal.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Text left after the number, as in "3a", and values too large for long long both give no
    // number. A negative number is returned, so callers check the range themselves.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string named(const std::string& name, const std::string& message) {
    return name + ": " + message;
}

std::string missingText(const std::string& name) {
    return "manca l'argomento " + name + ".";
}

// A tolerance: a decimal number above 0.
std::string tolFault(const std::string& name, const std::string& text) {
    std::size_t used = 0;
    const double value = parseLeadingNumber(text, &used);
    // The whole text must be consumed: "5x" uses one character of two and is refused. Writing the
    // test as !(value > 0.0) refuses nan too, for which value <= 0.0 would be false.
    if (used == 0 || used != text.size() || !(value > 0.0))
        return named(name, "TOL deve essere un numero maggiore di 0, non \"" + text + "\"");
    return {};
}

// A count of presses or evaluations: a whole number from 1.
std::string atLeastOneFault(const std::string& name, const std::string& text) {
    // Nine digits at most keep the number within int, so the std::stoi here and the later ones in
    // StepDraft cannot throw. Unlike wholeNumber, this takes neither a sign nor hexadecimal
    // digits.
    const bool digits =
        !text.empty() && text.size() <= 9 &&
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    if (!digits || std::stoi(text) < 1)
        return named(name, "N deve essere un numero intero maggiore di 0, non \"" + text + "\"");
    return {};
}

// The comparison is exact, so "CSV" is refused where "csv" is allowed; the message lists the
// members in the order given.
std::string memberFault(const std::string& name, const std::string& text,
                        const std::vector<std::string>& members) {
    if (std::find(members.begin(), members.end(), text) != members.end())
        return {};
    std::string list;
    for (const std::string& m : members)
        list += (list.empty() ? "" : ", ") + inQuotes(m);
    return named(name, inQuotes(text) + " non è tra i valori ammessi: " + list + ".");
}

bool endsWithGpkg(const std::string& file) {
    // Five is the length of ".gpkg"; without this test the subtraction below would wrap around for
    // a shorter name and substr would throw.
    if (file.size() < 5)
        return false;
    std::string end = file.substr(file.size() - 5);
    // Lower-cased first, so that "zone.GPKG" is recognised too.
    std::transform(end.begin(), end.end(), end.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return end == ".gpkg";
}

// The form --form names (gpkg aside, which is not a matrix form).
MatrixForm formFromName(const std::string& name) {
    // The matrix form is the fallback. valueFault has already refused unknown names, so it is
    // reached for "matrix" and for "gpkg", which completeMatrix notes separately in geoPackage.
    for (const MatrixForm form : {MatrixForm::vector, MatrixForm::csv, MatrixForm::omx})
        if (name == formName(form))
            return form;
    return MatrixForm::matrix;
}

// The words of one step as they are read, before the step is completed.
class StepDraft {
  public:
    // The draft keeps a reference to the syntax, which therefore has to outlive it; the reader
    // passes entries of the static table.
    explicit StepDraft(const StepSyntax& s) : syntax(s) { step.kind = s.kind; }

    StepKind kind() const { return syntax.kind; }

    // Null means that this step does not know the option, and the reader then tries the outer
    // options.
    const StepWordSyntax* option(const std::string& name) const {
        for (const StepWordSyntax& o : syntax.options)
            if (name == o.name)
                return &o;
        return nullptr;
    }

    // Takes word into the next free positional when it fits there.
    bool offer(const std::string& word) {
        // A refused word is not a fault yet: the reader goes on to try it as the name of the next
        // step.
        if (positionals.size() >= syntax.positionals.size())
            return false;
        const std::string slot = syntax.positionals[positionals.size()].name;
        // Checking the number here is what lets the count be left out: in "simulate save out.OMB"
        // the word "save" is no number, so it starts a new step and simulate keeps its default of
        // 1. A number outside 0 to 1000000 is refused in the same way and ends up as an unexpected
        // word.
        if (slot == "N") {
            const auto n = wholeNumber(word);
            if (!n || *n < 0 || *n > 1'000'000)
                return false;
        }
        // Once --all is read, FILE takes no word: the one word given is FILE.
        if (slot == "FILE" && flag("--all") &&
            (kind() == StepKind::importMatrix || kind() == StepKind::exportMatrix))
            return false;
        positionals.push_back(word);
        return true;
    }

    // Repeated values are all kept so that checkValues can refuse the repetition; a repeated flag
    // simply takes its last setting.
    void setOption(const std::string& name, const std::string& value) {
        values[name].push_back(value);
    }
    void setFlag(const std::string& name, bool on) { flags[name] = on; }

    // The step, or what is wrong with its words.
    FileResult<SessionStep> complete() {
        // The order matters: the later stages convert numbers without testing them again, relying
        // on checkValues having passed. The required words come next, so that completeKind can
        // look at how the words combine.
        if (std::string fault = checkValues(); !fault.empty())
            return fileFailure(fault);
        if (std::string fault = checkRequired(); !fault.empty())
            return fileFailure(fault);
        if (std::string fault = completeKind(); !fault.empty())
            return fileFailure(fault);
        return step;
    }

  private:
    bool given(const std::string& name) const { return values.count(name) > 0; }
    // Gives an empty string for an option not given, which is also how the step's text fields say
    // so. Taking the first value loses nothing, as repetitions were refused earlier.
    std::string value(const std::string& name) const {
        const auto found = values.find(name);
        return found == values.end() ? std::string() : found->second.front();
    }
    bool flag(const std::string& name) const {
        const auto found = flags.find(name);
        return found != flags.end() && found->second;
    }
    std::string positional(std::size_t n) const {
        return n < positionals.size() ? positionals[n] : std::string();
    }

    // Each value on its own, in the order of the syntax.
    std::string checkValues() const {
        // Catches "export M FILE --all", where both words arrived before the flag and offer had no
        // reason to refuse the second.
        if (syntax.positionals.size() == 2 && positionals.size() == 2 && flag("--all"))
            return named("FILE", "con --all si indica solo FILE");
        for (const StepWordSyntax& o : syntax.options) {
            const auto found = values.find(o.name);
            if (found == values.end())
                continue;
            if (found->second.size() > 1)
                return named(o.name, "va indicato una volta sola.");
            if (std::string fault = valueFault(o.name, found->second.front()); !fault.empty())
                return fault;
        }
        return {};
    }

    // Options without a rule here, such as file names and labels, pass with whatever text they
    // have.
    std::string valueFault(const std::string& name, const std::string& text) const {
        if (name == "--until" || name == "--tol")
            return tolFault(name, text);
        if (name == "--max")
            return atLeastOneFault(name, text);
        if (name == "--sep")
            return memberFault(name, text, {",", ";"});
        if (name == "--form") {
            std::vector<std::string> forms = {"matrix", "vector", "csv", "omx"};
            // Import has no GeoPackage form, so the name is admitted for export alone.
            if (kind() == StepKind::exportMatrix)
                forms.push_back("gpkg");
            return memberFault(name, text, forms);
        }
        if (name == "--layer") {
            const auto n = wholeNumber(text);
            if (!n)
                return named(name, "\"" + text + "\" non è un valore valido.");
            // The limit keeps the later cast to int exact. Hexadecimal is read here as well, so
            // "0x10" means layer 16.
            if (*n < 0 || *n > 32767)
                return named(name, text + " non è tra 0 e 32767.");
        }
        return {};
    }

    // Positionals fill up from the left, so the first one beyond the words given is the one
    // reported. Import and export mark none as required and settle theirs in placePositionals.
    std::string checkRequired() const {
        for (std::size_t n = 0; n < syntax.positionals.size(); ++n)
            if (syntax.positionals[n].required && positionals.size() <= n)
                return missingText(syntax.positionals[n].name);
        for (const StepWordSyntax& o : syntax.options)
            if (o.required && !given(o.name))
                return missingText(o.name);
        return {};
    }

    // Fills the step's fields and returns a fault, or an empty string when the words go together.
    std::string completeKind() {
        switch (kind()) {
        case StepKind::load:
        case StepKind::save:
            return completeFile();
        case StepKind::beta:
            step.text = positional(0);
            return {};
        case StepKind::simulate:
        case StepKind::calibrateW:
        case StepKind::calibrateBeta:
            return completePress();
        case StepKind::fitBeta:
            step.tolerance = given("--tol") ? parseLeadingNumber(value("--tol")) : 1e-6;
            // The fit has its own default of 60 evaluations, which replaces the 100 that a
            // SessionStep starts with for presses.
            step.maxPresses = given("--max") ? std::stoi(value("--max")) : 60;
            return {};
        case StepKind::importMatrix:
        case StepKind::exportMatrix:
            return completeMatrix();
        case StepKind::info:
            step.json = flag("--json");
            return {};
        case StepKind::report:
            return completeReport();
        case StepKind::map:
            return completeMap();
        case StepKind::newArea:
            return completeNewArea();
        }
        return {};
    }

    // Used for load and save, and again by the report step for its page; the name is checked but
    // not changed.
    std::string completeFile() {
        step.file = positional(0);
        if (!namesAFile(step.file))
            return named("FILE", noFileNameMessage(step.file));
        return {};
    }

    std::string completePress() {
        // A fixed count and a stop rule contradict each other, so the step is refused rather than
        // one of them ignored.
        if (given("--until") && !positionals.empty())
            return named("N", "N e --until non vanno insieme: --max N limita le pressioni di "
                              "--until");
        // Without --until nothing would use the limit; refusing it shows the user that the run is
        // not bounded as they may think.
        if (given("--max") && !given("--until"))
            return named("--max", "--max vale solo con --until");
        // offer let in only whole numbers from 0 to 1000000, so the dereference and the cast to
        // int both hold.
        if (!positionals.empty())
            step.presses = static_cast<int>(*wholeNumber(positional(0)));
        // step.until is set only here; whether it holds a value is how a run until settled is told
        // from a fixed count.
        if (given("--until"))
            step.until = parseLeadingNumber(value("--until"));
        step.maxPresses = given("--max") ? std::stoi(value("--max")) : 100;
        return {};
    }

    // Copies both options as given, empty when absent; whether a geometry is needed is left to
    // each kind of step.
    void takeZoneWords() {
        step.zonesFile = value("--zones");
        step.zoneField = value("--zone-field");
    }

    std::string completeReport() {
        step.file = positional(0);
        step.jsonFile = value("--json");
        step.observedFile = value("--observed");
        step.costUnit = value("--cost-unit");
        takeZoneWords();
        if (std::string fault = completeFile(); !fault.empty())
            return fault;
        // An empty name means that no other state file was given, so it must not receive an
        // extension and turn into one.
        if (!step.observedFile.empty())
            step.observedFile = withDefaultExtension(step.observedFile, ".OMB");
        return {};
    }

    std::string completeMap() {
        step.matrixName = positional(0);
        step.file = positional(1);
        step.layer = given("--layer") ? static_cast<int>(*wholeNumber(value("--layer"))) : 0;
        step.column = value("--column");
        takeZoneWords();
        // Only names from the catalogue are taken; the modelled flows, which export lets through,
        // have no exception here.
        if (!isMatrixName(step.matrixName))
            return named("M", unknownMatrixMessage(step.matrixName));
        step.file = withDefaultExtension(step.file, ".svg");
        return {};
    }

    std::string completeNewArea() {
        step.file = positional(0);
        takeZoneWords();
        step.sectorsFile = value("--sectors");
        step.unitsFile = value("--units");
        step.occupationsFile = value("--occupations");
        // Checked by hand because zonesOption is shared with steps that can do without it and so
        // is not marked required in the table.
        if (step.zonesFile.empty())
            return missingText("--zones");
        return {};
    }

    // M and FILE are both optional words, so that "export FILE --all"
    // reads; which are missing is decided here.
    std::string placePositionals() {
        step.matrixName = positional(0);
        step.file = positional(1);
        // The single word of "export out.omx --all" was stored in the first place, so matrixName
        // holds "out.omx" and file is empty until the swap puts them right.
        if (step.allMatrices)
            std::swap(step.file, step.matrixName);
        else if (step.matrixName.empty())
            return missingText("M");
        if (step.file.empty())
            return missingText("FILE");
        return {};
    }

    std::string completeMatrix() {
        // Has to be set before placePositionals, which reads it to decide which word is the file.
        step.allMatrices = flag("--all");
        if (std::string fault = placePositionals(); !fault.empty())
            return fault;
        const bool exporting = kind() == StepKind::exportMatrix;
        // The modelled flows are a result of the model, so they can be exported but not imported.
        // With --all there is no name to check.
        if (!step.allMatrices && !isMatrixName(step.matrixName) &&
            !(exporting && step.matrixName == modelledFlowsName))
            return named("M", unknownMatrixMessage(step.matrixName));
        readMatrixOptions();
        const std::string formText = value("--form");
        // An explicit --form wins over the file name; without it, the name decides.
        step.form = formText.empty() ? formForFileName(step.file) : formFromName(formText);
        // Here too the extension counts only without --form, so "--form csv" with a name ending in
        // .gpkg still writes CSV.
        step.geoPackage = formText == "gpkg" || (formText.empty() && endsWithGpkg(step.file));
        // Leaves before the zone options are refused and before formFault, whose rules are for the
        // other layouts.
        if (step.geoPackage)
            return completeGeoPackage();
        if (!step.zonesFile.empty() || !step.zoneField.empty())
            return named(step.zonesFile.empty() ? "--zone-field" : "--zones",
                         "vale solo per i file gpkg");
        if (std::string fault = formFault(); !fault.empty())
            return fault;
        if (!namesAFile(step.file))
            return named("FILE", noFileNameMessage(step.file));
        // Records are placed by the labels they carry, so reading by position would contradict
        // them.
        if (step.longForm && step.byPosition)
            return named("--long", "i record si leggono per etichetta; --by-position non vale");
        // Done last, once the form is settled and the name is known to name a file.
        step.file = withFormExtension(step.file, step.form);
        return {};
    }

    // Serves import and export alike: an option that one of them does not have was never stored in
    // the draft, so it reads as empty or off.
    void readMatrixOptions() {
        // Kept apart from the number because an explicit --layer 0 and no --layer at all mean
        // different things for OMX.
        step.layerChosen = given("--layer");
        step.layer = step.layerChosen ? static_cast<int>(*wholeNumber(value("--layer"))) : 0;
        const std::string separator = value("--sep");
        step.separator = separator.empty() ? '\0' : separator.front();
        step.byPosition = flag("--by-position");
        step.allowNonFinite = flag("--allow-nonfinite");
        step.strict = flag("--strict");
        step.omxName = value("--name");
        step.byIndex = flag("--by-index");
        step.omxLookup = value("--lookup");
        step.longForm = flag("--long");
        step.allLayers = flag("--all-layers");
        takeZoneWords();
    }

    // The options that hold only for some forms.
    std::string formFault() const {
        const bool layered = step.form == MatrixForm::csv || step.form == MatrixForm::omx;
        // The text forms hold only layer 0, so an explicit --layer 0 is harmless and passes, while
        // --layer 2 is refused.
        if (step.layerChosen && !layered && step.layer != 0)
            return named("--layer", "i file di testo hanno solo lo strato 0; --layer vale per "
                                    "--form csv e omx");
        const bool omx = step.form == MatrixForm::omx;
        // The options tested here and the names chosen below must stay in step: the last name is
        // the fallback, so an option added to the test alone would be reported as --name.
        if (!omx &&
            (!step.omxName.empty() || step.byIndex || step.allMatrices || !step.omxLookup.empty()))
            return named(step.allMatrices          ? "--all"
                         : step.byIndex            ? "--by-index"
                         : !step.omxLookup.empty() ? "--lookup"
                                                   : "--name",
                         "vale solo per i file omx");
        // Reading by index leaves the lookups aside, so naming one of them would have no effect.
        if (step.byIndex && !step.omxLookup.empty())
            return named("--lookup", "--by-index non guarda le tabelle /lookup");
        // Tests layerChosen and not the number, so even --layer 0 is refused beside --all.
        if (step.allMatrices && step.layerChosen)
            return named("--all", "--all scrive ogni strato; --layer non vale");
        const bool csv = step.form == MatrixForm::csv;
        // The same pairing as for OMX, with --allow-nonfinite as the fallback name.
        if (!csv && (step.separator != 0 || step.byPosition || step.allLayers ||
                     step.allowNonFinite || step.longForm))
            return named(step.separator != 0 ? "--sep"
                         : step.byPosition   ? "--by-position"
                         : step.allLayers    ? "--all-layers"
                         : step.longForm     ? "--long"
                                             : "--allow-nonfinite",
                         "vale solo per i file csv");
        // CSV and OMX do not go through the text reading that --strict tightens.
        if (step.strict && (csv || omx))
            return named("--strict", "vale solo per i file di testo (matrix, vector)");
        if (step.allLayers && step.layerChosen)
            return named("--all-layers", "--all-layers scrive ogni strato; --layer non vale");
        return {};
    }

    // Repeats the refusals that formFault would make, as this path does not pass through it.
    // --layer stays allowed, since a GeoPackage holds the columns of one layer.
    std::string completeGeoPackage() {
        if (step.allMatrices || step.allLayers || step.separator != 0)
            return named(step.allMatrices ? "--all"
                         : step.allLayers ? "--all-layers"
                                          : "--sep",
                         "non vale per i file gpkg");
        if (step.matrixName == modelledFlowsName)
            return named("M", "FijCal non si scrive in un GeoPackage");
        step.file = withDefaultExtension(step.file, ".gpkg");
        return {};
    }

    const StepSyntax& syntax;
    // Starts with the defaults of SessionStep, which the complete functions overwrite.
    SessionStep step;
    std::vector<std::string> positionals;
    std::map<std::string, std::vector<std::string>> values;
    std::map<std::string, bool> flags;
};

// A flag given as "--json=false".
std::optional<bool> flagValue(const std::string& text) {
    if (text == "true" || text == "1" || text == "yes" || text == "on")
        return true;
    if (text == "false" || text == "0" || text == "no" || text == "off")
        return false;
    return std::nullopt;
}

// Reads the words left to right into steps.
class WordReader {
  public:
    // Holds both lists by reference, so they have to live until read() returns.
    WordReader(const std::vector<std::string>& w, const std::vector<OuterOption>& o)
        : words(w), outer(o) {}

    FileResult<ParsedSteps> read() {
        // next may move on further inside readWord, when an option takes the following word as its
        // value.
        while (next < words.size() && !parsed.ended)
            if (std::string fault = readWord(words[next++]); !fault.empty())
                return fileFailure(fault);
        // No step name follows the last step, so it is completed here.
        if (std::string fault = finishStep(); !fault.empty())
            return fileFailure(fault);
        return parsed;
    }

  private:
    std::string readWord(const std::string& word) {
        // Inside a step "--" is skipped and does not switch options off for the words after it.
        // Before the first step it goes on as an unknown option and is kept as unexpected.
        if (word == "--" && draft)
            return {};
        if (looksLikeOption(word))
            return readOption(word);
        // The open step has the first claim on a word, before it is looked up as a step name: in
        // "load save" the second word is the file to load.
        if (draft && draft->offer(word))
            return {};
        if (const StepSyntax* syntax = syntaxNamed(word)) {
            // The previous step must be completed first, because emplace destroys its draft.
            if (std::string fault = finishStep(); !fault.empty())
                return fault;
            draft.emplace(*syntax);
            return {};
        }
        keepUnexpected(word);
        return {};
    }

    std::string readOption(const std::string& word) {
        // Only words that begin with two dashes are split at '='. Without a split equals is npos,
        // and substr then gives the whole word as the name.
        const std::size_t equals = word.rfind("--", 0) == 0 ? word.find('=') : std::string::npos;
        const std::string name = word.substr(0, equals);
        // The open step's own options come before the outer ones, so a name that both have belongs
        // to the step while one is being read.
        const StepWordSyntax* option = draft ? draft->option(name) : nullptr;
        if (option)
            return readStepOption(*option, word, equals);
        for (const OuterOption& o : outer)
            if (name == o.name) {
                readOuterOption(o, word, equals);
                return {};
            }
        keepUnexpected(word);
        return {};
    }

    std::string readStepOption(const StepWordSyntax& option, const std::string& word,
                               std::size_t equals) {
        const std::string name = option.name;
        if (!option.takesValue) {
            // A bare flag means on, and it does not take the next word: after "info --json" a
            // following word is read on its own.
            const auto on = equals == std::string::npos ? std::optional<bool>(true)
                                                        : flagValue(word.substr(equals + 1));
            if (!on)
                return named(name, "\"" + word.substr(equals + 1) + "\" non è un valore valido.");
            draft->setFlag(name, *on);
            return {};
        }
        std::string value;
        if (equals != std::string::npos)
            value = word.substr(equals + 1);
        else if (next < words.size() && !looksLikeOption(words[next]))
            value = words[next++];
        else
            return missingValue(option);
        // "--zones=" with nothing after the sign counts as a missing value, not as an empty one.
        if (equals != std::string::npos && value.empty())
            return missingValue(option);
        draft->setOption(name, value);
        return {};
    }

    static std::string missingValue(const StepWordSyntax& option) {
        return named(option.name, std::string("manca il valore (") + option.valueText + ").");
    }

    // Outer options are passed on word for word, for the caller to interpret. The word after one
    // that takes a value goes with it even if it looks like an option.
    void readOuterOption(const OuterOption& o, const std::string& word, std::size_t equals) {
        parsed.outerWords.push_back(word);
        if (o.takesValue && equals == std::string::npos && next < words.size())
            parsed.outerWords.push_back(words[next++]);
        // An ending option stops the reading at once; endedIn records the step that was open, if
        // there was one.
        if (o.ending) {
            parsed.ended = true;
            if (draft)
                parsed.endedIn = draft->kind();
        }
    }

    void keepUnexpected(const std::string& word) {
        // The first unexpected word is the one to report. The separate flag is needed because that
        // word may itself be empty.
        if (parsed.anyUnexpected)
            return;
        parsed.anyUnexpected = true;
        parsed.unexpected = word;
    }

    // The step being read is complete: appended, or its fault said. After
    // an ending option it is not: its words were not all read.
    std::string finishStep() {
        if (!draft || parsed.ended)
            return {};
        FileResult<SessionStep> step = draft->complete();
        // Cleared whatever the result, so that the same draft cannot be completed twice.
        draft.reset();
        if (!step)
            return step.message();
        parsed.steps.push_back(std::move(*step));
        return {};
    }

    const std::vector<std::string>& words;
    const std::vector<OuterOption>& outer;
    std::size_t next = 0;
    // Empty until the first step name is met; words before that can only be outer options, step
    // names or unexpected.
    std::optional<StepDraft> draft;
    ParsedSteps parsed;
};

} // namespace

const std::vector<StepSyntax>& stepSyntaxes() {
    // Built on the first call and kept, since drafts and lookups hold references and pointers into
    // it.
    static const std::vector<StepSyntax> syntaxes = makeSyntaxes();
    return syntaxes;
}

// Success does not mean that every word was understood: an unexpected one is noted in the result,
// and stepListFault turns it into a message.
FileResult<ParsedSteps> parseSteps(const std::vector<std::string>& words,
                                   const std::vector<OuterOption>& outer) {
    return WordReader(words, outer).read();
}

std::string stepListFault(const ParsedSteps& parsed) {
    // Comes before the test for an empty list, so that a mistyped step name is quoted back instead
    // of hidden behind "nessun passo indicato".
    if (parsed.anyUnexpected) {
        const std::string word = "\"" + parsed.unexpected + "\"";
        // A leading dash decides whether the word is called an option or a step; the test for
        // empty guards front().
        if (!parsed.unexpected.empty() && parsed.unexpected.front() == '-')
            return "opzione " + word + " non prevista qui.";
        return word + " non è un passo né un argomento del passo che lo precede.";
    }
    if (parsed.steps.empty())
        return "nessun passo indicato.";
    // A single new-area passes; beside any other step, before or after it, the whole list is
    // refused.
    if (parsed.steps.size() > 1 &&
        std::any_of(parsed.steps.begin(), parsed.steps.end(),
                    [](const SessionStep& s) { return s.kind == StepKind::newArea; }))
        return "new-area va da solo: crea l'area, che poi si apre con --dir.";
    return {};
}

} // namespace ombrive
