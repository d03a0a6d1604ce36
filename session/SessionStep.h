#pragma once

#include "io/FileNames.h"

#include <optional>
#include <string>

namespace ombrive {

// One step on a study area, as the batch tool's command line and a
// scenario's steps give it. Each step does what the matching action of the
// desktop program does.
enum class StepKind {
    load,          // LOAD
    save,          // SAVE
    beta,          // text typed into the Beta box
    simulate,      // "Simula"
    calibrateW,    // "Calib. W"
    calibrateBeta, // "Calib. Beta"
    importMatrix,  // "Carica" in the editor of one matrix
    exportMatrix,  // "Salva" in the editor of one matrix
    info,          // counts, sizes, group starts and names of the study area
    fitBeta,       // beta at which the modelled cost equals the observed one
    report,        // how well the model fits: HTML and JSON
    map,           // one matrix's column by zone as a map (SVG or PNG)
    newArea,       // a study area's label files and state from the analyst's files
};

// The file layouts of import and export: the editor's two text forms, CSV
// and OMX.
using MatrixForm = MatrixFileForm;

struct SessionStep {
    StepKind kind = StepKind::info;
    std::string file; // load, save, import, export
    std::string text; // beta
    int presses = 1;  // simulate, calibrate-w, calibrate-beta
    // simulate, calibrate-w, calibrate-beta: --until TOL, pressing up to
    // maxPresses times; fit-beta: --tol and at most maxPresses evaluations.
    std::optional<double> until;
    int maxPresses = 100;
    double tolerance = 1e-6;
    std::string jsonFile, observedFile; // report: --json, --observed
    std::string costUnit;               // report: --cost-unit
    std::string matrixName;             // import, export: the editor title
    MatrixForm form = MatrixForm::matrix;
    int layer = 0;               // import, export
    bool layerChosen = false;    // --layer given: OMX reads or writes that layer only
    std::string omxName;         // import --name: the OMX matrix to read
    std::string omxLookup;       // import --lookup: the OMX lookup that places rows and columns
    bool byIndex = false;        // import --by-index: OMX lookups are not compared
    bool allMatrices = false;    // export --all: every location x location matrix
    char separator = 0;          // csv --sep: ',' or ';'; 0: from the file, ',' when writing
    bool byPosition = false;     // import csv --by-position: labels not looked at
    bool allowNonFinite = false; // import csv --allow-nonfinite: nan and infinities taken
    bool strict = false;         // import of a text form --strict: inexact values refused
    bool allLayers = false;      // export csv --all-layers: every layer in long form
    bool json = false;           // info
    bool geoPackage = false;     // export to .gpkg: the zones with one attribute per column
    bool longForm = false;       // import csv --long: records origin,destination,value
    std::string zonesFile;       // map, report, export gpkg, new-area: --zones
    std::string zoneField;       // --zone-field: the attribute naming the zones
    std::string column;          // map --column: a label or a number from 0; empty: the total
    std::string sectorsFile, unitsFile, occupationsFile; // new-area

    // The step as the user would type it, for messages.
    std::string describe() const;

  private:
    std::string zoneWords() const;
};

// The command-line name of a step kind ("calibrate-beta").
const char* stepName(StepKind kind);
// The command-line name of a form ("csv").
const char* formName(MatrixForm form);

} // namespace ombrive
