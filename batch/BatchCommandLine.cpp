#include "batch/BatchCommandLine.h"

#include "base/NumberText.h"
#include "io/FileNames.h"
#include "io/StudyAreaFiles.h"
#include "model/FitDiagnostics.h"
#include "model/MatrixCatalogue.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>

namespace ombrive {

namespace {

// The label files' names, broken after the eighth to fit the help's width.
std::string labelFileList() {
    std::string list;
    for (std::size_t n = 0; n < labelFileGroups.size(); ++n)
        list += std::string(n == 0 ? "" : n == 8 ? ",\n" : ", ") + labelFileGroups[n].fileName;
    return list;
}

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
    StepKind kind;
    const char* text;
};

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

const char* const historyGuide = R"guide(
  Con --history FILE.csv ogni pressione di ogni passo (e ogni valutazione di fit-beta)
  aggiunge subito una riga step,press,beta,cTot,cTotCal,change al file, che si può
  seguire con tail -f durante un'esecuzione lunga. Il file nasce alla prima pressione;
  una cronologia già scritta così riceve le righe nuove in fondo, mentre ogni altro
  file, uno protetto da scrittura o uno che non è un file regolare è rifiutato prima
  di ogni passo, senza toccarlo.)guide";

const char* const strictGuide = R"guide(
  Con --strict (prima dei passi) un file di etichette il cui numero di nomi non è
  quello dichiarato ferma tutto prima di ogni passo; senza, lo dice su stderr.)guide";

const char* const sweepGuide = R"guide(
Molti scenari "what-if" da uno stesso stato di base (un comando a sé, non un passo):
  ombrive-batch [--dir DIR] sweep FILE --out DIR [--jobs N] [--shard K/M] [--resume]
                [--save-states] [--report FILE.html]
      es.: ombrive-batch --dir examples/sample sweep scenari.json --out risultati
      I dettagli: ombrive-batch sweep --help)guide";

const char* const exitGuide = R"guide(
Stato di uscita: 0 se tutti i passi riescono; 1 se un passo fallisce (il messaggio su
stderr nomina il passo, il file e, per un file errato, la riga); 2 per una riga di
comando non valida; 3 se tutti i passi riescono ma un passo con --until (o fit-beta)
non si è stabilizzato: si è fermato su --max o su un ciclo del campo Beta (lo dice
su stderr; i passi seguenti vengono eseguiti lo stesso). I passi dopo quello fallito
non vengono eseguiti.)guide";

std::string guideOf(StepKind kind) {
    std::string text;
    for (const StepGuide& g : stepGuides)
        if (g.kind == kind)
            text = g.text;
    if (kind == StepKind::importMatrix || kind == StepKind::exportMatrix)
        text += matrixGuide;
    return text;
}

std::string wholeGuide() {
    std::string text = "Passi, eseguiti da sinistra a destra sullo stesso stato:";
    for (const StepGuide& g : stepGuides)
        text += std::string("\n") + g.text;
    return text + "\n" + matrixGuide + "\n" + historyGuide + "\n" + strictGuide + "\n" +
           sweepGuide + "\n" + exitGuide;
}

MatrixForm formFromName(const std::string& name) {
    if (name == "vector")
        return MatrixForm::vector;
    if (name == "csv")
        return MatrixForm::csv;
    if (name == "omx")
        return MatrixForm::omx;
    return MatrixForm::matrix;
}

// The usage line says that steps follow one another.
class UsageFormatter : public CLI::Formatter {
  public:
    std::string make_usage(const CLI::App* app, std::string name) const override {
        if (app->get_parent() != nullptr)
            return CLI::Formatter::make_usage(app, name);
        return "\n" + get_label("Usage") + ":" + (name.empty() ? "" : " ") + name + " [" +
               get_label("OPTIONS") + "] " + get_label("SUBCOMMAND") + " [" +
               get_label("SUBCOMMAND") + " ...]\n";
    }
};

// A tolerance: a decimal number above 0.
CLI::Validator positiveNumber() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::size_t used = 0;
            const double value = parseLeadingNumber(text, &used);
            if (used == 0 || used != text.size() || !(value > 0.0))
                return "TOL deve essere un numero maggiore di 0, non \"" + text + "\"";
            return {};
        },
        "TOL");
}

