#include "io/LabelFile.h"

#include "io/ReadableFile.h"

#include <string>

namespace ombrive {

namespace {

// Names are read the way a 99-byte fgets in text mode reads them: at most 98
// characters a read, stopping after a line feed, with CR LF already turned
// into LF. A read at the end of the file leaves the previous text in place.
// The file is read only as far as the names go, so that a large file given
// by mistake costs no more than a small one.
class LineReader {
  public:
    explicit LineReader(std::streambuf& source) : in(source) {}

    // Returns false at the end of the file and leaves buffer as it was.
    bool read(std::string& buffer) {
        char line[maxRead];
        std::size_t length = 0;
        while (length < maxRead) {
            const int c = nextChar();
            if (c == eof)
                break;
            line[length++] = static_cast<char>(c);
            if (c == '\n')
                break;
        }
        if (length == 0)
            return false;
        buffer.assign(line, length);
        return true;
    }

  private:
    static constexpr std::size_t maxRead = 98;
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
    for (std::int32_t i = 0; i < count; ++i) {
        reader.read(buffer);
        (*labelList)[static_cast<std::size_t>(i)] = nameFrom(buffer);
    }
    (*labelList)[static_cast<std::size_t>(count)] = labelListEnd;
    // A file that could not be read to the last name it names is not taken
    // half: it is a group that could not be read.
    if (file.readError())
        return unreadable(fileName, file.readError(), 0, count, labelList, problem);
    return LabelFileStatus::read;
}

} // namespace ombrive
