#include "SweepFiles.h"

#include "CsvTable.h"
#include "SafeFileWriter.h"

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

namespace {

std::string inQuotes(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

IoResult failure(const char* what, const std::filesystem::path& path, int error) {
    return IoResult::failure(std::string(what) + " " + inQuotes(path) + ": " +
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
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return failure("impossibile aprire", path, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return IoResult::failure(inQuotes(path) + " non è un file regolare.");
    FileLock lock(fd);
    if (::fstat(fd, &info) == 0 && info.st_size == 0)
        return append(header);
    return IoResult::success();
}

IoResult AppendedTable::append(const std::string& text) {
    FileLock lock(fd);
    if (!writeAll(fd, text))
        return failure("impossibile scrivere", path, errno);
    if (::fdatasync(fd) != 0)
        return failure("impossibile scrivere", path, errno);
    return IoResult::success();
}

TableNames readTableNames(const std::filesystem::path& path) {
    TableNames table;
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return table;
    if (!std::filesystem::is_regular_file(path, error)) {
        table.result = IoResult::failure(inQuotes(path) + " non è un file regolare.");
        return table;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) {
        table.result = failure("impossibile leggere", path, errno);
        return table;
    }
    const std::string all = text.str();
    const std::size_t end = all.rfind('\n');
    const std::size_t whole = end == std::string::npos ? 0 : end + 1;
    if (whole < all.size()) {
        std::filesystem::resize_file(path, whole, error);
        if (error) {
            table.result = failure("impossibile accorciare", path, error.value());
            return table;
        }
    }
    std::istringstream lines(all.substr(0, whole));
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            table.names.insert(firstField(line));
    }
    return table;
}

IoResult keepTableRows(const std::filesystem::path& path, const std::set<std::string>& keep) {
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return IoResult::success();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return failure("impossibile aprire", path, errno);
    SafeFileWriter writer(path);
    if (!writer.opened())
        return writer.openError();
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (in.eof()) // a last line without its line end was cut by a kill
            break;
        std::string bare = line;
        if (!bare.empty() && bare.back() == '\r')
            bare.pop_back();
        if (header || keep.count(firstField(bare)))
            writer.stream() << line << '\n';
        header = false;
    }
    return writer.commit();
}

std::uint64_t availableMemoryBytes() {
    std::uint64_t room = std::numeric_limits<std::uint64_t>::max();
    for (const std::uint64_t limit : {meminfoAvailable(), cgroupRoom(), addressSpaceRoom()})
        if (limit > 0)
            room = std::min(room, limit);
    return room == std::numeric_limits<std::uint64_t>::max() ? 0 : room;
}