// A count of presses or evaluations: a whole number from 1.
CLI::Validator atLeastOne() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const bool digits = !text.empty() && text.size() <= 9 &&
                                std::all_of(text.begin(), text.end(),
                                            [](unsigned char c) { return std::isdigit(c); });
            if (!digits || std::stoi(text) < 1)
                return "N deve essere un numero intero maggiore di 0, non \"" + text + "\"";
            return {};
        },
        "N");
}

// Binds the command-line words of every step to one draft step; each time a
// step's words have been read, the draft is completed, appended to the plan
// and reset, so a step may appear any number of times.
class StepParser {
  public:
    StepParser(CLI::App& parent, BatchPlan& target) : app(parent), plan(target) {}

    void addSteps() {
        addFileStep(StepKind::load, "Carica un file di stato (come \"LOAD\")");
        addFileStep(StepKind::save, "Salva il file di stato (come \"SAVE\")");
        addBetaStep();
        addPressStep(StepKind::simulate, "Preme \"Simula\" N volte");
        addPressStep(StepKind::calibrateW, "Preme \"Calib. W\" N volte");
        addPressStep(StepKind::calibrateBeta,
                     "Preme \"Calib. Beta\" N volte e stampa i tre campi dopo ognuna");
        addFitBetaStep();
        addMatrixStep(StepKind::importMatrix, "Legge una matrice da un file (come \"Carica\")");
        addMatrixStep(StepKind::exportMatrix, "Scrive una matrice in un file (come \"Salva\")");
        addInfoStep();
        addReportStep();
        addMapStep();
        addNewAreaStep();
    }

  private:
    CLI::App* addStep(StepKind kind, const std::string& summary) {
        CLI::App* sub = app.add_subcommand(stepName(kind), summary);
        sub->group("Passi");
        sub->immediate_callback();
        sub->fallthrough();
        sub->set_help_flag("-h,--help", "Mostra l'aiuto di questo passo ed esce");
        sub->footer(guideOf(kind));
        return sub;
    }

    void finish(StepKind kind, const std::function<void(BatchStep&)>& complete = {}) {
        draft.kind = kind;
        const bool namesFile =
            kind == StepKind::load || kind == StepKind::save || kind == StepKind::report;
        if (namesFile && !namesAFile(draft.file))
            throw CLI::ValidationError("FILE", noFileNameMessage(draft.file));
        if (complete)
            complete(draft);
        plan.steps.push_back(draft);
        draft = BatchStep{};
        formText.clear();
        separatorText.clear();
        untilValue = 0.0;
        maxValue.reset();
        tolValue.reset();
    }

    void addFileStep(StepKind kind, const std::string& summary) {
        CLI::App* sub = addStep(kind, summary);
        sub->add_option("FILE", draft.file, "Il file di stato")->required()->type_name("");
        sub->callback([this, kind] { finish(kind); });
    }

    void addBetaStep() {
        CLI::App* sub = addStep(StepKind::beta, "Scrive TESTO nel campo Beta");
        sub->add_option("TESTO", draft.text, "Il testo del campo Beta")->required()->type_name("");
        sub->callback([this] { finish(StepKind::beta); });
    }

    void addPressStep(StepKind kind, const std::string& summary) {
        CLI::App* sub = addStep(kind, summary);
        // A number that does not fit is not taken as N, so that the step name
        // of a repeated step after it starts that step.
        sub->validate_positionals();
        CLI::Option* count = sub->add_option("N", draft.presses, "Quante volte (predefinito 1)")
                                 ->check(CLI::Range(0, 1'000'000));
        CLI::Option* until =
            sub->add_option("--until", untilValue, "Preme finché la variazione è al più TOL")
                ->check(positiveNumber())
                ->type_name("TOL");
        CLI::Option* max =
            addMaxOption(sub, "Al massimo N pressioni con --until (predefinito 100)");
        sub->callback([this, kind, count, until, max] {
            finish(kind, [this, count, until, max](BatchStep& step) {
                if (until->count() > 0 && count->count() > 0)
                    throw CLI::ValidationError("N", "N e --until non vanno insieme: --max N "
                                                    "limita le pressioni di --until");
                if (max->count() > 0 && until->count() == 0)
                    throw CLI::ValidationError("--max", "--max vale solo con --until");
                if (until->count() > 0)
                    step.until = untilValue;
                step.maxPresses = maxValue.value_or(100);
            });
        });
    }

