#pragma once

#include "TextFileResult.h"

#include <fstream>
#include <functional>
#include <iosfwd>
#include <string>

// Opens path for reading; on failure returns the message for the user.
TextFileResult openForReading(const std::string& path, std::ifstream& in);

// The failure to report when a stream went bad while reading.
TextFileResult readFailure(const std::string& path, bool stored);

// Writes the file through a temporary file that replaces path only when
// everything was written.
TextFileResult writeWhole(const std::string& path, const std::function<void(std::ostream&)>& write);

// A reader's result with path as the file its error names.
TextFileResult inFile(TextFileResult result, const std::string& path);

// Reads one line whatever its length; a CR before the LF is dropped. False at
// the end of the stream when no character was left.
bool readLine(std::istream& in, std::string& line);
