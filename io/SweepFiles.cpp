/*
 * Keeps the tables of a scenario sweep consistent while several processes append to them and a
 * resume trims them, and separately estimates the memory left to this process. Appending, reading
 * and trimming take the same exclusive lock on the table. Reading cuts an unfinished last line;
 * trimming may put a new file under the old name, which is why append checks that its descriptor
 * still refers to the named file before it writes. The memory estimate is the smallest of three
 * figures, where 0 stands for no figure.
 */
#include "io/SweepFiles.h"

#include "io/CsvTable.h"
#include "io/SafeFileWriter.h"
#include "io/TextFileAccess.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrive {

namespace {

std::string inQuotes(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

// A table that could not be opened or is no regular file, refused as every
// reader refuses one. error is the open's errno, 0 when it opened.
IoResult refusal(const std::filesystem::path& path, int error) {
    struct stat info {};
    std::int64_t type = 0;
    // The type is passed on only for something that exists and is not a regular file; otherwise it
    // stays 0 and the error code is what gets reported.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        type = info.st_mode & S_IFMT;
    return openFailure(path.string(), std::error_code(error, std::generic_category()), type);
}

IoResult failure(const char* what, const std::filesystem::path& path, int error) {
    return fileFailure(std::string(what) + " " + inQuotes(path) + ": " + std::strerror(error) +
                       ".");
}

// write may take only part of the text, so the loop goes on from where it stopped. On false, errno
// is set and part of the text may already be in the file.
bool writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Holds the exclusive lock for a scope; the constructor blocks until the lock is free. flock ties
// it to the open file, so two separate openings exclude each other even within one process.
class FileLock {
  public:
    explicit FileLock(int file) : fd(file) {
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() { ::flock(fd, LOCK_UN); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd;
};

// The first field of a CSV line, unquoted.
std::string firstField(const std::string& line) {
    if (line.empty() || line[0] != '"')
        return line.substr(0, line.find(','));
    std::string field;
    // A doubled quote stands for one and a lone quote ends the field: the line "a ""b""",1 gives a
    // "b".
    for (std::size_t n = 1; n < line.size(); ++n) {
        if (line[n] == '"') {
            if (n + 1 < line.size() && line[n + 1] == '"') {
                field += '"';
                ++n;
                continue;
            }
            break;
        }
        field += line[n];
    }
    return field;
}

// A line such as "MemAvailable: 2048 kB" gives 2048 * 1024 = 2097152 bytes. Reading the rest of
// each line leaves the stream at the next key.
std::uint64_t meminfoAvailable() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    while (in >> key >> kib) {
        std::getline(in, unit);
        if (key == "MemAvailable:")
            return kib * 1024;
    }
    return 0;
}

std::uint64_t readNumber(const char* path) {
    std::ifstream in(path);
    std::uint64_t value = 0;
    if (in >> value)
        return value;
    return 0;
}

// The room left under this process's cgroup (version 2) limit, if it has one.
std::uint64_t cgroupRoom() {
    std::ifstream self("/proc/self/cgroup");
    std::string line, group;
    while (std::getline(self, line))
        if (line.rfind("0::", 0) == 0)
            group = line.substr(3);
    if (group.empty())
        return 0;
    const std::string base = "/sys/fs/cgroup" + group;
    std::ifstream maxFile(base + "/memory.max");
    std::string limit;
    if (!(maxFile >> limit) || limit == "max")
        return 0;
    const std::uint64_t max = std::strtoull(limit.c_str(), nullptr, 10);
    const std::uint64_t used = readNumber((base + "/memory.current").c_str());
    // A group at or over its limit gives 1 byte, because 0 would be taken for no limit and drop
    // out of the minimum.
    return max > used ? max - used : 1;
}

// The limit counts address space, so the use is VmSize and not resident memory. As in cgroupRoom,
// 0 means no limit and 1 means no room left.
std::uint64_t addressSpaceRoom() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    std::ifstream status("/proc/self/status");
    std::string key;
    std::uint64_t kib = 0, used = 0;
    std::string rest;
    while (status >> key) {
        if (key == "VmSize:" && status >> kib) {
            used = kib * 1024;
            break;
        }
        std::getline(status, rest);
    }
    const std::uint64_t max = static_cast<std::uint64_t>(limit.rlim_cur);
    return max > used ? max - used : 1;
}

} // namespace

AppendedTable::~AppendedTable() {
    if (fd >= 0)
        ::close(fd);
}

IoResult AppendedTable::open(const std::filesystem::path& target, const std::string& header) {
    path = target;
    // O_APPEND puts each write at the current end, even after another shard has grown the file.
    // O_NONBLOCK keeps a named pipe from blocking the open before its type can be refused.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return refusal(path, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return refusal(path, 0);
    FileLock lock(fd);
    // The size is read under the lock: of two shards that start together on an empty file, the
    // second finds the first one's header and writes none.
    if (::fstat(fd, &info) == 0 && info.st_size == 0)
        return writeLocked(header);
    return IoResult();
}

IoResult AppendedTable::append(const std::string& text) {
    // A resume in another process may have replaced the file (dropping the
    // rows of scenarios it found cut): append to the file the name now has.
    for (;;) {
        // Locked before the comparison, because the file may be replaced while this call waits for
        // the lock.
        FileLock lock(fd);
        struct stat open {
        }, named{};
        if (::fstat(fd, &open) != 0)
            return failure("impossibile scrivere", path, errno);
        if (::stat(path.c_str(), &named) == 0 && named.st_ino == open.st_ino &&
            named.st_dev == open.st_dev)
            return writeLocked(text);
        // No O_CREAT here: a table that has disappeared is an error, since a new one would lack
        // its header. The file just opened goes through the loop again, as it too could be
        // replaced before it is locked.
        const int replaced = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
        if (replaced < 0)
            return refusal(path, errno);
        ::close(fd);
        fd = replaced;
    }
}

IoResult AppendedTable::writeLocked(const std::string& text) {
    if (!writeAll(fd, text) || ::fdatasync(fd) != 0)
        return failure("impossibile scrivere", path, errno);
    return IoResult();
}

namespace {

// The whole text of a table while holding its lock; a last line cut by a kill
// is removed from the file.
struct LockedText {
    IoResult result = IoResult();
    std::string text;
};

LockedText readWholeLines(int fd, const std::filesystem::path& path) {
    LockedText read;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            read.result = failure("impossibile leggere", path, errno);
            return read;
        }
        if (got == 0)
            break;
        read.text.append(buffer, static_cast<std::size_t>(got));
    }
    // In "a\nb\ncut" the last line end is at index 3, so 4 bytes stay and "cut" goes. A text with
    // no line end is emptied altogether.
    const std::size_t end = read.text.rfind('\n');
    const std::size_t whole = end == std::string::npos ? 0 : end + 1;
    if (whole < read.text.size()) {
        if (::ftruncate(fd, static_cast<off_t>(whole)) != 0) {
            read.result = failure("impossibile accorciare", path, errno);
            return read;
        }
        read.text.resize(whole);
    }
    return read;
}

