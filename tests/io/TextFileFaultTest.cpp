// What users meet when exporting and importing matrices ("Salva", "Carica",
// the batch tool): a full disk, a read-only file or folder, a folder that
// vanished, a file they may not read. In each case the earlier file and the
// matrix are as they were.
#include "io/MatrixCsvFile.h"
#include "io/MatrixTextFile.h"
#include "tests/support/FaultFixture.h"
#include "tests/support/MatrixFixture.h"
#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iterator>

namespace ombrive {

namespace fs = std::filesystem;

namespace {

// Runs the same disk and permission failures against three text formats, each given as a pair of
// save and load functions that gtest passes in as the test parameter. The fixture puts a small
// earlier file and a filled matrix in place before a test. Failures that need a file size limit or
// reduced rights run inside EXPECT_EXIT, in a child process, so the parent keeps its own limits
// and rights. There a check returns an empty string for success and otherwise a text saying what
// went wrong.
struct FileKind {
    const char* name;
    std::function<FileResult<bool>(const matrix&, const std::string&)> save;
    std::function<FileResult<bool>(matrix&, const std::string&)> load;
};

// gtest finds this overload through the argument's namespace and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const FileKind& k, std::ostream* os) {
    *os << k.name;
}

const FileKind fileKinds[] = {
    {"MatrixForm",
     [](const matrix& m, const std::string& p) {
         return saveMatrixText(m, p, TextForm::matrixForm, false);
     },
     [](matrix& m, const std::string& p) { return loadMatrixText(m, p, TextForm::matrixForm); }},
    {"VectorForm",
     [](const matrix& m, const std::string& p) {
         return saveMatrixText(m, p, TextForm::vectorForm, true);
     },
     [](matrix& m, const std::string& p) { return loadMatrixText(m, p, TextForm::vectorForm); }},
    {"Csv",
     [](const matrix& m, const std::string& p) { return saveMatrixCsv(m, p, 0, nullptr, nullptr); },
     [](matrix& m, const std::string& p) { return loadMatrixCsv(m, p, 0, nullptr, nullptr); }},
};

class TextFileFault : public ::testing::TestWithParam<FileKind> {
  protected:
    void SetUp() override {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the test body starts.
        std::ofstream(target, std::ios::binary) << "earlier";
        // A large matrix, so that a write limit is crossed in the middle.
        m = std::make_unique<matrix>(60, 50, 2);
        // Multiples of 0.25 are exact in a float, and adding k makes the layers differ: element
        // 2999 is 749.75 in layer 0 and 750.75 in layer 1.
        for (std::int32_t k = 0; k < 2; ++k)
            for (std::size_t n = 0; n < m->layerSize(); ++n)
                m->layerData(k)[n] = static_cast<float>(n) * 0.25f + static_cast<float>(k);
    }

    // The earlier file as it was and nothing beside it.
    std::string earlierIntact() const {
        if (fileText(target) != "earlier")
            return "earlier file changed";
        // The count of 1 is the target alone, so a leftover temporary shows here even when the
        // save reported its failure.
        if (std::distance(fs::directory_iterator(dir.path()), {}) != 1)
            return "stray files left beside the target";
        return {};
    }

    std::string matrixIntact(const matrix& reference) const {
        for (std::int32_t k = 0; k < 2; ++k)
            if (layerValues(*m, k) != layerValues(reference, k))
                return "the matrix changed";
        return {};
    }

