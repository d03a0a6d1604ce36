/*
 * Turns the words of the ombrive-batch command line into a BatchPlan, or into a help or error text
 * in Italian with an exit status. Two parsers share the work: parseSteps reads the steps and sets
 * the outer words apart, then CLI11 reads those as the tool's own options. CLI11 also holds one
 * subcommand per step syntax, which serves to lay out the help from the guide texts.
 * parseCommandLine drives this in a fixed order: register the options, split the words, answer a
 * help request, parse the outer options, check the step list, fill the plan.
 */
#include "batch/BatchCommandLine.h"

#include "io/StudyAreaFiles.h"
#include "session/StepParser.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>

namespace ombrive {

namespace {

// The label files' names, broken after the eighth to fit the help's width.
std::string labelFileList() {
    // Index 8 alone breaks the line, so a tenth name would lengthen the second line of the list.
    std::string list;
    for (std::size_t n = 0; n < labelFileGroups.size(); ++n)
        list += std::string(n == 0 ? "" : n == 8 ? ",\n" : ", ") + labelFileGroups[n].fileName;
    return list;
}

// The file names are inserted from labelFileGroups, but their number, "nove", is written by hand
// here and again in the new-area guide; a change in the number of label files needs both texts
// edited.
const std::string description =
    "Esegue il modello di Ombrive' senza finestre. Legge le nove etichette della cartella\n(" +
    labelFileList() +
    "), crea lo stesso stato del programma desktop avviato lì (ogni matrice al\n"
    "valore iniziale, beta 1.0) ed esegue i passi da sinistra a destra su quello stato.\n"
    "Ogni passo fa esattamente ciò che fa l'azione corrispondente del programma desktop.\n"
    "Con --dir DIR lavora in DIR come il programma avviato lì: le etichette e i nomi di\n"
    "file relativi partono da DIR. Gli esempi qui sotto partono da examples/sample.";

// What each step does, with examples: the whole list closes the main help,
// each entry closes the help of its own step.
struct StepGuide {
    // The key by which guideOf finds the text for a step's own help.
    StepKind kind;
    const char* text;
};

// wholeGuide prints the entries in this order. Each text begins right after the opening
// parenthesis and ends without a line break, because the code that joins them adds the breaks; an
// extra one would show as a blank line.
const StepGuide stepGuides[] = {
    {StepKind::load, R"guide(  load FILE
      Carica un file di stato, come "LOAD". Un nome senza alcun punto riceve ".OMB".
      Il file deve avere la dimensione data dalle etichette della cartella.
      Beta prende il valore mostrato nel campo Beta, con sei decimali.
      es.: ombrive-batch load sample.OMB info)guide"},
    {StepKind::save, R"guide(  save FILE
      Salva il file di stato, come "SAVE" (stessa regola ".OMB"); il file è completo
      oppure non viene scritto affatto.
      es.: ombrive-batch load sample save copia.OMB)guide"},
    {StepKind::beta, R"guide(  beta TESTO
      Come scrivere TESTO nel campo Beta: un numero, con la virgola o il punto per i
      decimali ("0,12" dà 0.12); un testo che non è un numero ferma l'esecuzione.
      es.: ombrive-batch load sample beta 0.15 simulate)guide"},
    {StepKind::simulate, R"guide(  simulate [N] | simulate --until TOL [--max N]
      Preme "Simula" N volte (predefinito 1). Con --until preme finché la variazione
      di una pressione, il massimo su E e P di |nuovo - vecchio| / max(|vecchio|, 1),
      è al più TOL, al massimo N volte (predefinito 100); stampa per ogni pressione
      press=<numero> change=<variazione>.
      es.: ombrive-batch load sample simulate 10 save dopo.OMB
      es.: ombrive-batch load sample simulate --until 1e-6 save fisso.OMB)guide"},
    {StepKind::calibrateW, R"guide(  calibrate-w [N] | calibrate-w --until TOL [--max N]
      Preme "Calib. W" N volte (predefinito 1). Con --until preme finché la massima
      variazione relativa di un peso, |nuovo / f - vecchio| / |vecchio| sui pesi che non
      erano 0, è al più TOL, al massimo N volte (predefinito 100); f è il fattore per
      cui è cambiata la somma della sua colonna, che non cambia alcuna probabilità.
      es.: ombrive-batch load sample fit-beta calibrate-w --until 1e-4 --max 1000)guide"},
    {StepKind::calibrateBeta, R"guide(  calibrate-beta [N] | calibrate-beta --until TOL [--max N]
      Preme "Calib. Beta" N volte (predefinito 1); dopo ogni pressione stampa la riga
      beta=<campo Beta> cTot=<campo cTot> cTotCal=<campo cTot (cal)>. Con --until preme
      finché r = |cTotCal / cTot - 1| è al più TOL, oppure finché il campo Beta
      mostra un testo già mostrato (punto fisso o ciclo), al massimo N volte.
      es.: ombrive-batch load sample calibrate-beta 8
      es.: ombrive-batch load sample calibrate-beta --until 1e-3)guide"},
    {StepKind::fitBeta, R"guide(  fit-beta [--tol TOL] [--max N]
      Cerca in [-10, 10] il beta al quale il costo totale modellato eguaglia quello
      osservato, |cTotCal / cTot - 1| <= TOL (predefinito 1e-6), con al massimo N
      valutazioni (predefinito 60), ognuna con i conti di "Calib. Beta" a quel beta.
      Alla fine Oi e Dj sono quelli di "Calib. Beta" e beta è il valore mostrato con
      sei decimali. Stampa una riga per valutazione e il risultato. Se nessun beta in
      [-10, 10] raggiunge il costo osservato, o non ci sono flussi, non cambia nulla
      e il passo fallisce.
      es.: ombrive-batch load sample fit-beta save calibrato.OMB)guide"},
    {StepKind::importMatrix,
     R"guide(  import M FILE [--form matrix|vector|csv|omx] [--layer K] [--sep ,|;] [--by-position]
                  [--allow-nonfinite] [--strict] [--name NOME] [--lookup NOME] [--by-index]
                  [--long]
      Legge la matrice M da FILE, come "Carica" nell'editor di M. Un CSV o un OMX che non
      ha la forma o le etichette di M non cambia nulla; un CSV con nan o infiniti
      nemmeno, salvo --allow-nonfinite. Per i file di testo ogni riga con un valore non
      scritto per intero (tabulazioni, "3714,75", "abc", fuori dal campo dei float) è
      segnalata su stderr; con --strict il file non cambia nulla.
      es.: ombrive-batch load sample import Cij costi.csv save mio.OMB
      es.: ombrive-batch load sample import Cij skim.omx --name tempo_auto)guide"},
    {StepKind::exportMatrix,
     R"guide(  export M FILE [--form matrix|vector|csv|omx] [--layer K] [--sep ,|;] [--all-layers]
  export FILE.omx --all
      Scrive la matrice M in FILE, come "Salva" nell'editor di M.
      es.: ombrive-batch load sample export E E.csv
      es.: ombrive-batch load sample simulate export "Pij (r)" pendolari.csv --layer 1
      es.: ombrive-batch load sample simulate export luoghi.omx --all
      es.: ombrive-batch load sample simulate export Pij Pij.csv --all-layers)guide"},
    {StepKind::info, R"guide(  info [--json]
      Conteggi dei gruppi, dimensioni, inizi dei gruppi e nomi di ogni asse; con --json
      un unico oggetto JSON.
      es.: ombrive-batch --dir examples/sample info --json)guide"},
    {StepKind::report, R"guide(  report FILE [--json FILE] [--observed FILE] [--cost-unit TEXT]
      Scrive in FILE una pagina HTML autonoma su quanto il modello riproduce i dati
      osservati: flussi Fij contro i flussi modellati di "Calib. Beta" al beta
      corrente e contro i pendolari del modello (Pij (r)), E contro Esim e P contro
      Psim di un passaggio di "Calib. W" (SRMSE, R^2 = 1 - SSres/SStot, parte comune,
      indice di Sorensen, costo medio, distribuzione dei costi, scarti massimi, totali
      per zona), con grafici, le definizioni e la storia delle pressioni di questa
      esecuzione. Con --json scrive le stesse cifre in JSON. Con --observed prende E, P
      e Fij osservati da un altro file di stato della stessa area. --cost-unit dà
      l'unità dei costi Cij (per es. minuti). Non cambia nessuna matrice dello stato.
      Se la cartella ha la geometria delle zone (zone.gpkg, zone.geojson o zone.shp), o
      con --zones GEOFILE [--zone-field F], la pagina ha anche le mappe: E e P osservati
      e modellati per zona, il loro scarto, i pesi W e i flussi maggiori.
      es.: ombrive-batch load sample calibrate-w --until 1e-5 fit-beta report r.html)guide"},
    {StepKind::map,
     R"guide(  map M FILE.svg|FILE.png [--layer K] [--column C] [--zones GEOFILE] [--zone-field F]
      Disegna una mappa delle zone colorate per il valore di una colonna di M (un
      settore, una categoria, una destinazione; senza --column la somma delle colonne),
      con la legenda delle classi e la scala; le unità puntuali sono quadrati. M deve
      avere una riga per zona o per località. C è un'etichetta delle colonne o un
      numero da 0. La geometria è quella della cartella (zone.gpkg, zone.geojson,
      zone.shp) o GEOFILE, un file vettoriale che GDAL legge (GeoPackage, Shapefile,
      GeoJSON, FlatGeobuf, CSV con x,y o lon,lat); le zone si riconoscono dall'attributo
      F, o senza --zone-field da quello i cui valori sono le etichette delle zone.
      es.: ombrive-batch load sample map E E.svg --column Costruzioni
      es.: ombrive-batch load sample simulate map P residenti.png)guide"},
    {StepKind::newArea,
     R"guide(  new-area DIR --zones GEOFILE|ZONE.csv [--zone-field F] --sectors SETTORI.csv
                  [--units UNITA.csv] [--occupations OCC.csv]
      Crea in DIR una nuova area di studio: le nove etichette (UTF-8) e uno stato
      iniziale "area.OMB". Le zone vengono da GEOFILE (i valori dell'attributo F, che
      viene copiato in DIR come zone.gpkg) o dalla prima colonna di ZONE.csv. SETTORI.csv
      ha le colonne nome,gruppo, con gruppo ind, mot, simp, simppop o spop; UNITA.csv
      nome,gruppo con gruppo enel o porto (e, facoltative, x,y nel piano della
      geometria); OCC.csv una categoria di occupati per riga. Una cartella che ha già
      delle etichette non viene toccata. Va da solo sulla riga di comando.
      es.: ombrive-batch new-area nuova --zones comuni.gpkg --zone-field nome --sectors settori.csv)guide"},
};

// Starts with a line break, unlike the step entries, so guideOf can append it straight after the
// text for import or export.
const char* const matrixGuide = R"guide(
  Per import ed export M è il titolo dell'editor: E, Gamma, C, P, D, T, W, Cij, Delta,
  Tfr, Fij, Oi, Dj, "Pij (r)" (anche PijR), Pij, e inoltre Esim e Psim; per export
  anche FijCal, i flussi modellati di "Calib. Beta" al beta corrente (calcolati al
  momento, mai memorizzati).
  matrix e vector sono i file di testo dell'editor, strato 0 (C con sei decimali);
  csv è una tabella con le etichette di un solo strato (--layer K, predefinito 0):
  in lettura righe e colonne si trovano per etichetta, in qualunque ordine; una
  etichetta sconosciuta, ripetuta o mancante ferma la lettura senza cambiare nulla.
    --sep ,|;     (csv) il separatore dei campi: ',' col punto decimale, ';' con la
                  virgola decimale (come scrivono i fogli di calcolo in italiano);
                  in lettura, senza --sep, lo si ricava dalla prima riga del file
    --by-position (import csv) righe e colonne nell'ordine della matrice, senza
                  guardare le etichette
    --all-layers  (export csv) ogni strato in formato lungo, una riga per elemento:
                  strato,riga,colonna,valore (per pandas e i fogli di calcolo)
  omx è il formato Open Matrix (HDF5) dei modelli di trasporto: ogni strato è una
  matrice OMX, col titolo di M se M ha un solo strato, altrimenti col nome del suo
  settore o della sua categoria (con --layer K solo lo strato K); le tabelle /lookup
  "labels" e "ids" danno etichette e numeri di righe e colonne (i numeri delle zone
  quando le etichette sono numeri, se no le posizioni da 1). In lettura la forma
  (SHAPE) deve essere quella di M; ogni voce delle tabelle /lookup (testi o numeri,
  con qualunque nome) si cerca fra le etichette e righe e colonne vanno al loro
  posto, in qualunque ordine il file le abbia; una voce che non è un'etichetta, o
  un'etichetta ripetuta, ferma la lettura senza cambiare nulla. Un filtro di
  compressione mancante (lzf, blosc) viene nominato, con il modo di risalvare il file.
    --lookup NOME (import omx) solo la tabella /lookup/NOME dà righe e colonne
    --name NOME   (import omx) legge la matrice OMX NOME; senza, quella col nome di M
                  o l'unica del file
    --by-index    (import omx) non confronta le tabelle /lookup: legge per posizione
    --all         (export omx) scrive in un solo file ogni matrice luogo x luogo dello
                  stato: Cij, Fij e ogni strato di Pij; M non si indica
  gpkg (export) scrive un GeoPackage per un GIS: le zone (geometria della cartella o
  --zones GEOFILE [--zone-field F]) con un attributo per colonna dello strato K di M,
  e le unità puntuali che hanno una posizione; M deve avere una riga per zona o località.
    --long        (import csv) record origine,destinazione,valore per etichetta (o
                  numero della tabella di OMX), per Fij, Cij e ogni matrice luogo x
                  luogo: le coppie assenti valgono 0; una coppia ripetuta o un luogo
                  sconosciuto fermano la lettura senza cambiare nulla
  Senza --form: csv se FILE finisce in .csv, omx se finisce in .omx, gpkg se finisce in
  .gpkg, altrimenti matrix.
  Un nome senza alcun punto riceve ".TXT" (".CSV" per csv, ".OMX" per omx).)guide";

// Used by wholeGuide and not by guideOf, since --history belongs to the tool and not to a step, so
// it shows in the main help alone. The column names are typed by hand and must be kept equal to
// the header of the history file.
const char* const historyGuide = R"guide(
  Con --history FILE.csv ogni pressione di ogni passo (e ogni valutazione di fit-beta)
  aggiunge subito una riga step,press,beta,cTot,cTotCal,change al file, che si può
  seguire con tail -f durante un'esecuzione lunga. Il file nasce alla prima pressione;
  una cronologia già scritta così riceve le righe nuove in fondo, mentre ogni altro
  file, uno protetto da scrittura o uno che non è un file regolare è rifiutato prima
  di ogni passo, senza toccarlo.)guide";

