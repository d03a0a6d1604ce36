// Writes the seed corpus: files as users have them, made with the program's
// own writers where it has one. Run: fuzz_seed_writer <corpus folder>.
#include "FuzzAreas.h"
#include "FuzzSupport.h"
#include "StateFile.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Seeds = std::vector<std::pair<std::string, std::string>>;

void writeSeeds(const fs::path& folder, const Seeds& seeds) {
    fs::create_directories(folder);
    for (const auto& [name, content] : seeds)
        writeFile(folder / name, content);
}

// Distinct values of every kind a float can hold, in every stored matrix.
void fillAwkwardValues(ModelState& s) {
    const float values[] = {0.0f, -0.0f, 1.5f, -2.25f, 1e-42f, 3.4e38f,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), 0.1f, 123456.789f};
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
    const fs::path area = scratch / "area";
    fs::create_directories(area);
    writeSmallArea(area);
    ModelState s(area);
    const std::string fresh = savedState(s, scratch);
    fillAwkwardValues(s);
    const std::string filled = savedState(s, scratch);
    return {{"fresh.omb", fresh},
            {"filled.omb", filled},
            {"truncated-after-E.omb", filled.substr(0, 36)},
            {"one-byte-short.omb", filled.substr(0, filled.size() - 1)},
            {"one-float-long.omb", filled + std::string("\0\0\x80\x3f", 4)}};
}

Seeds labelFileSeeds() {
    return {{"three-zones.dat", "3\nNord\nCentro\nSud\n"},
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
}

Seeds studyAreaSeeds() {
    const std::string sep = "\x01\x02\n";
    const std::string missing = "\x03";
    auto join = [&](const std::vector<std::string>& files) {
        std::string out;
        for (std::size_t n = 0; n < files.size(); ++n)
            out += (n ? sep : "") + files[n];
        return out;
    };
    return {{"example",
             join({"10\nZ1\nZ2\nZ3\nZ4\nZ5\nZ6\nZ7\nZ8\nZ9\nZ10\n", "3\nI1\nI2\nI3\n",
                   "2\nM1\nM2\n", "1\nCentrale\n", "1\nPorto\n", "2\nS1\nS2\n", "1\nSP1\n",
                   "2\nSO1\nSO2\n", "2\nOperai\nImpiegati\n"})},
            {"no-enel", join({"4\nA\nB\nC\nD\n", "1\nI\n", missing, missing, "1\nP\n"})},
            {"dollar-names", join({"3\nA\n$\nC\n", missing, missing, "1\nU\n"})},
            {"no-files", join({missing, missing, missing, missing, missing, missing, missing,
                               missing, missing})},
            {"huge-count", join({"2000000000\n"})}};
}

Seeds numberTextSeeds() {
    return {{"plain", "1.5"},       {"comma", "2,5"},          {"letters", "abc"},
            {"signed-exp", " -1e-3"}, {"overflow", "1e400"},     {"underflow", "1e-400"},
            {"hex", "0x1p3"},       {"point-first", ".5"},     {"point-last", "5."},
            {"tail", "  +7.25e+2xyz"}, {"long-digits", std::string(400, '7') + ".5"},
            {"denormal", "4.9e-324"}, {"tiny-no-exp", "0." + std::string(330, '0') + "1"},
            {"fixed-bytes", std::string("\x9a\x99\x99\x99\x99\x99\xb9\x3f\x25", 9)}};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seed_writer <corpus folder>\n";
        return 2;
    }
    const fs::path root = argv[1];
    ScratchDir scratch;
    writeSeeds(root / "fuzz_state_file", stateFileSeeds(scratch.path()));
    writeSeeds(root / "fuzz_label_file", labelFileSeeds());
    writeSeeds(root / "fuzz_study_area", studyAreaSeeds());
    writeSeeds(root / "fuzz_number_text", numberTextSeeds());
    return 0;
}
