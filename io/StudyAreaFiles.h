#pragma once

#include "base/FileError.h"
#include "model/ModelState.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ombrive {

// A label file of a study area and the group it fills.
struct LabelFileGroup {
    const char* fileName;
    std::int32_t SectorLayout::*count;
    std::unique_ptr<LabelArray> LabelLists::*list;
};

// The nine label files, in the order they are read.
inline constexpr std::array<LabelFileGroup, 9> labelFileGroups = {{
    {"zone.dat", &SectorLayout::nZones, &LabelLists::zones},
    {"ind.dat", &SectorLayout::nInd, &LabelLists::ind},
    {"mot.dat", &SectorLayout::nMot, &LabelLists::mot},
    {"enel.dat", &SectorLayout::nEnel, &LabelLists::enel},
    {"porto.dat", &SectorLayout::nPorto, &LabelLists::porto},
    {"simp.dat", &SectorLayout::nSimp, &LabelLists::simp},
    {"simppop.dat", &SectorLayout::nSimppop, &LabelLists::simppop},
    {"spop.dat", &SectorLayout::nSpop, &LabelLists::spop},
    {"occup.dat", &SectorLayout::nOccup, &LabelLists::occup},
}};

// Reads the nine label files of dir (the current directory when empty), adds
// the fixed groups and computes the layout. Throws StudyAreaError for a label
// file whose count no study area can have, or matrices larger than this
// machine's memory. A label file that exists but cannot be read is an empty
// group, as a missing one is; warnings, when given, receive one error of kind
// labelFileUnreadable for each such file, and one of kind labelCountMismatch
// for each file whose names do not match its count (the count stands). With
// strict such a file throws StudyAreaError instead.
StudyArea readStudyArea(const std::filesystem::path& dir,
                        std::vector<FileError>* warnings = nullptr, bool strict = false);

// The warnings of readStudyArea as the sentences to show (Italian), one per
// file, each naming the file and, for a count that does not match, the
// count and the names found.
std::vector<std::string> studyAreaWarningTexts(const std::vector<FileError>& warnings);

// Throws StudyAreaError when the matrices of layout need more memory than
// this machine has or this process's limit leaves.
void checkFitsInMemory(const SectorLayout& layout);

// The study area folder, checked before its label files are read, since a
// folder that is not there would read as an empty area: it must exist and be
// a folder. An empty dir is the current directory and always passes.
IoResult checkStudyAreaFolder(const std::filesystem::path& dir);

// Whether dir holds any of the nine label files.
bool hasLabelFiles(const std::filesystem::path& dir);

// The warning for a folder without label files, shown as given (empty: the
// current folder).
std::string noLabelFilesWarning(const std::filesystem::path& shownDir);

// The message for a study area whose matrices do not fit in memory.
std::string studyAreaMemoryMessage();

} // namespace ombrive
