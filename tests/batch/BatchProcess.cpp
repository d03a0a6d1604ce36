/*
 * Runs the batch tool as a child process and gathers its exit status, its ending signal and its
 * two output streams. The streams go to temporary files, which are read back and deleted once the
 * child has ended, so a long output cannot block it as a full pipe would. The limits are set in
 * the child between fork and exec, and so bind the tool but not the test. The small file and text
 * helpers are shared by the tests of this folder.
 */
#include "tests/batch/BatchProcess.h"

#include "tests/support/StudyAreaFixture.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace ombrive {

namespace {

std::filesystem::path captureFile(const char* stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + "-XXXXXX";
    // mkstemp writes the final name over the X's in place and creates the file. The descriptor is
    // closed at once because the child opens the file again by name.
    const int fd = mkstemp(pattern.data());
    if (fd >= 0)
        close(fd);
    return pattern;
}

} // namespace

// A file that is missing or cannot be opened gives an empty string, not an error. Tests rely on
// this to check that nothing was written.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path sampleDir() {
    return OMBRIVE_SAMPLE_DIR;
}

void copySample(const std::filesystem::path& dir) {
    copySampleArea(sampleDir(), dir);
}

// Splits at line feeds alone, so a carriage return stays at the end of its line. Empty lines are
// kept, and a last line without a line feed counts: "a\n\nb" gives three lines, "a\n" one.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

namespace {

void applyLimit(int resource, unsigned long long bytes) {
    if (bytes == 0)
        return;
    // Soft and hard limit are set together, so the tool cannot simply raise its own limit again.
    const rlimit r{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (setrlimit(resource, &r) != 0)
        _exit(125);
}

// Waits for the child at most seconds; a child still running then is killed.
int waitWithin(pid_t child, int seconds, bool& timedOut) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        // With WNOHANG the call returns 0 while the child still runs. The loop then checks the
        // deadline and sleeps for 2 ms.
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return status;
        if (done < 0)
            return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            kill(child, SIGKILL);
            // This wait blocks until the killed child is collected, so no zombie stays behind and
            // status tells how it ended.
            waitpid(child, &status, 0);
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

BatchRun runBatchTool(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                      const ChildLimits& limits) {
    const std::filesystem::path outFile = captureFile("ombrive-out");
    const std::filesystem::path errFile = captureFile("ombrive-err");
    std::vector<std::string> words = {OMBRIVE_BATCH_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, which must not change from here until execv. The list
    // ends with a null pointer, as execv requires.
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        const int out = open(outFile.c_str(), O_WRONLY | O_TRUNC);
        const int err = open(errFile.c_str(), O_WRONLY | O_TRUNC);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        // The limits come last, after the redirection. The one on file size also covers the
        // captured output, since that goes to files.
        applyLimit(RLIMIT_AS, limits.addressSpace);
        applyLimit(RLIMIT_FSIZE, limits.fileSize);
        execv(argv[0], argv.data());
        // Reached only if execv fails. The codes 125 (limit), 126 (folder or redirection) and 127
        // arrive as an ordinary exit status and so stay distinct from the 0 to 3 the tests expect
        // of the tool.
        _exit(127);
    }
    BatchRun run;
    // If fork failed, the result keeps its defaults: status -1, no signal and empty output.
    if (child > 0) {
        const int status = waitWithin(child, limits.seconds, run.timedOut);
        if (status >= 0 && WIFEXITED(status))
            run.status = WEXITSTATUS(status);
        if (status >= 0 && WIFSIGNALED(status))
            run.signal = WTERMSIG(status);
    }
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return run;
}

} // namespace ombrive