    CLI::Option* addMaxOption(CLI::App* sub, const std::string& text) {
        return sub
            ->add_option_function<int>(
                "--max", [this](int n) { maxValue = n; }, text)
            ->check(atLeastOne())
            ->type_name("N");
    }

    void addFitBetaStep() {
        CLI::App* sub = addStep(StepKind::fitBeta,
                                "Cerca il beta al quale il costo modellato eguaglia l'osservato");
        sub->add_option("--tol", tolValue, "Su |cTotCal / cTot - 1| (predefinito 1e-6)")
            ->check(positiveNumber())
            ->type_name("TOL");
        addMaxOption(sub, "Al massimo N valutazioni (predefinito 60)");
        sub->callback([this] {
            finish(StepKind::fitBeta, [this](BatchStep& step) {
                step.tolerance = tolValue.value_or(1e-6);
                step.maxPresses = maxValue.value_or(60);
            });
        });
    }

    void addReportStep() {
        CLI::App* sub = addStep(StepKind::report, "Scrive il rapporto di calibrazione (HTML)");
        sub->add_option("FILE", draft.file, "La pagina HTML")->required()->type_name("");
        sub->add_option("--json", draft.jsonFile, "Le stesse cifre in JSON")->type_name("FILE");
        sub->add_option("--observed", draft.observedFile,
                        "E, P e Fij osservati da un altro file di stato")
            ->type_name("FILE");
        sub->add_option("--cost-unit", draft.costUnit, "L'unità dei costi Cij")->type_name("TEXT");
        addZoneOptions(sub);
        sub->callback([this] {
            finish(StepKind::report, [](BatchStep& step) {
                step.observedFile = step.observedFile.empty()
                                        ? ""
                                        : withDefaultExtension(step.observedFile, ".OMB");
            });
        });
    }

    void addZoneOptions(CLI::App* sub) {
        sub->add_option("--zones", draft.zonesFile,
                        "La geometria delle zone (predefinita: zone.gpkg, zone.geojson o "
                        "zone.shp della cartella)")
            ->type_name("GEOFILE");
        sub->add_option("--zone-field", draft.zoneField,
                        "L'attributo della geometria che ha i nomi delle zone")
            ->type_name("F");
    }

    void addMapStep() {
        CLI::App* sub = addStep(StepKind::map, "Disegna una colonna di una matrice su una mappa");
        sub->add_option("M", draft.matrixName, "La matrice, per titolo dell'editor")
            ->required()
            ->type_name("");
        sub->add_option("FILE", draft.file, "La mappa: .svg o .png")->required()->type_name("");
        sub->add_option("--layer", draft.layer, "Lo strato (predefinito 0)")
            ->check(CLI::NonNegativeNumber);
        sub->add_option("--column", draft.column,
                        "La colonna: etichetta o numero da 0 (predefinita: la somma)")
            ->type_name("C");
        addZoneOptions(sub);
        sub->callback([this] {
            finish(StepKind::map, [](BatchStep& step) {
                if (!isMatrixName(step.matrixName))
                    throw CLI::ValidationError("M", unknownMatrixMessage(step.matrixName));
                step.file = withDefaultExtension(step.file, ".svg");
            });
        });
    }

    void addNewAreaStep() {
        CLI::App* sub = addStep(StepKind::newArea, "Crea un'area di studio dai file dell'analista");
        sub->add_option("DIR", draft.file, "La cartella della nuova area")
            ->required()
            ->type_name("");
        addZoneOptions(sub);
        sub->add_option("--sectors", draft.sectorsFile, "I settori: nome,gruppo")
            ->required()
            ->type_name("FILE");
        sub->add_option("--units", draft.unitsFile, "Le unità puntuali: nome,gruppo[,x,y]")
            ->type_name("FILE");
        sub->add_option("--occupations", draft.occupationsFile,
                        "Le categorie di occupati, una per riga")
            ->type_name("FILE");
        sub->callback([this] {
            finish(StepKind::newArea, [](BatchStep& step) {
                if (step.zonesFile.empty())
                    throw CLI::RequiredError("--zones");
            });
        });
    }

