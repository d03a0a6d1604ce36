#pragma once

#include "TextFileResult.h"

#include <functional>
#include <iosfwd>
#include <string>

class ReadableFile;

// The failure to report for a file that did not open: a folder, something
// that is no regular file, or otherwise (with the system's reason).
FileError openFailure(const std::string& path, const ReadableFile& file,
                      FileErrorKind otherwise = FileErrorKind::cannotOpen);

// The failure to report when reading the file failed; stored tells whether
// the matrix was written before.
TextFileResult readFailure(const std::string& path, const ReadableFile& file, bool stored);

// Writes the file through a temporary file that replaces path only when
// everything was written.
TextFileResult writeWhole(const std::string& path, const std::function<void(std::ostream&)>& write);

// A reader's result with path as the file its error names.
TextFileResult inFile(TextFileResult result, const std::string& path);

// Reads one line whatever its length; a CR before the LF is dropped. False at
// the end of the stream when no character was left.
bool readLine(std::istream& in, std::string& line);
