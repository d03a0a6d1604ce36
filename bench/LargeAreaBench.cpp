// Start-up, LOAD, "info" and the first and later "Simula" of a large study
// area (by default 8,436 locations and 31 extended sectors, whose state file
// is 573 MB), each measured in a fresh process so that its peak memory is
// its own; the presses also with their pages placed after LOAD, as the front
// ends do while the user has not pressed yet. The area is made once, into
// the folder given by --area.
//
//   ombrive_large_area_bench [--locations N] [--area DIR] [--quick] [benchmark flags]
//   ombrive_large_area_bench --in-memory N   (an area made in memory, no LOAD:
//       its presses, calibrations and fit-beta, with the peak memory after each)
//
// Internally the benchmark runs itself as `--child STEP DIR` for each
// measurement; the child prints its times, the parent reads its peak memory.
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "model/ModelOperations.h"
#include "model/ModelRuns.h"
#include "model/PressPages.h"
#include "tests/support/SyntheticArea.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace ombrive {

namespace {

constexpr std::int32_t sectors = 31;
const char* const stateFile = "area.OMB";

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void writeLabelFile(const std::filesystem::path& path, const LabelArray* names,
                    std::int32_t count) {
    std::ofstream out(path, std::ios::binary);
    out << count << "\r\n";
    for (std::int32_t n = 0; n < count; ++n)
        out << (*names)[static_cast<std::size_t>(n)] << "\r\n";
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// The label files and a state file of synthetic values. Only the stored
// matrices are ever written, so making the area takes little memory.
void makeArea(const std::filesystem::path& dir, std::int32_t locations) {
    std::filesystem::create_directories(dir);
    auto state = syntheticState(regionalCounts(locations, sectors), 8436);
    for (const LabelFileGroup& g : labelFileGroups)
        writeLabelFile(dir / g.fileName, (state->lists.*g.list).get(), state->layout.*g.count);
    if (!saveStateFile(*state, (dir / stateFile).string()))
        throw std::runtime_error("cannot write the state file");
}

bool areaReady(const std::filesystem::path& dir, std::int32_t locations) {
    std::ifstream zones(dir / "zone.dat");
    std::int32_t count = -1;
    zones >> count;
    return zones && count == regionalCounts(locations, sectors).zones &&
           std::filesystem::exists(dir / stateFile);
}

// An area too large for LOAD's second copy of Cij and Fij, made in memory
// instead: its presses and calibrations, each step's time in seconds and
// the peak memory after it, one "name seconds peak_MiB" line each.
int runInMemory(std::int32_t locations) {
    auto peakMiB = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_maxrss) / 1024.0;
    };
    auto report = [&](const char* name, Clock::time_point start) {
        std::printf("%s %.3f %.0f\n", name, since(start), peakMiB());
        std::fflush(stdout);
    };
    auto start = Clock::now();
    auto state = syntheticState(regionalCounts(locations, sectors), 8436);
    report("make", start);
    for (const char* name : {"first_simula", "later_simula"}) {
        start = Clock::now();
        simulate(*state);
        report(name, start);
    }
    start = Clock::now();
    calibrateBeta(*state);
    report("calib_beta", start);
    start = Clock::now();
    calibrateW(*state);
    report("calib_w", start);
    start = Clock::now();
    fitBeta(*state);
    report("fit_beta", start);
    return 0;
}

// The child: each step's time in seconds, one "name seconds" line each.
int runChild(const std::string& step, const std::filesystem::path& dir) {
    auto start = Clock::now();
    ModelState state(readStudyArea(dir));
    std::printf("startup %.6f\n", since(start));
    if (step == "startup")
        return 0;
    start = Clock::now();
    if (!loadStateLikeDesktop(state, (dir / stateFile).string())) {
        std::fprintf(stderr, "LOAD failed\n");
        return 1;
    }
    std::printf("load %.6f\n", since(start));
    if (step == "load")
        return 0;
    // As the front ends do after LOAD, here waited for: the user's pause
    // before the first press.
    if (step == "placed") {
        start = Clock::now();
        placePressPages(state);
        std::printf("place %.6f\n", since(start));
    }
    for (const char* name : {"first", "later", "later"}) {
        start = Clock::now();
        simulate(state);
        std::printf("%s %.6f\n", name, since(start));
    }
    return 0;
}