    void addMatrixStep(StepKind kind, const std::string& summary) {
        CLI::App* sub = addStep(kind, summary);
        // Not required here: with --all the one word given is FILE. Once --all
        // is read, the second slot takes no word, so that the name of the next
        // step starts that step.
        sub->validate_positionals();
        sub->add_option("M", draft.matrixName, "La matrice, per titolo dell'editor")->type_name("");
        sub->add_option("FILE", draft.file, "Il file")
            ->type_name("")
            ->check(CLI::Validator(
                [this](const std::string&) {
                    return draft.allMatrices ? std::string("con --all si indica solo FILE")
                                             : std::string();
                },
                ""));
        sub->add_option("--form", formText,
                        kind == StepKind::exportMatrix ? "matrix, vector, csv, omx o gpkg"
                                                       : "matrix, vector, csv o omx")
            ->check(kind == StepKind::exportMatrix
                        ? CLI::IsMember({"matrix", "vector", "csv", "omx", "gpkg"})
                        : CLI::IsMember({"matrix", "vector", "csv", "omx"}));
        CLI::Option* layer =
            sub->add_option("--layer", draft.layer, "Lo strato (solo csv e omx; predefinito 0)")
                ->check(CLI::NonNegativeNumber);
        sub->add_option("--sep", separatorText, "(csv) Il separatore dei campi: , oppure ;")
            ->check(CLI::IsMember({",", ";"}).description(""))
            ->type_name(",|;");
        if (kind == StepKind::importMatrix) {
            sub->add_flag("--by-position", draft.byPosition,
                          "(csv) Righe e colonne nell'ordine della matrice, senza etichette");
            sub->add_flag("--allow-nonfinite", draft.allowNonFinite,
                          "(csv) Accetta nan e infiniti, per rileggere uno stato che li ha");
            sub->add_flag("--strict", draft.strict,
                          "(matrix, vector) Un valore non scritto per intero non cambia nulla");
            sub->add_option("--name", draft.omxName, "(omx) La matrice OMX da leggere")
                ->type_name("NOME");
            sub->add_flag("--by-index", draft.byIndex,
                          "(omx) Legge per posizione, senza confrontare le tabelle /lookup");
            sub->add_option("--lookup", draft.omxLookup,
                            "(omx) La tabella di /lookup che dà righe e colonne")
                ->type_name("NOME");
            sub->add_flag("--long", draft.longForm,
                          "(csv) Record origine,destinazione,valore; le coppie assenti sono 0");
        } else {
            sub->add_flag("--all-layers", draft.allLayers,
                          "(csv) Ogni strato in formato lungo: strato,riga,colonna,valore");
            // Stored as soon as it is read: the check of FILE looks at it.
            sub->add_flag("--all", draft.allMatrices,
                          "(omx) Ogni matrice luogo x luogo in un solo file; M non si indica")
                ->trigger_on_parse();
            addZoneOptions(sub);
        }
        sub->callback([this, kind, layer] {
            finish(kind, [this, layer](BatchStep& step) { completeMatrixStep(step, *layer); });
        });
    }

    // M and FILE are both optional words for CLI11, so that "export FILE --all"
    // reads; which are missing is decided here.
    static void placePositionals(BatchStep& step) {
        if (step.allMatrices) {
            if (!step.file.empty())
                throw CLI::ValidationError("--all", "con --all si indica solo FILE, non la "
                                                    "matrice (ogni matrice luogo x luogo)");
            std::swap(step.file, step.matrixName);
        } else if (step.matrixName.empty()) {
            throw CLI::RequiredError("M");
        }
        if (step.file.empty())
            throw CLI::RequiredError("FILE");
    }

