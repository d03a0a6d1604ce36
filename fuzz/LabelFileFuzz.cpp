// Any bytes as a label file. The names must be those that the C library's
// own fgets with a 99-byte buffer reads from the file (CR LF taken as LF),
// the list must end with "$", and a count no study area can have is refused
// without building anything.
#include "FuzzSupport.h"
#include "LabelFile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string crLfAsLf(std::string_view text) {
    std::string out;
    for (std::size_t n = 0; n < text.size(); ++n)
        if (!(text[n] == '\r' && n + 1 < text.size() && text[n + 1] == '\n'))
            out.push_back(text[n]);
    return out;
}

// The label file as a reader built on fgets sees it: the count line's text
// and then the buffer after each of the following reads.
class FgetsModel {
public:
    explicit FgetsModel(std::string content) : text(std::move(content)) {
        if (!text.empty())
            file = fmemopen(text.data(), text.size(), "r");
        buffer[0] = '\0';
    }
    ~FgetsModel() {
        if (file)
            std::fclose(file);
    }
    FgetsModel(const FgetsModel&) = delete;
    FgetsModel& operator=(const FgetsModel&) = delete;

    // Returns false at the end of the file, leaving the buffer as it was.
    bool next() { return file && std::fgets(buffer, sizeof buffer, file) != nullptr; }

    // The buffer as a C string, cut at its line feed.
    std::string name() const {
        std::string s(buffer);
        const std::size_t lf = s.find('\n');
        return lf == std::string::npos ? s : s.substr(0, lf);
    }
    const char* raw() const { return buffer; }

private:
    std::string text;
    FILE* file = nullptr;
    char buffer[99];
};

// Blanks and tabs, then what strtoll makes of the rest; no number is 0.
long long countOf(const char* line) {
    while (*line == ' ' || *line == '\t')
        ++line;
    if (*line != '+' && *line != '-' && (*line < '0' || *line > '9'))
        return 0;
    return std::strtoll(line, nullptr, 10);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchDir scratch;
    const auto file = scratch.path() / "zone.dat";
    const std::string_view input = inputText(data, size);
    writeFile(file, input);

    std::int32_t count = -1;
    std::unique_ptr<LabelArray> list;
    const LabelFileStatus status = readLabelFile(file, count, list);
    FUZZ_REQUIRE(status != LabelFileStatus::missing);

    FgetsModel model(crLfAsLf(input));
    const long long declared = model.next() ? countOf(model.raw()) : 0;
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