    TempDir dir;
    // Initialised from dir, so it must stay declared after it.
    fs::path target = dir.path() / "dati.txt";
    std::unique_ptr<matrix> m;
};

TEST_P(TextFileFault, FullDiskKeepsTheEarlierFile) {
    EXPECT_EXIT(finishChild([&]() -> std::string {
                    // The default action of SIGXFSZ kills the process. Ignored, it lets the write
                    // fail with an error that the save can report.
                    std::signal(SIGXFSZ, SIG_IGN);
                    // The limit is in bytes. The 6000 values take more than that as text, even at
                    // one digit and a separator each.
                    const rlimit limit{4096, 4096};
                    setrlimit(RLIMIT_FSIZE, &limit);
                    const FileResult<bool> r = GetParam().save(*m, target.string());
                    if (r.ok() || failureCaption(r) != "Errore" || r.message().empty())
                        return "a save on a full disk was not reported";
                    return earlierIntact();
                }),
                ::testing::ExitedWithCode(0), "");
}

TEST_P(TextFileFault, ReadOnlyFileIsNotOverwritten) {
    // With the folder writable, renaming a new file over the target would succeed, so the refusal
    // has to come from the mode of the file itself.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(target, fs::perms::owner_read | fs::perms::others_read);
    EXPECT_EXIT(runUnprivileged([&]() -> std::string {
                    if (GetParam().save(*m, target.string()).ok())
                        return "a read-only file was overwritten";
                    return earlierIntact();
                }),
                ::testing::ExitedWithCode(0), "");
}

TEST_P(TextFileFault, ReadOnlyFolderIsReported) {
    fs::permissions(target, fs::perms::all);
    // Read and search rights remain because earlierIntact lists the folder and opens the target;
    // only creating entries is denied.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EXIT(runUnprivileged([&]() -> std::string {
                    if (GetParam().save(*m, (dir.path() / "nuovo.txt").string()).ok())
                        return "a save into a read-only folder was taken for done";
                    return earlierIntact();
                }),
                ::testing::ExitedWithCode(0), "");
}

TEST_P(TextFileFault, VanishedFolderIsReportedBothWays) {
    const fs::path folder = dir.path() / "chiavetta";
    fs::create_directory(folder);
    const std::string path = (folder / "dati.txt").string();
    // Saving once while the folder exists shows that the path is good, so the later failure comes
    // from the removal.
    ASSERT_TRUE(GetParam().save(*m, path));
    fs::remove_all(folder);
    // Same shape as the fixture's matrix, since assignment between different shapes ends the
    // process.
    matrix reference(60, 50, 2);
    reference = *m;
    const FileResult<bool> saved = GetParam().save(*m, path);
    EXPECT_FALSE(saved.ok());
    EXPECT_NE(saved.message().find("chiavetta"), std::string::npos) << saved.message();
    const FileResult<bool> loaded = GetParam().load(*m, path);
    EXPECT_FALSE(loaded.ok());
    EXPECT_FALSE(storedAny(loaded));
    EXPECT_EQ(matrixIntact(reference), "");
    // A failed save must not bring the folder back.
    EXPECT_FALSE(fs::exists(folder));
}

TEST_P(TextFileFault, FileWithoutReadPermissionLeavesTheMatrix) {
    const std::string path = (dir.path() / "chiuso.txt").string();
    ASSERT_TRUE(GetParam().save(*m, path));
    matrix reference(60, 50, 2);
    reference = *m;
    // Zeroed after the save, so the file and the matrix differ and values stored by a failed load
    // would show against the zero reference.
    fillWith(*m, 0.0f);
    fillWith(reference, 0.0f);
    // The folder stays open to all, which leaves the mode of the file as the reason for the
    // denial.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(path, fs::perms::none);
    EXPECT_EXIT(runUnprivileged([&]() -> std::string {
                    const FileResult<bool> r = GetParam().load(*m, path);
                    if (r.ok() || storedAny(r))
                        return "an unreadable file was read";
                    if (r.message().find("accesso negato") == std::string::npos)
                        return "unclear message: " + r.message();
                    return matrixIntact(reference);
                }),
                ::testing::ExitedWithCode(0), "");
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(, TextFileFault, ::testing::ValuesIn(fileKinds),
                         [](const auto& k) { return std::string(k.param.name); });

} // namespace

} // namespace ombrive
