/*
 * Turns a folder of label files into a study area and words the messages about it. readStudyArea
 * reads each file into its count and list, completes the area, then compares the bytes its
 * matrices need with physical memory and with the process limits. Problems the area can live with
 * are collected as FileError values, which studyAreaWarningTexts later turns into sentences; the
 * others throw StudyAreaError. The folder checks are separate and return an IoResult or a bool, so
 * the caller has to run them before reading.
 */
#include "io/StudyAreaFiles.h"

#include "base/Quoting.h"

#include "base/NumberText.h"
#include "io/LabelFile.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace ombrive {

namespace {

// A message part as a sentence: capital first letter, full stop at the end.
std::string sentence(std::string text) {
    // Only a plain a to z is raised; a text that starts with a quote, a digit or an accented
    // letter keeps its first character.
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    return text + ".";
}

// Too large a count throws whatever strict says. An unreadable file is only a warning, even when
// strict; strict turns just the count mismatch into an exception. Any other status returns without
// a message.
void readGroup(const std::filesystem::path& dir, const char* fileName, std::int32_t& count,
               std::unique_ptr<LabelArray>& list, std::vector<FileError>* warnings, bool strict) {
    FileError problem;
    const LabelFileStatus status = readLabelFile(dir / fileName, count, list, &problem);
    if (status == LabelFileStatus::tooLarge)
        throw StudyAreaError(std::string("Il file di etichette ") + fileName +
                             " dichiara troppi nomi (al massimo " + std::to_string(maxLabelCount) +
                             ").");
    // A mismatch comes with status read: the file was taken in, and only problem.kind tells that
    // names and count disagree.
    const bool mismatch =
        status == LabelFileStatus::read && problem.kind == FileErrorKind::labelCountMismatch;
    if (!mismatch && status != LabelFileStatus::unreadable)
        return;
    problem.path = fileName; // as the user knows it, without the folder
    if (mismatch && strict)
        throw StudyAreaError(sentence(describe(problem)) + " Con la lettura rigorosa l'area di "
                                                           "studio non è stata aperta.");
    if (warnings)
        warnings->push_back(problem);
}

// Returns 0 when the system does not tell, which checkFitsInMemory takes as no check. The product
// is made in double so that it cannot overflow a long.
double physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? static_cast<double>(pages) * static_cast<double>(pageSize)
                                     : 0.0;
}

// What a limit set on this process (ulimit -v or -d) leaves for new
// allocations; 0 when there is no limit or it cannot be known.
double processLimitBytes() {
    // Zero usage is the fallback where /proc is not there: the whole limit then counts as free.
    long totalPages = 0, residentPages = 0, sharedPages = 0, textPages = 0, libPages = 0,
         dataPages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // The fields of statm are counted in pages. Only the first and the sixth are used below,
        // so a short read resets just those two.
        if (std::fscanf(statm, "%ld %ld %ld %ld %ld %ld", &totalPages, &residentPages, &sharedPages,
                        &textPages, &libPages, &dataPages) != 6)
            totalPages = dataPages = 0;
        std::fclose(statm);
    }
    const double pageSize = static_cast<double>(sysconf(_SC_PAGE_SIZE));
    double left = 0.0;
    auto consider = [&](int resource, long usedPages) {
        rlimit r{};
        if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY)
            return;
        const double room =
            static_cast<double>(r.rlim_cur) - static_cast<double>(usedPages) * pageSize;
        // An exhausted limit gives 1 byte instead of 0, because 0 means no limit to the caller.
        // With a limit of 1000000000 bytes and 300000 pages of 4096 in use, room is negative and
        // left becomes 1, so the check still fails as it must.
        const double bounded = room > 0 ? room : 1.0;
        // The tighter of the two limits wins; left is 0 until the first one is found.
        left = left > 0 ? std::min(left, bounded) : bounded;
    };
    consider(RLIMIT_AS, totalPages);
    consider(RLIMIT_DATA, dataPages);
    return left;
}

std::string megabytes(double bytes) {
    return formatFixed(bytes / 1048576.0, 0) + " MB";
}

} // namespace

// A need exactly equal to the memory or the limit passes. Physical memory is tested first, so its
// message is the one shown when both are exceeded.
void checkFitsInMemory(const SectorLayout& layout) {
    const double needed = matrixBytes(layout);
    const double physical = physicalMemoryBytes();
    const double limit = processLimitBytes();
    const std::string tooLarge =
        "Area di studio troppo grande: le matrici richiedono " + megabytes(needed) + ", ";
    if (physical > 0 && needed > physical)
        throw StudyAreaError(tooLarge + "la memoria di questo computer è di " +
                             megabytes(physical) + ".");
    if (limit > 0 && needed > limit)
        throw StudyAreaError(tooLarge + "il limite di memoria di questo programma ne lascia " +
                             megabytes(limit) + ".");
}

StudyArea readStudyArea(const std::filesystem::path& dir, std::vector<FileError>* warnings,
                        bool strict) {
    StudyArea area;
    // The pointers to members in the table pair each file with its own count and list, so a new
    // group needs a table entry and no change here.
    for (const LabelFileGroup& group : labelFileGroups)
        readGroup(dir, group.fileName, area.layout.*group.count, area.lists.*group.list, warnings,
                  strict);
    // The area is completed before the size check, which works from the finished layout.
    completeStudyArea(area);
    checkFitsInMemory(area.layout);
    return area;
}

namespace {} // namespace

std::vector<std::string> studyAreaWarningTexts(const std::vector<FileError>& warnings) {
    std::vector<std::string> texts;
    for (const FileError& w : warnings)
        texts.push_back(sentence(describe(w)));
    return texts;
}

IoResult checkStudyAreaFolder(const std::filesystem::path& dir) {
    if (dir.empty())
        return IoResult();
    // With an error_code these calls do not throw. A path that cannot be queried gives false and
    // is reported as not existing.
    std::error_code error;
    if (!std::filesystem::exists(dir, error))
        return fileFailure("la cartella dell'area di studio " + inQuotes(dir.string()) +
                           " non esiste.");
    if (!std::filesystem::is_directory(dir, error))
        return fileFailure(inQuotes(dir.string()) + " non è una cartella.");
    return IoResult();
}

// An empty dir joined with a file name is a relative path, so the current directory is searched.
bool hasLabelFiles(const std::filesystem::path& dir) {
    std::error_code error;
    for (const LabelFileGroup& f : labelFileGroups)
        if (std::filesystem::exists(dir / f.fileName, error))
            return true;
    return false;
}

std::string noLabelFilesWarning(const std::filesystem::path& shownDir) {
    return "nella cartella " +
           (shownDir.empty() ? std::string("corrente") : inQuotes(shownDir.string())) +
           " non c'è nessun file di etichette; l'area di studio è vuota.";
}

std::string studyAreaMemoryMessage() {
    return "memoria insufficiente per le matrici dell'area di studio.";
}

} // namespace ombrive