// The words "prima dei passi" matter: import has a --strict of its own, explained in its entry,
// about the values in a text file. The flag described here is the one that sets plan.strictLabels.
const char* const strictGuide = R"guide(
  Con --strict (prima dei passi) un file di etichette il cui numero di nomi non è
  quello dichiarato ferma tutto prima di ogni passo; senza, lo dice su stderr.)guide";

// sweep has no entry in stepGuides because it is a command by itself; this text gives its usage
// and leaves the details to its own help.
const char* const sweepGuide = R"guide(
Molti scenari "what-if" da uno stesso stato di base (un comando a sé, non un passo):
  ombrive-batch [--dir DIR] sweep FILE --out DIR [--jobs N] [--shard K/M] [--resume]
                [--save-states] [--report FILE.html]
      es.: ombrive-batch --dir examples/sample sweep scenari.json --out risultati
      I dettagli: ombrive-batch sweep --help)guide";

// The statuses are written as digits here, while the code below returns badCommandLineStatus for a
// refused line; if that constant changes, this text has to change with it.
const char* const exitGuide = R"guide(
Stato di uscita: 0 se tutti i passi riescono; 1 se un passo fallisce (il messaggio su
stderr nomina il passo, il file e, per un file errato, la riga); 2 per una riga di
comando non valida; 3 se tutti i passi riescono ma un passo con --until (o fit-beta)
non si è stabilizzato: si è fermato su --max o su un ciclo del campo Beta (lo dice
su stderr; i passi seguenti vengono eseguiti lo stesso). I passi dopo quello fallito
non vengono eseguiti.)guide";

