// Importing one square layer from a CSV file, as "Carica" and the batch
// tool's import do, up to the cost matrix Cij of a large study area: 8,436
// locations make 71 million cells. Besides the time it reports the memory the
// import took at its peak, the matrix it fills included, as "peak_MB", next
// to the size of that matrix, "layer_MB": reading must not need much more
// than the matrix itself.
//   build/bench/csv_import_bench --benchmark_filter=/8436
#include "io/MatrixCsvFile.h"
#include "matrix/Matrix.h"
#include "model/LabelArray.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace ombrive {

namespace {

namespace fs = std::filesystem;

// Resident memory in bytes: VmRSS now, or VmHWM, the peak since the last
// reset.
double residentBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    double kilobytes = 0.0;
    while (status >> key) {
        if (key == field) {
            status >> kilobytes;
            return kilobytes * 1024.0;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0.0;
}

// Starts a new peak: VmHWM falls back to the present VmRSS.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct CsvFixture {
    std::unique_ptr<LabelArray> labels;
    fs::path file;
};

// A labelled table of costs for n locations, written once per size into the
// temporary folder and removed at exit.
const CsvFixture& fixtureFor(std::int32_t n) {
    static std::map<std::int32_t, CsvFixture> made;
    static struct Cleanup {
        ~Cleanup() {
            std::error_code ignored;
            for (const auto& [size, f] : made)
                fs::remove(f.file, ignored);
        }
    } cleanup;
    auto found = made.find(n);
    if (found != made.end())
        return found->second;
    CsvFixture f;
    f.labels = std::make_unique<LabelArray>(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i)
        (*f.labels)[static_cast<std::size_t>(i)] = "Zona " + std::to_string(i + 1);
    f.file = fs::temp_directory_path() /
             ("ombrive-csv-bench-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".csv");
    {
        matrix costs(n, n, 1);
        for (std::int32_t i = 0; i < n; ++i)
            for (std::int32_t j = 0; j < n; ++j)
                costs.element(i, j, 0) = 2.5f + std::fabs(static_cast<float>(i - j)) * 0.37f;
        saveMatrixCsv(costs, f.file.string(), 0, f.labels.get(), f.labels.get());
    }
    return made.emplace(n, std::move(f)).first->second;
}

FileResult<bool> importLayer(matrix& m, const CsvFixture& f) {
    return loadMatrixCsv(m, f.file.string(), 0, f.labels.get(), f.labels.get());
}

void importCsv(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const CsvFixture& f = fixtureFor(n);
    double peak = 0.0;
    for (auto _ : state) {
        resetPeak();
        const double before = residentBytes("VmRSS:");
        matrix m(n, n, 1);
        const FileResult<bool> r = importLayer(m, f);
        peak = std::max(peak, residentBytes("VmHWM:") - before);
        if (!r.ok()) {
            state.SkipWithError(r.message().c_str());
            break;
        }
    }
    const double cells = static_cast<double>(n) * static_cast<double>(n);
    state.counters["cells"] = cells;
    state.counters["file_MB"] = static_cast<double>(fs::file_size(f.file)) / 1048576.0;
    state.counters["layer_MB"] = cells * sizeof(float) / 1048576.0;
    state.counters["peak_MB"] = peak / 1048576.0;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cells));
}

} // namespace

BENCHMARK(importCsv)->Arg(1000)->Arg(8436)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace ombrive
