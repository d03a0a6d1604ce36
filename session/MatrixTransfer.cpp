/*
 * Sends the import or export of a matrix to the OMX functions or to the text and CSV ones,
 * according to the transfer's form. Both directions pass OMX the matrix values beside a view made
 * by omxViewOf, while the other forms take the NamedMatrix itself. The failure text makes the same
 * choice, so it needs the same transfer as the call that failed.
 */
#include "session/MatrixTransfer.h"

#include "io/FlowRecordsCsv.h"
#include "io/MatrixOmxFile.h"

namespace ombrive {

FileResult<bool> importMatrix(const NamedMatrix& m, const MatrixTransfer& t) {
    // Tested before form, so a long-form import ignores form and takes only the separator from the
    // options.
    if (t.longForm)
        return loadFlowRecordsCsv(*m.values, t.file, t.layer, m.rows, m.cols, t.options.separator);
    if (t.form != MatrixFileForm::omx)
        return loadMatrixFileWith(m, t.file, t.form, t.layer, t.options);
    OmxImportOptions options;
    options.layer = t.layer;
    options.name = t.omxName;
    options.byIndex = t.byIndex;
    options.lookup = t.omxLookup;
    const IoResult loaded = loadMatrixOmx(*m.values, omxViewOf(m), t.file, options);
    return loaded ? FileResult<bool>(true) : FileResult<bool>(loaded);
}

IoResult exportMatrix(const NamedMatrix& m, const MatrixTransfer& t) {
    if (t.form == MatrixFileForm::omx)
        return saveMatrixOmx(t.file, {{m.values, omxViewOf(m), t.layer}});
    return saveMatrixFileWith(m, t.file, t.form, t.layer, t.options);
}

IoResult exportMatrices(const std::vector<NamedMatrix>& matrices, const std::string& file) {
    std::vector<OmxExport> sources;
    // Layer -1 stands for every layer.
    for (const NamedMatrix& m : matrices)
        sources.push_back({m.values, omxViewOf(m), -1});
    return saveMatrixOmx(file, sources);
}

std::string transferFailureText(const IoResult& failure, const MatrixTransfer& t,
                                const std::string& shownFile, const NamedMatrix& m) {
    if (t.form == MatrixFileForm::omx)
        return failure.message();
    return matrixFileFailureText(failure, shownFile, m);
}

} // namespace ombrive
