#pragma once

#include "base/FileError.h"
#include "model/ModelRuns.h"

#include <string>

namespace ombrive {

// The history of a run as CSV, one row per press, each written as soon as
// the press ends so that a long run can be watched while it goes:
//   step,press,beta,cTot,cTotCal,change
// Numbers in the shortest text that reads back; cTot and cTotCal are empty
// for the presses that do not compute them, change is empty when NaN.
//
// The file is not touched before the first press: check() looks at it
// without opening it for writing, and the first row creates it, or adds to
// a history this program wrote (a file that starts with the header). Any
// other file is refused, as are a write-protected one and anything that is
// not a regular file; no open ever waits on a pipe.
class PressHistoryFile {
  public:
    PressHistoryFile() = default;
    ~PressHistoryFile();
    PressHistoryFile(const PressHistoryFile&) = delete;
    PressHistoryFile& operator=(const PressHistoryFile&) = delete;

    // Whether path can take the history; nothing is written.
    IoResult check(const std::string& path);
    IoResult append(const PressRecord& record);

    static std::string header();
    static std::string row(const PressRecord& record);

  private:
    IoResult openForRows();
    IoResult writeAll(const std::string& text);

    std::string path;
    int descriptor = -1;
};

} // namespace ombrive
