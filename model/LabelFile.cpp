#include "LabelFile.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Names are read the way a 99-byte fgets in text mode reads them: at most 98
// characters a read, stopping after a line feed, with CR LF already turned
// into LF. A read at the end of the file leaves the previous text in place.
class LineReader {
public:
    explicit LineReader(std::string content) : text(dropCrBeforeLf(std::move(content))) {}

    // Returns false at the end of the file and leaves buffer as it was.
    bool read(std::string& buffer) {
        if (pos >= text.size())
            return false;
        std::size_t end = pos;
        while (end < text.size() && end - pos < maxRead) {
            if (text[end++] == '\n')
                break;
        }
        buffer.assign(text, pos, end - pos);
        pos = end;
        return true;
    }

private:
    static constexpr std::size_t maxRead = 98;

    static std::string dropCrBeforeLf(std::string s) {
        std::string out;
        out.reserve(s.size());
        for (std::size_t n = 0; n < s.size(); ++n) {
            if (s[n] == '\r' && n + 1 < s.size() && s[n + 1] == '\n')
                continue;
            out.push_back(s[n]);
        }
        return out;
    }

    std::string text;
    std::size_t pos = 0;
};

// The count line: blanks and tabs, an optional sign, then digits up to the
// first other character. No digits gives 0. Magnitudes beyond int32 saturate.
long long parseCount(const std::string& line) {
    std::size_t n = 0;
    while (n < line.size() && (line[n] == ' ' || line[n] == '\t'))
        ++n;
    bool negative = false;
    if (n < line.size() && (line[n] == '+' || line[n] == '-'))
        negative = line[n++] == '-';
    long long value = 0;
    for (; n < line.size() && line[n] >= '0' && line[n] <= '9'; ++n) {
        if (value < (1LL << 40))
            value = value * 10 + (line[n] - '0');
    }
    return negative ? -value : value;
}

// A name ends at its line feed; the C string it was copied as ended at a NUL.
std::string nameFrom(const std::string& buffer) {
    const std::size_t cut = buffer.find_first_of(std::string_view("\n\0", 2));
    return cut == std::string::npos ? buffer : buffer.substr(0, cut);
}

} // namespace

LabelFileStatus readLabelFile(const std::filesystem::path& fileName, std::int32_t& count,
                              std::unique_ptr<LabelArray>& labelList) {
    count = 0;
    labelList.reset();
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return LabelFileStatus::missing;
    LineReader reader(std::string(std::istreambuf_iterator<char>(in), {}));

    std::string buffer;
    long long declared = reader.read(buffer) ? parseCount(buffer) : 0;
    if (declared < 0)
        declared = 0;
    if (declared > maxLabelCount)
        return LabelFileStatus::tooLarge;

    count = static_cast<std::int32_t>(declared);
    labelList = std::make_unique<LabelArray>(static_cast<std::size_t>(count) + 1);
    for (std::int32_t i = 0; i < count; ++i) {
        reader.read(buffer);
        (*labelList)[static_cast<std::size_t>(i)] = nameFrom(buffer);
    }
    (*labelList)[static_cast<std::size_t>(count)] = labelListEnd;
    return LabelFileStatus::read;
}