struct ChildRun {
    std::map<std::string, double> seconds; // the fastest of each name
    double wall = 0.0;
    double peakMiB = 0.0;
};

// Runs a program to its end with its output captured; its peak resident
// memory from the kernel's accounting.
ChildRun runProcess(const std::vector<std::string>& args, bool quiet) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ChildRun run;
    run.wall = since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed");
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
    if (!quiet) {
        std::istringstream lines(output);
        std::string name;
        double value = 0.0;
        while (lines >> name >> value)
            if (!run.seconds.count(name) || value < run.seconds[name])
                run.seconds[name] = value;
    }
    return run;
}

std::string self() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// One measurement: the child's step, the time that counts, the others as
// counters.
void measureStep(benchmark::State& state, const std::filesystem::path& dir, const char* step,
                 const std::vector<std::string>& timed) {
    for (auto _ : state) {
        const ChildRun run = runProcess({self(), "--child", step, dir.string()}, false);
        double seconds = 0.0;
        for (const std::string& name : timed)
            seconds += run.seconds.at(name);
        state.SetIterationTime(seconds);
        for (const auto& [name, value] : run.seconds)
            state.counters[name + "_s"] = value;
        state.counters["peak_MiB"] = run.peakMiB;
    }
}

void measureInfo(benchmark::State& state, const std::filesystem::path& dir) {
    for (auto _ : state) {
        const ChildRun run = runProcess({OMBRIVE_BATCH_PATH, "--dir", dir.string(), "info"}, true);
        state.SetIterationTime(run.wall);
        state.counters["peak_MiB"] = run.peakMiB;
    }
}

} // namespace

} // namespace ombrive

using namespace ombrive;

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child")
        return runChild(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "--in-memory")
        return runInMemory(std::atoi(argv[2]));
    std::int32_t locations = 8436;
    std::filesystem::path dir;
    bool quick = false;
    std::vector<char*> rest = {argv[0]};
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--locations" && a + 1 < argc)
            locations = std::atoi(argv[++a]);
        else if (arg == "--area" && a + 1 < argc)
            dir = argv[++a];
        else if (arg == "--quick")
            quick = true;
        else
            rest.push_back(argv[a]);
    }
    if (dir.empty())
        dir =
            std::filesystem::temp_directory_path() / ("ombrive-area-" + std::to_string(locations));
    if (!areaReady(dir, locations)) {
        std::fprintf(stderr, "Making the study area in %s...\n", dir.c_str());
        makeArea(dir, locations);
    }
    const int repetitions = quick ? 1 : 3;
    auto add = [&](const char* name, auto measure) {
        benchmark::RegisterBenchmark(name, measure)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(repetitions)
            ->ComputeStatistics(
                "min",
                [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
            ->ReportAggregatesOnly(repetitions > 1);
    };
    add("StartUp", [dir](benchmark::State& s) { measureStep(s, dir, "startup", {"startup"}); });
    add("Info", [dir](benchmark::State& s) { measureInfo(s, dir); });
    add("StartUpAndLoad", [dir](benchmark::State& s) {
        measureStep(s, dir, "load", {"startup", "load"});
    });
    add("FirstSimula", [dir](benchmark::State& s) { measureStep(s, dir, "simulate", {"first"}); });
    add("LaterSimula", [dir](benchmark::State& s) { measureStep(s, dir, "simulate", {"later"}); });
    // The pages of the first press placed after LOAD, then the presses.
    add("PlacePages", [dir](benchmark::State& s) { measureStep(s, dir, "placed", {"place"}); });
    add("FirstSimulaPlaced",
        [dir](benchmark::State& s) { measureStep(s, dir, "placed", {"first"}); });
    add("LaterSimulaPlaced",
        [dir](benchmark::State& s) { measureStep(s, dir, "placed", {"later"}); });
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
