#pragma once

#include "base/FileError.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <system_error>

namespace ombrive {

class ReadableFile;

// The failure to report for a file that did not open: a folder, something
// that is no regular file, or otherwise (with the system's reason).
FileError openFailure(const std::string& path, const ReadableFile& file,
                      FileErrorKind otherwise = FileErrorKind::cannotOpen);
// The same for a file opened otherwise: the open's error, or the type bits
// (st_mode & S_IFMT) of what was found instead of a regular file.
FileError openFailure(const std::string& path, std::error_code error, std::int64_t refusedType,
                      FileErrorKind otherwise = FileErrorKind::cannotOpen);

// The whole of a small file (a scenario set, a table), opened as every
// reader opens one; text is left as it was on failure.
IoResult readWholeFile(const std::string& path, std::string& text);

// The failure to report when reading the file failed; stored tells whether
// the matrix was written before.
FileResult<bool> readFailure(const std::string& path, const ReadableFile& file, bool stored);

// Writes the file through a temporary file that replaces path only when
// everything was written.
FileResult<bool> writeWhole(const std::string& path,
                            const std::function<void(std::ostream&)>& write);

// A reader's result with path as the file its error names.
FileResult<bool> inFile(FileResult<bool> result, const std::string& path);

// Reads one line whatever its length; a CR before the LF is dropped. False at
// the end of the stream when no character was left. A line too long for the
// memory there is throws std::bad_alloc: it is never taken for the end.
bool readLine(std::istream& in, std::string& line);
// The same with the line kept as it is (CR included).
bool readRawLine(std::istream& in, std::string& line);

} // namespace ombrive
