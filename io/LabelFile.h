#pragma once

#include "base/FileError.h"
#include "model/LabelArray.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace ombrive {

enum class LabelFileStatus {
    read,       // the file was read (count may still be 0)
    missing,    // there is no such file: an empty group, not an error
    unreadable, // it exists but cannot be read (permissions, a folder, a pipe,
                // a read error): an empty group too, worth a warning
    tooLarge,   // the count line asks for more names than any study area can hold
};

// The largest count a label file may declare. Far above any real study area,
// low enough that a mistyped or binary count line cannot exhaust memory.
inline constexpr std::int32_t maxLabelCount = 1'000'000;

// Reads a label file: a count line, then one name per line, each read whole
// whatever its length (up to a NUL byte, if any). count and labelList are
// results; labelList gets count + 1 entries, the last "$". The count is the
// group's size whatever the names: a file with fewer names leaves the rest
// empty, one with more has the surplus ignored; either is status read with
// problem, when given, of kind labelCountMismatch (wanted: the count; found:
// the names, foundAtLeast when the file was too long to count them all).
// Empty lines at the end are no names. A UTF-8 byte-order mark before the
// count line is skipped. A file that is missing or unreadable leaves count 0
// and labelList null; problem, when given, then says why (kind
// labelFileUnreadable).
LabelFileStatus readLabelFile(const std::filesystem::path& fileName, std::int32_t& count,
                              std::unique_ptr<LabelArray>& labelList, FileError* problem = nullptr);

} // namespace ombrive
