#pragma once

#include "base/FileError.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

namespace ombrive {

// The tables a scenario sweep grows one scenario at a time. Each scenario's
// rows go in with one write under an exclusive lock, so a sweep killed at any
// moment leaves whole rows only (a cut last line at most, which reading for
// a resume drops), and several shards may share one table.
class AppendedTable {
  public:
    AppendedTable() = default;
    ~AppendedTable();
    AppendedTable(const AppendedTable&) = delete;
    AppendedTable& operator=(const AppendedTable&) = delete;

    // Opens path for appending, creating it. An empty file gets header first.
    IoResult open(const std::filesystem::path& path, const std::string& header);

    // Appends text (whole lines) and flushes it to the disk.
    IoResult append(const std::string& text);

  private:
    IoResult writeLocked(const std::string& text);

    std::filesystem::path path;
    int fd = -1;
};

// The names in the first column of a sweep table after its header line,
// for a resume. A last line without its line end was cut by a kill: it is
// removed from the file. A missing file has no names.
struct TableNames {
    IoResult result = IoResult();
    std::set<std::string> names;
};
TableNames readTableNames(const std::filesystem::path& path);

// Rewrites the table at path without the rows whose first column is not in
// keep (the rows of scenarios that were still running when a sweep stopped).
IoResult keepTableRows(const std::filesystem::path& path, const std::set<std::string>& keep);

// What this process may still allocate: the smallest of the memory the kernel
// reports available, the cgroup's limit less its use, and the address-space
// limit. 0 when none of them can be read.
std::uint64_t availableMemoryBytes();

} // namespace ombrive
