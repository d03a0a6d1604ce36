#pragma once

#include "base/FileError.h"

#include <cstdint>
#include <string>

namespace ombrive {

class matrix;
class LabelArray;

// A place-to-place layer as statistics offices publish it: one record
// "origin,destination,value" per pair that has a value, a header record
// optional (a first record whose origin is no place and whose value is not a
// number). Origins and destinations are found by label, or by number from 1
// (the ids of an OMX lookup) when no label matches; pairs that have no record are 0. The whole
// file is checked before anything is stored: a place that is neither, a
// pair given twice, a value that is not a finite number stop the reading,
// named with their record, and nothing changes. The separator is ',' or
// ';' (decimal comma), from the first record when 0.
FileResult<bool> loadFlowRecordsCsv(matrix& m, const std::string& path, std::int32_t layer,
                                    const LabelArray* rowLabels, const LabelArray* colLabels,
                                    char separator = 0);

} // namespace ombrive
