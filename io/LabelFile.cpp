#include "io/LabelFile.h"

#include "io/ReadableFile.h"

#include <cstdint>
#include <string>

namespace ombrive {

namespace {

// Lines are read whole, whatever their length, with CR LF taken as LF. The
// file is read only as far as the names go, and past them only to count
// further names, never keeping them, so that a large file given by mistake
// costs no more memory than a small one.
class LineReader {
  public:
    explicit LineReader(std::streambuf& source) : in(source) {}

    // The next line without its line feed; false at the end of the file.
    bool read(std::string& line) {
        line.clear();
        bool any = false;
        for (int c = nextChar(); c != eof; c = nextChar()) {
            any = true;
            if (c == '\n')
                return true;
            line.push_back(static_cast<char>(c));
        }
        return any;
    }

    // The lines left that hold a name (text before any NUL), looking at no
    // more than budget bytes; atLeast tells that the budget ran out first.
    std::int64_t countNames(std::uint64_t budget, bool& atLeast) {
        std::int64_t names = 0;
        bool text = false, cut = false;
        atLeast = false;
        for (int c = nextChar(); c != eof; c = nextChar()) {
            if (budget-- == 0) {
                atLeast = true;
                break;
            }
            if (c == '\n') {
                names += text ? 1 : 0;
                text = cut = false;
            } else if (c == '\0') {
                cut = true;
            } else if (!cut) {
                text = true;
            }
        }
        return names + (text ? 1 : 0);
    }

  private:
    static constexpr int eof = std::char_traits<char>::eof();

    // The next character, with CR LF taken as LF.
    int nextChar() {
        const int c = in.sbumpc();
        if (c == '\r' && in.sgetc() == '\n')
            return in.sbumpc();
        return c;
    }

    std::streambuf& in;
};

// How far past the last name a file is read to count the names it has too
// many.
constexpr std::uint64_t surplusBudget = 64ull << 20;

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

// A name ends at a NUL byte, as the C strings of binary files given by
// mistake do.
std::string nameFrom(const std::string& line) {
    const std::size_t cut = line.find('\0');
    return cut == std::string::npos ? line : line.substr(0, cut);
}

void noteMismatch(const std::filesystem::path& fileName, std::int32_t count, std::int64_t found,
                  bool atLeast, FileError* problem) {
    if (!problem)
        return;
    problem->kind = FileErrorKind::labelCountMismatch;
    problem->path = fileName.string();
    problem->wanted = count;
    problem->found = found;
    problem->foundAtLeast = atLeast;
}

LabelFileStatus unreadable(const std::filesystem::path& fileName, std::error_code error,
                           std::int64_t type, std::int32_t& count,
                           std::unique_ptr<LabelArray>& labelList, FileError* problem) {
    count = 0;
    labelList.reset();
    if (problem) {
        problem->kind = FileErrorKind::labelFileUnreadable;
        problem->path = fileName.string();
        problem->error = error;
        problem->found = type;
    }
    return error == std::errc::no_such_file_or_directory ? LabelFileStatus::missing
                                                         : LabelFileStatus::unreadable;
}

// Editors that save UTF-8 may put a byte-order mark first; it is not part of
// the count line.
void skipByteOrderMark(std::streambuf& in) {
    static constexpr unsigned char mark[3] = {0xEF, 0xBB, 0xBF};
    for (std::size_t n = 0; n < 3; ++n) {
        if (in.sgetc() != mark[n]) {
            while (n-- > 0) // the bytes read so far are still in the buffer
                in.sungetc();
            return;
        }
        in.sbumpc();
    }
}

} // namespace

LabelFileStatus readLabelFile(const std::filesystem::path& fileName, std::int32_t& count,
                              std::unique_ptr<LabelArray>& labelList, FileError* problem) {
    count = 0;
    labelList.reset();
    ReadableFile file(fileName.string());
    if (!file.opened())
        return unreadable(fileName, file.openError(), file.refusedType(), count, labelList,
                          problem);
    skipByteOrderMark(*file.stream().rdbuf());
    LineReader reader(*file.stream().rdbuf());

    std::string buffer;
    long long declared = reader.read(buffer) ? parseCount(buffer) : 0;
    if (declared < 0)
        declared = 0;
    if (declared > maxLabelCount)
        return LabelFileStatus::tooLarge;

    count = static_cast<std::int32_t>(declared);
    labelList = std::make_unique<LabelArray>(static_cast<std::size_t>(count) + 1);
    std::int32_t found = 0;
    for (; found < count && reader.read(buffer); ++found)
        (*labelList)[static_cast<std::size_t>(found)] = nameFrom(buffer);
    (*labelList)[static_cast<std::size_t>(count)] = labelListEnd;
    bool atLeast = false;
    const std::int64_t surplus = found == count ? reader.countNames(surplusBudget, atLeast) : 0;
    // A file that could not be read to the last name it names is not taken
    // half: it is a group that could not be read.
    if (file.readError())
        return unreadable(fileName, file.readError(), 0, count, labelList, problem);
    if (found < count || surplus > 0)
        noteMismatch(fileName, count, found + surplus, atLeast, problem);
    return LabelFileStatus::read;
}

} // namespace ombrive