// A missing table is a success, and use is not called. Otherwise use runs with the lock still
// held, so an append cannot slip in between reading the rows and replacing the file.
template <typename Use> IoResult withLockedTable(const std::filesystem::path& path, Use use) {
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return IoResult();
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return refusal(path, errno);
    struct stat info {};
    IoResult result = IoResult();
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result = refusal(path, 0);
    } else {
        FileLock lock(fd);
        LockedText read = readWholeLines(fd, path);
        result = read.result ? use(read.text) : read.result;
    }
    ::close(fd);
    return result;
}

std::string bareLine(std::string line) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

TableNames readTableNames(const std::filesystem::path& path) {
    TableNames table;
    table.result = withLockedTable(path, [&table](const std::string& text) {
        std::istringstream lines(text);
        std::string line;
        std::getline(lines, line); // the header
        while (std::getline(lines, line))
            if (!bareLine(line).empty())
                table.names.insert(firstField(bareLine(line)));
        return IoResult();
    });
    return table;
}

IoResult keepTableRows(const std::filesystem::path& path, const std::set<std::string>& keep) {
    return withLockedTable(path, [&](const std::string& text) {
        std::istringstream lines(text);
        std::string line, kept;
        bool header = true, dropped = false;
        while (std::getline(lines, line)) {
            // The header is kept whatever its first field. Only the comparison drops a carriage
            // return; the kept line retains it.
            if (header || keep.count(firstField(bareLine(line))))
                kept += line + '\n';
            else
                dropped = true;
            header = false;
        }
        // With nothing to drop the file stays in place, so appenders in other processes need not
        // open it anew.
        if (!dropped)
            return IoResult();
        SafeFileWriter writer(path);
        if (!writer.opened())
            return writer.openError();
        writer.stream() << kept;
        return writer.commit();
    });
}

std::uint64_t availableMemoryBytes() {
    std::uint64_t room = std::numeric_limits<std::uint64_t>::max();
    // A source that gave 0 is passed over: 8 GiB available, no cgroup limit and 4 GiB of address
    // space give 4 GiB.
    for (const std::uint64_t limit : {meminfoAvailable(), cgroupRoom(), addressSpaceRoom()})
        if (limit > 0)
            room = std::min(room, limit);
    return room == std::numeric_limits<std::uint64_t>::max() ? 0 : room;
}

} // namespace ombrive