// A kind without an entry leaves the text empty, except that import and export still get
// matrixGuide. Both carry the long explanation because the help of one step has to be complete
// without the main help.
std::string guideOf(StepKind kind) {
    std::string text;
    for (const StepGuide& g : stepGuides)
        if (g.kind == kind)
            text = g.text;
    if (kind == StepKind::importMatrix || kind == StepKind::exportMatrix)
        text += matrixGuide;
    return text;
}

// Walks the table itself instead of calling guideOf, which would repeat matrixGuide under import
// and again under export. The shared guides open with a line break of their own, so the one added
// before each makes a blank line between sections, while the step entries follow one another
// without a gap.
std::string wholeGuide() {
    std::string text = "Passi, eseguiti da sinistra a destra sullo stesso stato:";
    for (const StepGuide& g : stepGuides)
        text += std::string("\n") + g.text;
    return text + "\n" + matrixGuide + "\n" + historyGuide + "\n" + strictGuide + "\n" +
           sweepGuide + "\n" + exitGuide;
}

// The usage line says that steps follow one another.
class UsageFormatter : public CLI::Formatter {
  public:
    // Replaces the usage line of the top-level app alone. An app with a parent is a step's
    // subcommand and keeps CLI11's usage, which shows that step's own arguments.
    std::string make_usage(const CLI::App* app, std::string name) const override {
        if (app->get_parent() != nullptr)
            return CLI::Formatter::make_usage(app, name);
        // With the labels from translateLabels and the name passed by printHelp this gives "Uso:
        // ombrive-batch [OPZIONI] PASSO [PASSO ...]". The labels are looked up and not written
        // out, so the translation stays in one place.
        return "\n" + get_label("Usage") + ":" + (name.empty() ? "" : " ") + name + " [" +
               get_label("OPTIONS") + "] " + get_label("SUBCOMMAND") + " [" +
               get_label("SUBCOMMAND") + " ...]\n";
    }
};