    void completeMatrixStep(BatchStep& step, const CLI::Option& layer) const {
        placePositionals(step);
        if (!step.allMatrices && !isMatrixName(step.matrixName) &&
            !(step.kind == StepKind::exportMatrix && step.matrixName == modelledFlowsName))
            throw CLI::ValidationError("M", unknownMatrixMessage(step.matrixName));
        step.form = formText.empty() ? formForFileName(step.file) : formFromName(formText);
        step.layerChosen = layer.count() > 0;
        step.geoPackage = formText == "gpkg" || (formText.empty() && endsWithGpkg(step.file));
        if (step.geoPackage) {
            completeGeoPackageStep(step);
            return;
        }
        if (!step.zonesFile.empty() || !step.zoneField.empty())
            throw CLI::ValidationError(step.zonesFile.empty() ? "--zone-field" : "--zones",
                                       "vale solo per i file gpkg");
        const bool layered = step.form == MatrixForm::csv || step.form == MatrixForm::omx;
        if (step.layerChosen && !layered && step.layer != 0)
            throw CLI::ValidationError("--layer",
                                       "i file di testo hanno solo lo strato 0; --layer vale "
                                       "per --form csv e omx");
        const bool omx = step.form == MatrixForm::omx;
        if (!omx &&
            (!step.omxName.empty() || step.byIndex || step.allMatrices || !step.omxLookup.empty()))
            throw CLI::ValidationError(step.allMatrices          ? "--all"
                                       : step.byIndex            ? "--by-index"
                                       : !step.omxLookup.empty() ? "--lookup"
                                                                 : "--name",
                                       "vale solo per i file omx");
        if (step.byIndex && !step.omxLookup.empty())
            throw CLI::ValidationError("--lookup", "--by-index non guarda le tabelle /lookup");
        if (step.allMatrices && step.layerChosen)
            throw CLI::ValidationError("--all", "--all scrive ogni strato; --layer non vale");
        step.separator = separatorText.empty() ? '\0' : separatorText.front();
        const bool csv = step.form == MatrixForm::csv;
        if (!csv && (step.separator != 0 || step.byPosition || step.allLayers ||
                     step.allowNonFinite || step.longForm))
            throw CLI::ValidationError(step.separator != 0 ? "--sep"
                                       : step.byPosition   ? "--by-position"
                                       : step.allLayers    ? "--all-layers"
                                       : step.longForm     ? "--long"
                                                           : "--allow-nonfinite",
                                       "vale solo per i file csv");
        if (step.strict && (csv || omx))
            throw CLI::ValidationError("--strict",
                                       "vale solo per i file di testo (matrix, vector)");
        if (step.allLayers && step.layerChosen)
            throw CLI::ValidationError("--all-layers",
                                       "--all-layers scrive ogni strato; --layer non vale");
        if (!namesAFile(step.file))
            throw CLI::ValidationError("FILE", noFileNameMessage(step.file));
        if (step.longForm && step.byPosition)
            throw CLI::ValidationError("--long",
                                       "i record si leggono per etichetta; --by-position non vale");
        step.file = withFormExtension(step.file, step.form);
    }

    static bool endsWithGpkg(const std::string& file) {
        if (file.size() < 5)
            return false;
        std::string end = file.substr(file.size() - 5);
        std::transform(end.begin(), end.end(), end.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return end == ".gpkg";
    }

    void completeGeoPackageStep(BatchStep& step) const {
        if (step.allMatrices || step.allLayers || !separatorText.empty())
            throw CLI::ValidationError(step.allMatrices ? "--all"
                                       : step.allLayers ? "--all-layers"
                                                        : "--sep",
                                       "non vale per i file gpkg");
        if (step.matrixName == modelledFlowsName)
            throw CLI::ValidationError("M", "FijCal non si scrive in un GeoPackage");
        step.file = withDefaultExtension(step.file, ".gpkg");
    }

    void addInfoStep() {
        CLI::App* sub = addStep(StepKind::info, "Descrive l'area di studio");
        sub->add_flag("--json", draft.json, "Un unico oggetto JSON");
        sub->callback([this] { finish(StepKind::info); });
    }

    CLI::App& app;
    BatchPlan& plan;
    BatchStep draft;
    std::string formText;
    std::string separatorText;
    double untilValue = 0.0;
    std::optional<int> maxValue;
    std::optional<double> tolValue;
};

// The help of the step that asked for it, or the whole guide.
void printHelp(const CLI::App& app, std::ostream& out) {
    const CLI::App* asking = &app;
    for (const CLI::App* sub : app.get_subcommands())
        if (sub->get_help_ptr() != nullptr && sub->get_help_ptr()->count() > 0)
            asking = sub;
    const std::string name =
        asking == &app ? "ombrive-batch" : "ombrive-batch " + asking->get_name();
    out << asking->get_formatter()->make_help(asking, name, CLI::AppFormatMode::Normal);
}

std::string unexpectedWordText(const std::string& word) {
    const std::string quotedWord = "\"" + word + "\"";
    if (!word.empty() && word.front() == '-')
        return "opzione " + quotedWord + " non prevista qui.";
    return quotedWord + " non è un passo né un argomento del passo che lo precede.";
}

} // namespace

