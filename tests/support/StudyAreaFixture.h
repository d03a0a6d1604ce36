#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace ombrive {

// A throw-away study-area folder under the system temporary directory.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ombrive-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

    void write(const std::string& name, const std::string& content) const {
        std::ofstream(path_ / name, std::ios::binary) << content;
    }

  private:
    std::filesystem::path path_;
};

// Writes label files with the given names per file ("zone.dat" -> names).
inline void writeLabelFiles(const TempDir& dir,
                            const std::map<std::string, std::vector<std::string>>& groups) {
    for (const auto& [file, names] : groups) {
        std::string text = std::to_string(names.size()) + "\n";
        for (const auto& n : names)
            text += n + "\n";
        dir.write(file, text);
    }
}

inline std::vector<std::string> numbered(const std::string& stem, int count) {
    std::vector<std::string> names;
    for (int n = 1; n <= count; ++n)
        names.push_back(stem + std::to_string(n));
    return names;
}

// The counts of the worked example: 10 zones, 3 ind, 2 mot, 1 enel, 1 porto,
// 2 simp, 1 simppop, 2 spop, 2 occup.
inline void writeExampleArea(const TempDir& dir) {
    writeLabelFiles(dir, {{"zone.dat", numbered("Z", 10)},
                          {"ind.dat", numbered("I", 3)},
                          {"mot.dat", numbered("M", 2)},
                          {"enel.dat", {"Centrale"}},
                          {"porto.dat", {"Porto"}},
                          {"simp.dat", numbered("S", 2)},
                          {"simppop.dat", {"SP1"}},
                          {"spop.dat", numbered("SO", 2)},
                          {"occup.dat", {"Operai", "Impiegati"}}});
}

// The files of the bundled sample study area: its nine label files and its
// state file. Whatever else a user left in that folder is no part of it.
inline const std::vector<std::string>& sampleAreaFiles() {
    static const std::vector<std::string> files = {
        "zone.dat", "ind.dat",     "mot.dat",  "enel.dat",  "porto.dat",
        "simp.dat", "simppop.dat", "spop.dat", "occup.dat", "sample.OMB"};
    return files;
}

// Copies the sample's files from the sample folder into dir, so that a test
// writes only into its own copy.
inline void copySampleArea(const std::filesystem::path& sampleDir,
                           const std::filesystem::path& dir) {
    for (const std::string& name : sampleAreaFiles())
        std::filesystem::copy_file(sampleDir / name, dir / name,
                                   std::filesystem::copy_options::overwrite_existing);
}

} // namespace ombrive
