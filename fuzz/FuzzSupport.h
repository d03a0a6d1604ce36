#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace ombrive {

// A property that must hold for every input. A failure aborts, so libFuzzer
// keeps the input that broke it as a crash file.
#define FUZZ_REQUIRE(condition)                                                                    \
    ((condition) ? (void)0 : fuzzPropertyFailed(#condition, __FILE__, __LINE__))

[[noreturn]] inline void fuzzPropertyFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "property failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

// The entry of a fuzzer whose first byte chooses its settings and whether the
// rest is text to read or values to write and read back.
template <typename Settings, typename Reading, typename RoundTrip>
int fuzzReadingOrRoundTrip(const std::uint8_t* data, std::size_t size,
                           Settings (*settingsOf)(std::uint8_t), Reading checkReading,
                           RoundTrip checkRoundTrip) {
    if (size == 0)
        return 0;
    const Settings s = settingsOf(data[0]);
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (s.roundTrip)
        checkRoundTrip(s, rest);
    else
        checkReading(s, rest);
    return 0;
}

// A private folder for the files one fuzzing process writes, removed when the
// process ends normally.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (base() / "ombrive-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        root = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return root; }

  private:
    // Files written at every execution go to memory where it can be had: on
    // a disk each truncation can cost more than the run itself.
    static std::filesystem::path base() {
        std::error_code error;
        const std::filesystem::path shm = "/dev/shm";
        if (std::filesystem::is_directory(shm, error) && access(shm.c_str(), W_OK) == 0)
            return shm;
        return std::filesystem::temp_directory_path();
    }

    std::filesystem::path root;
};

inline std::string_view inputText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline void writeFile(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    FUZZ_REQUIRE(out.good());
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace ombrive
