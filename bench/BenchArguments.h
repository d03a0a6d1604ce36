#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace ombrive {

// The numbers of a comma-separated list, as the benchmarks' size and
// thread options take them ("1000,2000,8436").
inline std::vector<int> commaNumbers(std::string list) {
    std::vector<int> numbers;
    while (!list.empty()) {
        const auto comma = list.find(',');
        numbers.push_back(std::stoi(list.substr(0, comma)));
        list = comma == std::string::npos ? "" : list.substr(comma + 1);
    }
    return numbers;
}

// What a benchmark's command line asks of it: --quick (one short repetition),
// the flags and the comma-separated lists of numbers it names, and the rest,
// after argv[0], for Google Benchmark.
struct BenchOptions {
    BenchOptions(int argc, char** argv, const std::set<std::string>& knownFlags,
                 const std::set<std::string>& knownLists)
        : rest{argv[0]} {
        for (int a = 1; a < argc; ++a) {
            const std::string arg = argv[a];
            if (arg == "--quick")
                quick = true;
            else if (knownFlags.count(arg))
                flags.insert(arg);
            else if (knownLists.count(arg) && a + 1 < argc)
                lists[arg] = commaNumbers(argv[++a]);
            else
                rest.push_back(argv[a]);
        }
    }

    bool has(const std::string& flag) const { return flags.count(flag) != 0; }
    // The numbers given for option, else `otherwise`.
    template <typename T>
    std::vector<T> list(const std::string& option, std::vector<T> otherwise) const {
        const auto given = lists.find(option);
        return given == lists.end() ? otherwise
                                    : std::vector<T>(given->second.begin(), given->second.end());
    }
    // Google Benchmark set up with the rest; false where it finds an argument
    // it does not know, which it has reported.
    bool initializeBenchmark() {
        int count = static_cast<int>(rest.size());
        benchmark::Initialize(&count, rest.data());
        return !benchmark::ReportUnrecognizedArguments(count, rest.data());
    }

    bool quick = false;
    std::set<std::string> flags;
    std::map<std::string, std::vector<int>> lists;
    std::vector<char*> rest;
};

} // namespace ombrive
