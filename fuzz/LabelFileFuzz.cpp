// Any bytes as a label file. The names must be the file's whole lines (CR LF
// taken as LF, each cut at a NUL), empty past the file's end; a count that
// does not match the names found is told with those found; the list must
// end with "$", and a count no study area can have is refused without
// building anything.
#include "fuzz/FuzzSupport.h"
#include "fuzz/LabelFileModel.h"
#include "io/LabelFile.h"

#include <algorithm>
#include <string>

namespace ombrive {

using namespace ombrive;

} // namespace ombrive

using namespace ombrive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchDir scratch;
    const std::string_view input = inputText(data, size);
    const LineModel model(crLfAsLf(input));
    const long long declared = declaredCount(input);
    if (declared > fuzzedCountLimit && declared <= maxLabelCount)
        return 0;

    const auto file = scratch.path() / "zone.dat";
    writeFile(file, input);
    std::int32_t count = -1;
    std::unique_ptr<LabelArray> list;
    FileError problem;
    const LabelFileStatus status = readLabelFile(file, count, list, &problem);
    if (declared > maxLabelCount) {
        FUZZ_REQUIRE(status == LabelFileStatus::tooLarge);
        FUZZ_REQUIRE(count == 0 && !list);
        return 0;
    }
    FUZZ_REQUIRE(status == LabelFileStatus::read);
    FUZZ_REQUIRE(count == (declared < 0 ? 0 : declared));
    FUZZ_REQUIRE(list && list->size() == static_cast<std::size_t>(count) + 1);
    for (std::int32_t i = 0; i < count; ++i)
        FUZZ_REQUIRE((*list)[static_cast<std::size_t>(i)] ==
                     model.line(static_cast<std::size_t>(i) + 1));
    // Lines within the count are names even when empty; beyond it only
    // those with text are.
    const long long within = std::min<long long>(count, static_cast<long long>(model.size()) - 1);
    const long long found =
        std::max(0LL, within) + model.namesAfter(static_cast<std::size_t>(count));
    const bool matches = found == count;
    FUZZ_REQUIRE(matches == (problem.kind != FileErrorKind::labelCountMismatch));
    if (!matches)
        FUZZ_REQUIRE(problem.wanted == count && problem.found == found);
    FUZZ_REQUIRE((*list)[static_cast<std::size_t>(count)] == labelListEnd);
    return 0;
}
