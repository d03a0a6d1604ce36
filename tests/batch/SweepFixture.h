#pragma once

#include "tests/batch/BatchProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ombrive {

namespace fs = std::filesystem;

// A scratch copy of the sample study area in dir/area, and the sweep run on
// it into dir/out.
class Sweep : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("ombrive-sweep-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "area");
        copySample(dir / "area");
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    BatchRun sweep(const std::string& json, std::vector<std::string> extra = {}) {
        write(dir / "area" / "scenari.json", json);
        std::vector<std::string> args = {"--dir", (dir / "area").string(), "sweep", "scenari.json",
                                         "--out", (dir / "out").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return runBatchTool(args);
    }

    std::vector<std::string> summaryLines() {
        return linesOf(readFile(dir / "out" / "summary.csv"));
    }

    fs::path dir;
};

// The fields of a CSV row without quotes (the sweep's tables quote none of
// the sample's names).
inline std::vector<std::string> fieldsOf(const std::string& row) {
    std::vector<std::string> fields(1);
    for (const char c : row) {
        if (c == '\r')
            continue;
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// The rows of a sweep table whose first field is name, as fields.
inline std::vector<std::vector<std::string>> rowsOf(const std::string& table,
                                                    const std::string& name) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : linesOf(table))
        if (std::vector<std::string> f = fieldsOf(line); f[0] == name)
            rows.push_back(std::move(f));
    return rows;
}

} // namespace ombrive