// The steps as the help lists them, from the session's syntax of each: the
// words are read by the session's parser, never by these subcommands.
void addStepHelp(CLI::App& app) {
    // CLI11 gives a new subcommand its parent's formatter, option defaults and footer as they are
    // at that moment. So translateLabels must run before this function, and the footer is replaced
    // below: otherwise the help of a step would end with the whole guide.
    for (const StepSyntax& syntax : stepSyntaxes()) {
        CLI::App* sub = app.add_subcommand(stepName(syntax.kind), syntax.summary);
        sub->group("Passi");
        // Without this the step would show the description of the parent's help flag, which speaks
        // of the main help.
        sub->set_help_flag("-h,--help", "Mostra l'aiuto di questo passo ed esce");
        sub->footer(guideOf(syntax.kind));
        for (const auto* words : {&syntax.positionals, &syntax.options})
            for (const StepWordSyntax& word : *words) {
                // No variable is bound to the option or flag, since it exists to be listed. Its
                // name decides where: CLI11 takes a name without dashes as a positional and one
                // with dashes as an option.
                CLI::Option* shown = word.takesValue ? sub->add_option(word.name, word.help)
                                                     : sub->add_flag(word.name, word.help);
                // Shows the placeholder given by the syntax in place of the type name CLI11 would
                // print.
                shown->type_name(word.valueText);
                // Adds the "OBBLIGATORIO" mark to the entry, in the wording set by
                // translateLabels.
                if (word.required)
                    shown->required();
            }
    }
}

