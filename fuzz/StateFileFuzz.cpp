// Any bytes given to LOAD: a refused file leaves the model bit for bit as it
// was; an accepted one stores exactly its bytes into the thirteen matrices and
// beta, touches nothing else, and saving it again writes the same bytes.
#include "fuzz/FuzzAreas.h"
#include "fuzz/FuzzSupport.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"

#include <cstring>
#include <initializer_list>
#include <memory>

namespace ombrive {

namespace {

using Matrices = std::initializer_list<matrix ModelState::*>;

constexpr Matrices storedInFile = {
    &ModelState::E,   &ModelState::Gamma, &ModelState::C,   &ModelState::P,     &ModelState::D,
    &ModelState::T,   &ModelState::W,     &ModelState::Cij, &ModelState::Delta, &ModelState::Tfr,
    &ModelState::Fij, &ModelState::Oi,    &ModelState::Dj};
constexpr Matrices notInFile = {&ModelState::Esim, &ModelState::Psim, &ModelState::PijR,
                                &ModelState::Pij};

std::string bytesOf(const ModelState& s, Matrices which) {
    std::string bytes;
    for (auto member : which) {
        const matrix& m = s.*member;
        for (std::int32_t k = 0; k < m.layers(); ++k)
            bytes.append(reinterpret_cast<const char*>(m.layerData(k)),
                         m.layerSize() * sizeof(float));
    }
    return bytes;
}

// Every matrix, beta and the file name.
std::string snapshot(const ModelState& s) {
    std::string bytes = bytesOf(s, storedInFile) + bytesOf(s, notInFile);
    bytes.append(reinterpret_cast<const char*>(&s.beta), sizeof s.beta);
    return bytes + s.stateFileName;
}

// A recognisable value in every element; the same for every input, so that
// a crash file reproduces on its own.
void fillPattern(ModelState& s) {
    float v = 0.25f;
    for (Matrices group : {storedInFile, notInFile})
        for (auto member : group) {
            matrix& m = s.*member;
            for (std::int32_t k = 0; k < m.layers(); ++k)
                for (std::size_t n = 0; n < m.layerSize(); ++n)
                    m.layerData(k)[n] = (v += 0.5f);
        }
    s.beta = -3.5f;
    s.stateFileName = "earlier.omb";
}

struct Fixture {
    ScratchDir scratch;
    std::unique_ptr<ModelState> state;
    Fixture() : state(std::make_unique<ModelState>(readStudyArea(sampleArea()))) {}
};

void checkAccepted(const ModelState& s, std::string_view input, const std::string& notInFileBefore,
                   const ScratchDir& scratch) {
    FUZZ_REQUIRE(input.size() == stateFileSize(s.layout));
    const std::string stored = bytesOf(s, storedInFile);
    FUZZ_REQUIRE(stored.size() + 4 == input.size());
    FUZZ_REQUIRE(input.substr(0, stored.size()) == stored);
    FUZZ_REQUIRE(std::memcmp(&s.beta, input.data() + stored.size(), 4) == 0);
    FUZZ_REQUIRE(bytesOf(s, notInFile) == notInFileBefore);
    FUZZ_REQUIRE(s.stateFileName == "earlier.omb");

    const auto again = scratch.path() / "again.omb";
    FUZZ_REQUIRE(saveStateFile(s, again.string()).ok());
    FUZZ_REQUIRE(readFile(again) == input);
}

} // namespace

} // namespace ombrive

using namespace ombrive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    ModelState& s = *fixture.state;
    fillPattern(s);
    const std::string before = snapshot(s);
    const std::string notInFileBefore = bytesOf(s, notInFile);

    const std::string_view input = inputText(data, size);
    const auto file = fixture.scratch.path() / "input.omb";
    writeFile(file, input);

    const IoResult result = loadStateFile(s, file.string());
    if (result.ok()) {
        checkAccepted(s, input, notInFileBefore, fixture.scratch);
    } else {
        FUZZ_REQUIRE(!result.message().empty());
        FUZZ_REQUIRE(snapshot(s) == before);
    }
    return 0;
}
