// Any bytes as a label file. The names must be those that the C library's
// own fgets with a 99-byte buffer reads from the file (CR LF taken as LF),
// the list must end with "$", and a count no study area can have is refused
// without building anything.
#include "fuzz/FuzzSupport.h"
#include "fuzz/LabelFileModel.h"
#include "io/LabelFile.h"

#include <string>

namespace ombrive {

using namespace ombrive;

} // namespace ombrive

using namespace ombrive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchDir scratch;
    const std::string_view input = inputText(data, size);
    FgetsModel model(crLfAsLf(input));
    const long long declared = model.next() ? countOf(model.raw()) : 0;
    if (declared > fuzzedCountLimit && declared <= maxLabelCount)
        return 0;

    const auto file = scratch.path() / "zone.dat";
    writeFile(file, input);
    std::int32_t count = -1;
    std::unique_ptr<LabelArray> list;
    const LabelFileStatus status = readLabelFile(file, count, list);
    if (declared > maxLabelCount) {
        FUZZ_REQUIRE(status == LabelFileStatus::tooLarge);
        FUZZ_REQUIRE(count == 0 && !list);
        return 0;
    }
    FUZZ_REQUIRE(status == LabelFileStatus::read);
    FUZZ_REQUIRE(count == (declared < 0 ? 0 : declared));
    FUZZ_REQUIRE(list && list->size() == static_cast<std::size_t>(count) + 1);
    for (std::int32_t i = 0; i < count; ++i) {
        model.next();
        const std::string& name = (*list)[static_cast<std::size_t>(i)];
        FUZZ_REQUIRE(name == model.name());
        FUZZ_REQUIRE(name.size() <= 98);
    }
    FUZZ_REQUIRE((*list)[static_cast<std::size_t>(count)] == labelListEnd);
    return 0;
}