// The help of one step, or with none the whole guide.
void printHelp(const CLI::App& app, std::optional<StepKind> step, std::ostream& out) {
    // get_subcommand throws when the name is unknown. The lookup works because addStepHelp named
    // the subcommands with the same stepName, so a kind that can end in a help request needs an
    // entry in stepSyntaxes.
    const CLI::App* asking = step ? app.get_subcommand(stepName(*step)) : &app;
    const std::string name =
        asking == &app ? "ombrive-batch" : "ombrive-batch " + asking->get_name();
    // The formatter is called directly, with the name built above, so that the usage line shows
    // the full command: for a step named load it reads "ombrive-batch load" and not just "load".
    out << asking->get_formatter()->make_help(asking, name, CLI::AppFormatMode::Normal);
}

// The batch tool's own options, which may stand anywhere among the steps.
const std::vector<OuterOption> batchOptions = {
    {"--dir", true, false}, {"--history", true, false}, {"--strict", false, false},
    {"-h", false, true},    {"--help", false, true},
};

} // namespace

void translateLabels(CLI::App& app) {
    // The app and the subcommands made from it later share this one formatter object, so the
    // labels set through it below reach the help of the steps as well.
    app.formatter(std::make_shared<UsageFormatter>());
    auto formatter = app.get_formatter();
    // The first argument is the key the formatter asks for, upper and lower case included. A key
    // without an entry is shown as it is, in English.
    formatter->label("Usage", "Uso");
    formatter->label("OPTIONS", "OPZIONI");
    formatter->label("SUBCOMMAND", "PASSO");
    formatter->label("SUBCOMMANDS", "PASSI");
    formatter->label("Options", "Opzioni");
    formatter->label("Positionals", "Argomenti");
    formatter->label("Subcommands", "Passi");
    formatter->label("REQUIRED", "OBBLIGATORIO");
    // Width of the left column with names and placeholders; a longer entry has its description
    // start on the next line.
    formatter->column_width(28);
    // Subcommands added later take these defaults with them.
    app.option_defaults()->group("Opzioni");
}

