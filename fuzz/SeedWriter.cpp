// Writes the seed corpus: files as users have them, the sample area's own
// files, and files made with the program's own writers where it has one.
// Run: fuzz_seed_writer fuzz/corpus. The files named found-* beside them are
// inputs that once broke a property; they are kept by hand, not written here.
#include "fuzz/FuzzAreas.h"
#include "fuzz/FuzzSupport.h"
#include "io/CellBlockText.h"
#include "io/MatrixCsvFile.h"
#include "io/MatrixTextFile.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "model/LabelArray.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ombrive {

namespace fs = std::filesystem;

namespace {

using Seeds = std::vector<std::pair<std::string, std::string>>;

// Removes nothing from the folder, so the found-* inputs beside the seeds stay. Each pair is a
// file name and that file's bytes.
void writeSeeds(const fs::path& folder, const Seeds& seeds) {
    fs::create_directories(folder);
    for (const auto& [name, content] : seeds)
        writeFile(folder / name, content);
}

// Distinct values of every kind a float can hold, in every stored matrix.
void fillAwkwardValues(ModelState& s) {
    // 1e-42 is below the smallest normal float and 3.4e38 just under the largest. -0.0 and NaN are
    // values for which an ordinary == cannot tell whether the bits survived.
    const float values[] = {0.0f,
                            -0.0f,
                            1.5f,
                            -2.25f,
                            1e-42f,
                            3.4e38f,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            0.1f,
                            123456.789f};
    // Runs on from one matrix to the next instead of starting again, so matrices of the same shape
    // can still differ: after one of 12 cells the next begins with values[2], which is 1.5.
    std::size_t n = 0;
    for (matrix* m : {&s.E, &s.Gamma, &s.C, &s.P, &s.D, &s.T, &s.W, &s.Cij, &s.Delta, &s.Tfr,
                      &s.Fij, &s.Oi, &s.Dj})
        for (std::size_t e = 0; e < m->layerSize(); ++e)
            m->layerData(0)[e] = values[n++ % std::size(values)];
    s.beta = 0.123457f;
}

std::string savedState(const ModelState& s, const fs::path& scratch) {
    const fs::path file = scratch / "seed.omb";
    if (!saveStateFile(s, file.string()))
        throw std::runtime_error("cannot write " + file.string());
    return readFile(file);
}

Seeds stateFileSeeds(const fs::path& scratch) {
    // The order of the steps matters. The fresh state is saved before sample.OMB is loaded into
    // the same object, and the awkward values go in after that, so whatever fillAwkwardValues
    // leaves alone comes from the sample.
    ModelState s(readStudyArea(sampleArea()));
    const std::string fresh = savedState(s, scratch);
    const std::string sample = readFile(sampleArea() / "sample.OMB");
    if (!loadStateFile(s, (sampleArea() / "sample.OMB").string()))
        throw std::runtime_error("the sample state file does not fit the sample area");
    fillAwkwardValues(s);
    const std::string filled = savedState(s, scratch);
    // The bytes that one layer of E takes as raw floats: 30 cells would give 120. The truncated
    // seed keeps that many from the start of the sample.
    const std::size_t afterE = s.E.layerSize() * sizeof(float);
    return {{"sample.OMB", sample},
            {"fresh.omb", fresh},
            {"awkward-values.omb", filled},
            {"truncated-after-E.omb", sample.substr(0, afterE)},
            {"one-byte-short.omb", sample.substr(0, sample.size() - 1)},
            {"one-float-long.omb", sample + std::string("\0\0\x80\x3f", 4)}};
}

Seeds labelFileSeeds() {
    Seeds seeds;
    for (const LabelFileGroup& group : labelFileGroups)
        seeds.emplace_back(std::string("sample-") + group.fileName,
                           readFile(sampleArea() / group.fileName));
    // In several of these the first line and the names disagree: short.dat announces 2 names and
    // has 1, count-only.dat has none and no line end, and huge-count.dat announces a number that
    // still fits a 32-bit int, so overflow is not what is wrong with it. The binary seed passes
    // its length, 16, because a plain literal would end at its first NUL.
    Seeds made = {{"three-zones.dat", "3\nNord\nCentro\nSud\n"},
                  {"count-with-text.dat", "  12 zone della provincia\nA\nB\n"},
                  {"crlf.dat", "2\r\nOperai\r\nImpiegati\r\n"},
                  {"short.dat", "2\nSolo\n"},
                  {"count-only.dat", "4"},
                  {"long-name.dat", "2\n" + std::string(150, 'x') + "\nDopo\n"},
                  {"exactly-98.dat", "2\n" + std::string(98, 'y') + "\nDopo\n"},
                  {"dollar.dat", "3\nA\n$\nC\n"},
                  {"negative.dat", "-5\nA\n"},
                  {"huge-count.dat", "2000000000\n"},
                  {"binary.dat", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
                  {"empty.dat", ""}};
    seeds.insert(seeds.end(), made.begin(), made.end());
    return seeds;
}

// One input holds the files of a whole study area, joined in the order of labelFileGroups. A file
// is told by its position, so an absent one in the middle needs the marker in its place, while
// files after the last one given are simply left out, as in "huge-count".
Seeds studyAreaSeeds() {
    const std::string sep = "\x01\x02\n";
    const std::string missing = "\x03";
    auto join = [&](const std::vector<std::string>& files) {
        std::string out;
        for (std::size_t n = 0; n < files.size(); ++n)
            out += (n ? sep : "") + files[n];
        return out;
    };
    std::vector<std::string> sample;
    for (const LabelFileGroup& group : labelFileGroups)
        sample.push_back(readFile(sampleArea() / group.fileName));
    return {{"sample", join(sample)},
            {"example", join({"10\nZ1\nZ2\nZ3\nZ4\nZ5\nZ6\nZ7\nZ8\nZ9\nZ10\n", "3\nI1\nI2\nI3\n",
                              "2\nM1\nM2\n", "1\nCentrale\n", "1\nPorto\n", "2\nS1\nS2\n",
                              "1\nSP1\n", "2\nSO1\nSO2\n", "2\nOperai\nImpiegati\n"})},
            {"no-enel", join({"4\nA\nB\nC\nD\n", "1\nI\n", missing, missing, "1\nP\n"})},
            {"dollar-names", join({"3\nA\n$\nC\n", missing, missing, "1\nU\n"})},
            {"no-files", join({missing, missing, missing, missing, missing, missing, missing,
                               missing, missing})},
            {"huge-count", join({"2000000000\n"})}};
}

Seeds numberTextSeeds() {
    // Some seeds leave the range of a double with an exponent (1e400, 1e-400) and some without:
    // 400 sevens, and 330 zeros before a 1, which is 1e-331. checkBetaBox keeps 99 characters, so
    // of the latter it sees nothing but zeros. "fixed-bytes" has the 9 bytes checkFixedText needs,
    // 8 for the double and 1 for decimals and width; shorter seeds are passed over by that check.
    return {{"plain", "1.5"},
            {"comma", "2,5"},
            {"letters", "abc"},
            {"signed-exp", " -1e-3"},
            {"overflow", "1e400"},
            {"underflow", "1e-400"},
            {"hex", "0x1p3"},
            {"point-first", ".5"},
            {"point-last", "5."},
            {"tail", "  +7.25e+2xyz"},
            {"long-digits", std::string(400, '7') + ".5"},
            {"denormal", "4.9e-324"},
            {"tiny-no-exp", "0." + std::string(330, '0') + "1"},
            {"fixed-bytes", std::string("\x9a\x99\x99\x99\x99\x99\xb9\x3f\x25", 9)}};
}

// The top left corner of a matrix of the sample state, as a matrix of its own.
std::unique_ptr<matrix> sampleBlock(matrix ModelState::*member, std::int32_t rows,
                                    std::int32_t cols) {
    // The state lives only in this function, so the cells are copied into a matrix the caller
    // owns. rows and cols must stay within the chosen matrix of the sample.
    ModelState s(readStudyArea(sampleArea()));
    if (!loadStateFile(s, (sampleArea() / "sample.OMB").string()))
        throw std::runtime_error("the sample state file does not fit the sample area");
    auto block = std::make_unique<matrix>(rows, cols, 1);
    for (std::int32_t i = 0; i < rows; ++i)
        for (std::int32_t j = 0; j < cols; ++j)
            block->element(i, j, 0) = (s.*member).element(i, j, 0);
    return block;
}

// The settings byte of the matrix text target.
std::string textSettings(int rows, int cols, int layers, TextForm form, bool roundTrip = false,
                         bool highPrecision = false) {
    // rows - 1 and cols - 1 take two bits each, so sides go from 1 to 4, and layers - 1 takes bit
    // 4, so there are 1 or 2; a larger number would spill into the next field. A 2 x 3 x 1 matrix
    // form gives 1 + 8 = 9, and 2 x 2 x 2 in vector form gives 1 + 4 + 16 + 32 = 53.
    return std::string(1, static_cast<char>((rows - 1) | (cols - 1) << 2 | (layers - 1) << 4 |
                                            (form == TextForm::vectorForm) << 5 | roundTrip << 6 |
                                            highPrecision << 7));
}

std::string writtenText(const matrix& m, TextForm form, bool highPrecision) {
    std::ostringstream out(std::ios::binary);
    writeMatrixText(out, m, form, highPrecision);
    return out.str();
}

Seeds matrixTextSeeds() {
    matrix m(2, 3, 1);
    const float values[] = {1.0f, 2.5f, -3.25f, 40.0f, 0.125f, 123.5f};
    std::copy(std::begin(values), std::end(values), m.layerData(0));
    matrix layered(2, 2, 2);
    layered.element(1, 1, 0) = 7.5f;
    layered.element(0, 0, 1) = -1.0f;
    const TextForm mf = TextForm::matrixForm, vf = TextForm::vectorForm;
    // Opens most of the hand-typed seeds. Its extents agree with the settings for 2 x 3 x 1, so
    // what is odd in those seeds is in the lines after it and not in the header.
    const std::string header = "2 3 1\r\n----\r\n----\r\n";
    std::string raw(reinterpret_cast<const char*>(values), sizeof values);
    const auto distances = sampleBlock(&ModelState::Cij, 4, 4);
    const auto employment = sampleBlock(&ModelState::E, 4, 3);
    return {
        {"sample-Cij-matrix-form", textSettings(4, 4, 1, mf) + writtenText(*distances, mf, false)},
        {"sample-E-vector-form", textSettings(4, 3, 1, vf) + writtenText(*employment, vf, false)},
        {"matrix-form", textSettings(2, 3, 1, mf) + writtenText(m, mf, false)},
        {"vector-form", textSettings(2, 3, 1, vf) + writtenText(m, vf, false)},
        {"six-decimals", textSettings(2, 3, 1, mf) + writtenText(m, mf, true)},
        {"two-layers", textSettings(2, 2, 2, vf) + writtenText(layered, vf, false)},
        {"header-transposed", textSettings(2, 3, 1, mf) + "3 2 1\n----\n----\n"},
        {"row-zero", textSettings(2, 3, 1, vf) + header + "  1   1    5.000\n  0   2    1.000\n"},
        {"blank-after-header", textSettings(2, 3, 1, mf) + "2 3 1\n\n\n----\n----\n 1 1 2 3\n"},
        {"short-lines", textSettings(2, 3, 1, mf) + header + "  1    1.5\n\n"},
        {"no-row-number", textSettings(2, 3, 1, mf) + header + "7 8 9\n"},
        {"tabs-and-commas", textSettings(2, 3, 1, mf) + header + "1\t2 3,5 -4e2x\n"},
        {"vector-partial", textSettings(2, 3, 1, vf) + header + "1 2\n"},
        {"round-trip", textSettings(2, 3, 1, mf, true) + raw},
        {"round-trip-vector", textSettings(2, 3, 1, vf, true, true) + raw},
    };
}

Seeds csvSeeds() {
    matrix m(2, 3, 2);
    const float values[] = {1.0f, 2.5f, -3.25f, 0.1f, 1e-42f, 3.4e38f};
    std::copy(std::begin(values), std::end(values), m.layerData(1));
    LabelArray rows(2), cols(3);
    rows[0] = "Nord";
    rows[1] = "Sud, \"isole\"";
    cols[0] = "Operai";
    cols[1] = "Impiegati";
    cols[2] = "riga\r\ndoppia";
    std::ostringstream out(std::ios::binary);
    writeMatrixCsv(out, m, 1, &rows, &cols);
    const std::string written = out.str();
    // rows 2, cols 3, layers 2, layer 1
    const std::string layer1(1, static_cast<char>(1 | 2 << 2 | 1 << 4 | 1 << 5));
    // Sides are stored less one in two bits each, layers less one at bit 4 and the layer number
    // from bit 5, so layer0 is 1 + 8 + 16 = 25 and layer1 is 57. "missing-layer" asks for layer 3
    // of a matrix with a single layer, and bit 7 marks the round trip.
    const std::string layer0(1, static_cast<char>(1 | 2 << 2 | 1 << 4));
    const std::string raw(reinterpret_cast<const char*>(values), sizeof values);
    const auto flows = sampleBlock(&ModelState::Fij, 4, 4);
    std::ostringstream sample(std::ios::binary);
    ModelState names(readStudyArea(sampleArea()));
    // The block is the top left corner of the flows, so label i of the full matrix is still the
    // label of its row or column i.
    writeMatrixCsv(sample, *flows, 0, &names.FijRows, &names.FijCols);
    return {{"sample-Fij", std::string(1, static_cast<char>(3 | 3 << 2)) + sample.str()},
            {"written", layer1 + written},
            {"lf-and-bom", layer0 + "\xEF\xBB\xBF,a,b,c\nr1,1,2,3\nr2,4,5,6\n\n"},
            {"wrong-width", layer0 + ",a,b,c\r\nr1,1,2\r\nr2,4,5,6\r\n"},
            {"not-a-number", layer0 + ",a,b,c\r\nr1,1,2,x\r\nr2,4,5,6\r\n"},
            {"open-quote", layer0 + ",a,b,c\r\n\"r1,1,2,3\r\n"},
            {"spaces-and-signs", layer0 + ",a,b,c\r\nr1, +1 ,\t-2.5e3, 1e-50\r\nr2,inf,nan,7\r\n"},
            {"missing-layer", std::string(1, static_cast<char>(1 | 2 << 2 | 3 << 5)) + written},
            {"round-trip", std::string(1, static_cast<char>(1 | 2 << 2 | 1 << 7)) + raw}};
}

// Settings byte of the pasted-block target: thousands separator (0 none,
// 1 '.', 2 ','), the target's shape, labels, round trip.
std::string pasteSettings(int thousands, int rows, int cols, bool labels = false,
                          bool roundTrip = false) {
    // Must stay the inverse of settingsOf in the pasted-block target: pasteSettings(1, 2, 3) gives
    // 1 + 4 + 32 = 37, which is read back as '.', 2 rows and 3 columns. Sides beyond 4 would spill
    // into the neighbouring bits.
    return std::string(1, static_cast<char>(thousands | (rows - 1) << 2 | (cols - 1) << 4 |
                                            (labels ? 1 << 6 : 0) | (roundTrip ? 1 << 7 : 0)));
}

Seeds pastedBlockSeeds() {
    matrix m(2, 3, 1);
    const float values[] = {0.1f, -12345678.0f, 1e-42f, 3.4e38f, -0.0f, 1.125f};
    std::copy(std::begin(values), std::end(values), m.layerData(0));
    // checkRoundTrip takes 4 bytes for each cell, so these 24 fill the 2 x 3 layer, and it
    // compares bits, so a lost sign of -0.0 would show.
    const std::string raw(reinterpret_cast<const char*>(values), sizeof values);
    const std::string ownCopy = cellBlockText(m, 0, {0, 0, 2, 3}, nullptr, nullptr, false);
    // The literal in "thousands" is split because a hex escape takes in every hex digit after it,
    // and 234 would become part of it. The round trips are read without a thousands separator,
    // whatever their settings byte says.
    return {
        {"own-copy", pasteSettings(1, 2, 3) + ownCopy},
        {"comma-decimals", pasteSettings(1, 2, 2) + "1,5\t-2\r\n3,25\t4e2\r\n"},
        {"point-decimals", pasteSettings(2, 2, 2) + "1.5\t-2\n3.25\t400\n"},
        {"one-value", pasteSettings(0, 1, 1) + " +7 \n"},
        {"thousands", pasteSettings(0, 2, 2) + "1.234,5\t2\n1\xc2\xa0"
                                               "234\t3\n"},
        {"ambiguous", pasteSettings(1, 1, 2) + "1.234\t5.678\n"},
        {"both-marks", pasteSettings(0, 2, 1) + "1,5\n2.5\n"},
        {"labels-wrong", pasteSettings(0, 2, 2, true) + "\tA\tB\nR1\t1\t2\nR2\t3\t4\n"},
        {"quoted-and-ragged", pasteSettings(0, 2, 2) + "\"1\"\t\"a\tb\"\n3\n"},
        {"not-numbers", pasteSettings(0, 2, 2) + "#DIV/0!\tinf\n\t1e50\n"},
        {"round-trip", pasteSettings(0, 2, 3, false, true) + raw},
        {"round-trip-labelled", pasteSettings(1, 2, 3, true, true) + raw},
    };
}

} // namespace

} // namespace ombrive

using namespace ombrive;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seed_writer <corpus folder>\n";
        return 2;
    }
    const fs::path root = argv[1];
    ScratchDir scratch;
    // The seeds are built before writeSeeds runs, so when the sample state does not fit the sample
    // area the exception comes before any folder is made.
    writeSeeds(root / "fuzz_state_file", stateFileSeeds(scratch.path()));
    writeSeeds(root / "fuzz_label_file", labelFileSeeds());
    writeSeeds(root / "fuzz_study_area", studyAreaSeeds());
    writeSeeds(root / "fuzz_number_text", numberTextSeeds());
    writeSeeds(root / "fuzz_matrix_text", matrixTextSeeds());
    writeSeeds(root / "fuzz_csv", csvSeeds());
    writeSeeds(root / "fuzz_pasted_block", pastedBlockSeeds());
    return 0;
}
