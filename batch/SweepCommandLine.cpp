/*
 * Recognises a sweep command line and turns it into a SweepOptions. One function only peeks at the
 * first words to tell whether the line is a sweep; the other declares the options to CLI11,
 * parses, and answers with whether to go on and, if not, the exit status. Some values land in
 * options while CLI11 parses, others wait in local strings and are copied after the --shard check.
 * A refused line can therefore leave options partly filled, so use it only when the outcome says
 * to go on.
 */
#include "batch/SweepCommandLine.h"
#include "base/Quoting.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace ombrive {

namespace {

// Whether word is the global option of the study area, and how many words it takes.
int dirOptionWords(const char* word) {
    if (std::strcmp(word, "--dir") == 0)
        return 2;
    // The six characters include the equals sign, so "--dir=area" counts as one word while
    // "--directory" falls through to 0.
    if (std::strncmp(word, "--dir=", 6) == 0)
        return 1;
    return 0;
}

} // namespace

bool isSweepCommandLine(int argc, const char* const* argv) {
    int n = 1;
    // A repeated --dir is skipped too: in "ombrive-batch --dir a --dir=b sweep", n goes 1, 3, 4
    // and stops on "sweep".
    while (n < argc && dirOptionWords(argv[n]) > 0)
        n += dirOptionWords(argv[n]);
    // When --dir is the last word, n ends one past argc, so the bound must be tested before
    // argv[n] is read.
    return n < argc && std::strcmp(argv[n], "sweep") == 0;
}

CommandLineOutcome parseSweepCommandLine(int argc, const char* const* argv, SweepOptions& options,
                                         std::ostream& out, std::ostream& err) {
    CLI::App app("Esegue molti scenari \"what-if\" da uno stesso stato di base.", "ombrive-batch");
    translateLabels(app);
    app.set_help_flag("-h,--help", "Mostra questo aiuto ed esce");
    std::string dir;
    app.add_option("--dir", dir, "La cartella dell'area di studio");
    CLI::App* sweep = app.add_subcommand("sweep", "Esegue gli scenari di FILE");
    sweep->set_help_flag("-h,--help", "Mostra questo aiuto ed esce");
    std::string file, outDir, shard;
    sweep->add_option("FILE", file, "Il file degli scenari (JSON)")->required();
    sweep->add_option("--out", outDir, "La cartella dei risultati")->required();
    // The range refuses a typed 0, so options.jobs keeps the value it came in with only when
    // --jobs is absent.
    sweep
        ->add_option("--jobs", options.jobs,
                     "Scenari alla volta (predefinito: quanti ne "
                     "stanno in memoria e nei processori)")
        ->check(CLI::Range(1, 4096));
    sweep->add_option("--shard", shard, "Esegue la K-esima di M parti (K/M)");
    sweep->add_flag("--resume", options.resume, "Salta gli scenari già nel riepilogo");
    sweep->add_flag("--save-states", options.saveStates,
                    "Scrive anche lo stato di ogni scenario in DIR/states/NOME.OMB");
    std::string report;
    sweep->add_option("--report", report,
                      "Scrive alla fine il confronto degli scenari in una pagina HTML");
    sweep->add_option("--zones", options.zones,
                      "La geometria delle zone per le mappe della pagina (predefinito: "
                      "zone.gpkg, zone.geojson o zone.shp della cartella dell'area)");
    sweep->add_option("--zone-field", options.zoneField,
                      "L'attributo che nomina le zone (predefinito: quello che ne nomina di più)");
    // The default must stay one of the two words accepted below; it makes compareWithBase false
    // when the option is absent.
    std::string compareWith = "riferimento";
    sweep
        ->add_option("--compare-with", compareWith,
                     "Con che cosa si confronta ogni scenario: riferimento (i passi dello "
                     "scenario dalla base, senza le sue modifiche; predefinito) o base (lo stato "
                     "di base come è caricato)")
        ->check(CLI::IsMember({"riferimento", "base"}));
    sweep
        ->add_option("--min-difference", options.minDifference,
                     "Tralascia le differenze minori di X in valore assoluto")
        ->check(CLI::NonNegativeNumber);
    sweep->footer(R"guide(
Ogni scenario parte da una copia nuova dello stato di base: applica le modifiche,
scrive il testo Beta, esegue i passi. Una volta per ogni lista di passi diversa la base
esegue gli stessi passi senza modifiche (le righe "riferimento", "riferimento-2", ...):
ogni scenario si confronta con il suo riferimento, così le differenze sono l'effetto
delle sue modifiche soltanto.
Scrive in DIR: summary.csv (una riga per scenario e per riferimento: name, status
ok|not-settled|failed, presses, beta, E_total, P_total, poi i totali di E per settore e
di P per categoria), differences.csv (le celle di E e P diverse dal riferimento:
reference_value, scenario_value, difference, relative_difference), zones.csv (i totali
di E e P per luogo, con le stesse colonne), logs/NOME.txt (ciò che stampano i passi).
I file che i passi di uno scenario scrivono vanno in DIR/NOME/; quelli che leggono si
prendono dalla cartella dell'area di studio.
Stato di uscita: 0 se ogni scenario è ok, 3 se qualcuno non si è assestato, 1 se uno
scenario fallisce o lo sweep non può partire, 2 per una riga di comando non valida.
es.: ombrive-batch --dir examples/sample sweep scenari.json --out risultati --jobs 4)guide");
    // Exactly one subcommand is needed, so a line without "sweep" ends as a parse error.
    app.require_subcommand(1, 1);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // CallForHelp derives from ParseError, so it has to be caught first, or a request for help
        // would be reported as an error. Help goes to out with status 0, for the subcommand if the
        // parser had reached it.
        out << (sweep->parsed() ? sweep->help() : app.help());
        return {false, 0};
    } catch (const CLI::ParseError& e) {
        err << "ombrive-batch: sweep: " << parseErrorText(e) << '\n';
        return {false, badCommandLineStatus};
    }
    if (!shard.empty()) {
        int k = 0, m = 0;
        char tail = 0;
        // The extra %c catches trailing text: "2/5" converts two fields and passes, "2/5x"
        // converts three and "2" only one, so both are refused. "6/5" converts well but fails k >
        // m.
        if (std::sscanf(shard.c_str(), "%d/%d%c", &k, &m, &tail) != 2 || m < 1 || k < 1 || k > m) {
            err << "ombrive-batch: sweep: --shard vuole K/M con 1 <= K <= M, non "
                << inQuotes(shard) << ".\n";
            return {false, badCommandLineStatus};
        }
        options.shard = k;
        options.shards = m;
    }
    options.dir = dir;
    options.file = file;
    options.out = outDir;
    options.report = report;
    // IsMember has already limited the word to two values, so anything but "base" here is
    // "riferimento".
    options.compareWithBase = compareWith == "base";
    return {true, 0};
}
} // namespace ombrive