namespace {

// The parser's own wording, taken apart: "NAME: At Most 1 required but
// received 2" and the like.
std::string translatedParserText(const std::string& text) {
    // The patterns are static, so they are compiled at the first call and kept. regex_match needs
    // the whole text to fit, so a message worded in another way falls through to the last return
    // and stays in English. The patterns follow CLI11's phrases exactly: if the library rewords
    // one, that message loses its translation but is still shown.
    static const std::regex atMost(R"((.*): At Most (\d+) required but received (\d+))");
    static const std::regex atLeast(R"((.*): At Least (\d+) required but received (\d+))");
    static const std::regex missing(R"((.*): (\d+) required (.*) missing)");
    static const std::regex convert(R"(Could not convert: (.*) = (.*))");
    // Takes the bounds with or without square brackets, joined by " - " or " to ": "[1 - 8]" and
    // "1 to 8" both give 1 and 8. The last group is lazy so that the closing bracket stays out of
    // it.
    static const std::regex range(R"((.*): Value (.*) not in range \[?(.*?)(?: - | to )(.*?)\]?)");
    // Fits both the singular "argument was" and the plural "arguments were".
    static const std::regex extras(R"(The following arguments? (?:was|were) not expected: (.*))");
    std::smatch m;
    // A limit of 1 has its own sentence, because exceeding it means the option was repeated:
    // "--dir: At Most 1 required but received 2" becomes "--dir: va indicato una volta sola." A
    // larger limit names both counts.
    if (std::regex_match(text, m, atMost))
        return m[2] == "1"
                   ? m[1].str() + ": va indicato una volta sola."
                   : m[1].str() + ": al massimo " + m[2].str() + " valori, non " + m[3].str() + ".";
    if (std::regex_match(text, m, atLeast))
        return m[1].str() + ": almeno " + m[2].str() + " valori, non " + m[3].str() + ".";
    // "--dir: 1 required DIR missing" becomes "--dir: manca il valore (DIR)."; the count in m[2]
    // is dropped.
    if (std::regex_match(text, m, missing))
        return m[1].str() + ": manca il valore (" + m[3].str() + ").";
    if (std::regex_match(text, m, convert))
        return m[1].str() + ": \"" + m[2].str() + "\" non è un valore valido.";
    if (std::regex_match(text, m, range))
        return m[1].str() + ": " + m[2].str() + " non è tra " + m[3].str() + " e " + m[4].str() +
               ".";
    if (std::regex_match(text, m, extras))
        return "argomenti non previsti: " + m[1].str() + ".";
    return text;
}

} // namespace

