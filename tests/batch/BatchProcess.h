#pragma once

#include <filesystem>
#include <string>
#include <vector>

// What one run of the batch tool gave.
struct BatchRun {
    int status = -1; // exit status; -1 if it did not exit normally
    std::string out, err;
};

// Runs the real ombrive-batch with args in the folder cwd (the test's own
// current directory when empty) and waits for it.
BatchRun runBatchTool(const std::vector<std::string>& args, const std::filesystem::path& cwd = {});

// The folder of the bundled sample study area.
std::filesystem::path sampleDir();

std::string readFile(const std::filesystem::path& path);

// Copies the sample's label files and state file into dir.
void copySample(const std::filesystem::path& dir);

// The lines of text, without their line ends.
std::vector<std::string> linesOf(const std::string& text);
