#pragma once

#include "base/FileError.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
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

// One sweep's hold on its results folder: a lock file per slice in
// out/locks, held (flock) while the sweep runs, so that a second sweep of the
// same scenarios into the same folder is refused at once while slices of one
// sweep (--shard) may still share it. The lock files stay: removing one
// could let two sweeps each think they hold it.
class SweepFolderLock {
  public:
    SweepFolderLock() = default;
    ~SweepFolderLock();
    SweepFolderLock(const SweepFolderLock&) = delete;
    SweepFolderLock& operator=(const SweepFolderLock&) = delete;

    // Takes the lock of slice shard of shards, whose rows are first..last
    // of count. Refused, naming the process, its scenario file and its slice,
    // when a running sweep holds this slice or one whose rows overlap it.
    IoResult take(const std::filesystem::path& out, int shard, int shards, std::size_t first,
                  std::size_t last, std::size_t count, const std::string& scenarioFile);

  private:
    int fd = -1;
};

// What a results folder was written from, kept in out/sweep.json: digests of
// the base state, of the study area's names and of the summary's header, and
// of the definition of every row (a scenario or a reference run).
struct SweepRecord {
    std::string base, labels, header;
    std::map<std::string, std::string> rows;
};

// The record of a folder; nullopt when there is none (result then says
// whether the file could be read).
struct SweepRecordRead {
    IoResult result = IoResult();
    std::optional<SweepRecord> record;
};
SweepRecordRead readSweepRecord(const std::filesystem::path& path);
IoResult writeSweepRecord(const std::filesystem::path& path, const SweepRecord& record);

// A 64-bit FNV-1a digest of bytes, as 16 hexadecimal digits; digest of the
// same bytes is the same text on every machine.
std::string digestText(std::string_view bytes);

// The first line of the table at path without its line end; empty for a
// missing or empty file.
struct FirstLine {
    IoResult result = IoResult();
    std::string line;
};
FirstLine readFirstLine(const std::filesystem::path& path);

// The address space this process has mapped now, and the most it ever had
// (VmSize and VmPeak); 0 where they cannot be read.
std::uint64_t addressSpaceInUse();
std::uint64_t addressSpacePeak();

// What this process may still allocate: the smallest of the memory the kernel
// reports available, the cgroup's limit less its use, and the address-space
// limit. 0 when none of them can be read.
std::uint64_t availableMemoryBytes();

} // namespace ombrive