std::string parseErrorText(const CLI::ParseError& e) {
    const std::string text = e.what();
    const std::string required = " is required";
    // CLI11 raises RequiredError with other wordings too, so the ending is tested as well: "--out
    // is required" loses its last 12 characters and becomes "manca l'argomento --out." The size
    // test must come first, because the unsigned subtraction after it would wrap on a shorter
    // text; being strict, it also demands a name before the ending.
    if (e.get_name() == "RequiredError" && text.size() > required.size() &&
        text.compare(text.size() - required.size(), required.size(), required) == 0)
        return "manca l'argomento " + text.substr(0, text.size() - required.size()) + ".";
    return translatedParserText(text);
}

// The outcome says whether to go on and, if not, with which status to exit: {false, 0} after help,
// {false, badCommandLineStatus} after a refusal, {true, 0} once plan is filled. Help goes to out,
// refusals to err.
CommandLineOutcome parseCommandLine(int argc, const char* const* argv, BatchPlan& plan,
                                    std::ostream& out, std::ostream& err) {
    CLI::App app(description, "ombrive-batch");
    translateLabels(app);
    app.option_defaults()->group("Opzioni");
    app.set_help_flag("-h,--help", "Mostra questo aiuto ed esce");
    app.footer(wholeGuide());
    std::string dir, history;
    // CLI11 keeps references to dir, history and strictLabels and writes them during app.parse; an
    // option that is absent leaves its empty string or false.
    app.add_option("--dir", dir, "La cartella dell'area di studio (predefinita: quella corrente)")
        ->type_name("DIR");
    app.add_option("--history", history,
                   "Una riga CSV per ogni pressione, scritta subito (vedi sotto)")
        ->type_name("FILE");
    bool strictLabels = false;
    // An option registered on app must also stand in batchOptions, the list parseSteps is given to
    // tell the tool's own options from the steps.
    app.add_flag("--strict", strictLabels,
                 "Rifiuta un file di etichette il cui numero di nomi non è quello dichiarato");
    addStepHelp(app);

    // Cleared before anything can fail, so a refusal or a help request leaves no steps from an
    // earlier use of plan. The other fields keep what the caller had in them until the end.
    plan.steps.clear();
    // Gives the refusals below one form, the message followed by a pointer to the help, and
    // returns the outcome so that each of them is a single return statement.
    auto refuse = [&err](const std::string& message) {
        err << "ombrive-batch: riga di comando non valida: " << message << "\n"
            << "Per l'elenco dei passi: ombrive-batch --help\n";
        return CommandLineOutcome{false, badCommandLineStatus};
    };
    // Skips the program name. With argc 3 the words are argv[1] and argv[2]; with argc 0 the
    // minimum is 0 and the range is empty, where a plain argv + 1 would start past its end.
    const std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    const FileResult<ParsedSteps> parsed = parseSteps(words, batchOptions);
    if (!parsed)
        return refuse(parsed.message());
    // Answered before CLI11 reads the outer words and before the step list is checked, so a fault
    // that either would report does not stand in the way of the help.
    if (parsed->ended) {
        printHelp(app, parsed->endedIn, out);
        return {false, 0};
    }
    // Receives the outer words and not the full list: the steps are already in parsed, and passing
    // them on would make CLI11 read them through subcommands meant for the help.
    try {
        // CLI11 reads the words last first.
        app.parse(std::vector<std::string>(parsed->outerWords.rbegin(), parsed->outerWords.rend()));
    } catch (const CLI::ParseError& e) {
        return refuse(parseErrorText(e));
    }
    // Comes after the option parse, so a wrong option of the tool is reported before a fault in
    // the step list. An empty text means no fault.
    if (const std::string fault = stepListFault(*parsed); !fault.empty())
        return refuse(fault);
    // Nothing can be refused from this point on, so plan gets the steps and the options of one
    // accepted command line together.
    plan.steps = parsed->steps;
    plan.dir = dir;
    plan.historyFile = history;
    plan.strictLabels = strictLabels;
    return {true, 0};
}

} // namespace ombrive
