#pragma once

#include "base/FileError.h"
#include "model/ModelRuns.h"

#include <fstream>
#include <string>

namespace ombrive {

// The history of a run as CSV, one row per press, each written and flushed
// as soon as the press ends so that a long run can be watched while it goes:
//   step,press,beta,cTot,cTotCal,change
// Numbers in the shortest text that reads back; cTot and cTotCal are empty
// for the presses that do not compute them, change is empty when NaN.
class PressHistoryFile {
  public:
    // Creates or replaces the file and writes the header.
    IoResult open(const std::string& path);
    IoResult append(const PressRecord& record);

    static std::string header();
    static std::string row(const PressRecord& record);

  private:
    IoResult writeFailure() const;

    std::string path;
    std::ofstream out;
};

} // namespace ombrive
