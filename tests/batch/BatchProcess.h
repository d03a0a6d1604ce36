#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ombrive {

// What one run of the batch tool gave.
struct BatchRun {
    int status = -1; // exit status; -1 if it did not exit normally
    int signal = 0;  // the signal that ended it, if one did
    bool timedOut = false;
    std::string out, err;
};

// Limits the run is started under (0: none), as ulimit -v and -f set them,
// and how long it may take before it is killed and reported as hanging.
struct ChildLimits {
    unsigned long long addressSpace = 0;
    unsigned long long fileSize = 0;
    int seconds = 60;
};

// Runs the real ombrive-batch with args in the folder cwd (the test's own
// current directory when empty) and waits for it.
BatchRun runBatchTool(const std::vector<std::string>& args, const std::filesystem::path& cwd = {},
                      const ChildLimits& limits = {});

// The folder of the bundled sample study area.
std::filesystem::path sampleDir();

std::string readFile(const std::filesystem::path& path);

// Copies the sample's label files and state file into dir.
void copySample(const std::filesystem::path& dir);

// The lines of text, without their line ends.
std::vector<std::string> linesOf(const std::string& text);

} // namespace ombrive
