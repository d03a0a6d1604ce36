#include "io/SweepFiles.h"
#include "base/Quoting.h"

#include "io/CsvTable.h"
#include "io/SafeFileWriter.h"
#include "io/TextFileAccess.h"

#include <nlohmann/json.hpp>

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

// A table that could not be opened or is no regular file, refused as every
// reader refuses one. error is the open's errno, 0 when it opened.
IoResult refusal(const std::filesystem::path& path, int error) {
    struct stat info {};
    std::int64_t type = 0;
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        type = info.st_mode & S_IFMT;
    return openFailure(path.string(), std::error_code(error, std::generic_category()), type);
}

IoResult failure(const char* what, const std::filesystem::path& path, int error) {
    return fileFailure(std::string(what) + " " + inQuotes(path.string()) + ": " +
                       std::strerror(error) + ".");
}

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
    return max > used ? max - used : 1;
}

// A field of /proc/self/status in bytes ("VmSize:"); 0 when it is not there.
std::uint64_t statusBytes(const std::string& wanted) {
    std::ifstream status("/proc/self/status");
    std::string key, rest;
    std::uint64_t kib = 0;
    while (status >> key) {
        if (key == wanted && status >> kib)
            return kib * 1024;
        std::getline(status, rest);
    }
    return 0;
}

std::uint64_t addressSpaceRoom() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    const std::uint64_t used = statusBytes("VmSize:");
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
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return refusal(path, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return refusal(path, 0);
    FileLock lock(fd);
    if (::fstat(fd, &info) == 0 && info.st_size == 0)
        return writeLocked(header);
    return IoResult();
}

IoResult AppendedTable::append(const std::string& text) {
    // A resume in another process may have replaced the file (dropping the
    // rows of scenarios it found cut): append to the file the name now has.
    for (;;) {
        FileLock lock(fd);
        struct stat open {
        }, named{};
        if (::fstat(fd, &open) != 0)
            return failure("impossibile scrivere", path, errno);
        if (::stat(path.c_str(), &named) == 0 && named.st_ino == open.st_ino &&
            named.st_dev == open.st_dev)
            return writeLocked(text);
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
            if (header || keep.count(firstField(bareLine(line))))
                kept += line + '\n';
            else
                dropped = true;
            header = false;
        }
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
    for (const std::uint64_t limit : {meminfoAvailable(), cgroupRoom(), addressSpaceRoom()})
        if (limit > 0)
            room = std::min(room, limit);
    return room == std::numeric_limits<std::uint64_t>::max() ? 0 : room;
}

} // namespace ombrive

namespace ombrive {

namespace {

std::string lockText(int shard, int shards, const std::string& scenarioFile) {
    return std::to_string(::getpid()) + "\n" + std::to_string(shard) + "/" +
           std::to_string(shards) + "\n" + scenarioFile + "\n";
}

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// What a lock file says of the sweep holding it.
struct LockHolder {
    std::string pid, slice, file;
    int shard = 1, shards = 1;
};

LockHolder holderOf(const std::string& text) {
    LockHolder h;
    std::istringstream lines(text);
    std::getline(lines, h.pid);
    std::getline(lines, h.slice);
    std::getline(lines, h.file);
    if (std::sscanf(h.slice.c_str(), "%d/%d", &h.shard, &h.shards) != 2 || h.shards < 1 ||
        h.shard < 1 || h.shard > h.shards)
        h.shard = h.shards = 1;
    return h;
}

IoResult inUse(const std::filesystem::path& out, const LockHolder& h) {
    return fileFailure("la cartella " + inQuotes(out.string()) +
                       " è già in uso dallo sweep del processo " + h.pid + " (" + h.file +
                       ", parte " + h.slice +
                       "): attendere che finisca, o usare un'altra cartella.");
}

} // namespace

SweepFolderLock::~SweepFolderLock() {
    if (fd >= 0)
        ::close(fd);
}

IoResult SweepFolderLock::take(const std::filesystem::path& out, int shard, int shards,
                               std::size_t first, std::size_t last, std::size_t count,
                               const std::string& scenarioFile) {
    const std::filesystem::path folder = out / "locks";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return fileFailure("impossibile creare la cartella " + inQuotes(folder.string()) + " (" +
                           error.message() + ").");
    const std::filesystem::path own =
        folder / (std::to_string(shard) + "-" + std::to_string(shards) + ".lock");
    fd = ::open(own.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return refusal(own, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return refusal(own, 0);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return inUse(out, holderOf(readAll(fd)));
    const std::string text = lockText(shard, shards, scenarioFile);
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) < 0)
        return failure("impossibile scrivere", own, errno);
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path() == own || entry.path().extension() != ".lock")
            continue;
        const int other = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (other < 0)
            continue;
        const bool held = ::flock(other, LOCK_SH | LOCK_NB) != 0;
        const LockHolder h = holderOf(readAll(other));
        ::close(other);
        if (!held)
            continue;
        const auto k = static_cast<std::size_t>(h.shard), m = static_cast<std::size_t>(h.shards);
        const std::size_t begin = (k - 1) * count / m, end = k * count / m;
        if (begin < last && first < end)
            return inUse(out, h);
    }
    return IoResult();
}

std::string digestText(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

SweepRecordRead readSweepRecord(const std::filesystem::path& path) {
    SweepRecordRead read;
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return read;
    std::string text;
    if (read.result = readWholeFile(path.string(), text); !read.result)
        return read;
    try {
        const nlohmann::json root = nlohmann::json::parse(text);
        SweepRecord record;
        record.base = root.at("base").get<std::string>();
        record.labels = root.at("labels").get<std::string>();
        record.header = root.at("header").get<std::string>();
        record.rows = root.at("rows").get<std::map<std::string, std::string>>();
        read.record = std::move(record);
    } catch (const nlohmann::json::exception&) {
        read.result = fileFailure(inQuotes(path.string()) +
                                  " non è la traccia di uno sweep scritta dal programma.");
    }
    return read;
}

IoResult writeSweepRecord(const std::filesystem::path& path, const SweepRecord& record) {
    nlohmann::json root;
    root["base"] = record.base;
    root["labels"] = record.labels;
    root["header"] = record.header;
    root["rows"] = record.rows;
    SafeFileWriter writer(path);
    if (!writer.opened())
        return writer.openError();
    writer.stream() << root.dump(1) << '\n';
    return writer.commit();
}

FirstLine readFirstLine(const std::filesystem::path& path) {
    FirstLine first;
    first.result = withLockedTable(path, [&first](const std::string& text) {
        first.line = bareLine(text.substr(0, text.find('\n')));
        return IoResult();
    });
    return first;
}

std::uint64_t addressSpaceInUse() {
    return statusBytes("VmSize:");
}

std::uint64_t addressSpacePeak() {
    return statusBytes("VmPeak:");
}

} // namespace ombrive