void translateLabels(CLI::App& app) {
    app.formatter(std::make_shared<UsageFormatter>());
    auto formatter = app.get_formatter();
    formatter->label("Usage", "Uso");
    formatter->label("OPTIONS", "OPZIONI");
    formatter->label("SUBCOMMAND", "PASSO");
    formatter->label("SUBCOMMANDS", "PASSI");
    formatter->label("Options", "Opzioni");
    formatter->label("Positionals", "Argomenti");
    formatter->label("Subcommands", "Passi");
    formatter->label("REQUIRED", "OBBLIGATORIO");
    formatter->column_width(28);
    // Subcommands added later take these defaults with them.
    app.option_defaults()->group("Opzioni");
}

namespace {

// The parser's own wording, taken apart: "NAME: At Most 1 required but
// received 2" and the like.
std::string translatedParserText(const std::string& text) {
    static const std::regex atMost(R"((.*): At Most (\d+) required but received (\d+))");
    static const std::regex atLeast(R"((.*): At Least (\d+) required but received (\d+))");
    static const std::regex missing(R"((.*): (\d+) required (.*) missing)");
    static const std::regex convert(R"(Could not convert: (.*) = (.*))");
    static const std::regex range(R"((.*): Value (.*) not in range \[?(.*?)(?: - | to )(.*?)\]?)");
    static const std::regex extras(R"(The following arguments? (?:was|were) not expected: (.*))");
    std::smatch m;
    if (std::regex_match(text, m, atMost))
        return m[2] == "1"
                   ? m[1].str() + ": va indicato una volta sola."
                   : m[1].str() + ": al massimo " + m[2].str() + " valori, non " + m[3].str() + ".";
    if (std::regex_match(text, m, atLeast))
        return m[1].str() + ": almeno " + m[2].str() + " valori, non " + m[3].str() + ".";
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
    if (e.get_name() == "RequiredError" && text.size() > required.size() &&
        text.compare(text.size() - required.size(), required.size(), required) == 0)
        return "manca l'argomento " + text.substr(0, text.size() - required.size()) + ".";
    return translatedParserText(text);
}

CommandLineOutcome parseCommandLine(int argc, const char* const* argv, BatchPlan& plan,
                                    std::ostream& out, std::ostream& err) {
    CLI::App app(description, "ombrive-batch");
    translateLabels(app);
    app.option_defaults()->group("Opzioni");
    app.set_help_flag("-h,--help", "Mostra questo aiuto ed esce");
    app.footer(wholeGuide());
    app.allow_extras();
    std::string dir, history;
    app.add_option("--dir", dir, "La cartella dell'area di studio (predefinita: quella corrente)")
        ->type_name("DIR");
    app.add_option("--history", history,
                   "Una riga CSV per ogni pressione, scritta subito (vedi sotto)")
        ->type_name("FILE");
    bool strictLabels = false;
    app.add_flag("--strict", strictLabels,
                 "Rifiuta un file di etichette il cui numero di nomi non è quello dichiarato");
    StepParser steps(app, plan);
    steps.addSteps();

    plan.steps.clear();
    auto refuse = [&err](const std::string& message) {
        err << "ombrive-batch: riga di comando non valida: " << message << "\n"
            << "Per l'elenco dei passi: ombrive-batch --help\n";
        return CommandLineOutcome{false, badCommandLineStatus};
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        printHelp(app, out);
        return {false, 0};
    } catch (const CLI::ParseError& e) {
        return refuse(parseErrorText(e));
    }
    if (!app.remaining().empty())
        return refuse(unexpectedWordText(app.remaining().front()));
    if (plan.steps.empty())
        return refuse("nessun passo indicato.");
    if (plan.steps.size() > 1 &&
        std::any_of(plan.steps.begin(), plan.steps.end(),
                    [](const BatchStep& s) { return s.kind == StepKind::newArea; }))
        return refuse("new-area va da solo: crea l'area, che poi si apre con --dir.");
    plan.dir = dir;
    plan.historyFile = history;
    plan.strictLabels = strictLabels;
    return {true, 0};
}

} // namespace ombrive
