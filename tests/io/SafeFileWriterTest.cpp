#include "io/SafeFileWriter.h"
#include "matrix/Matrix.h"
#include "tests/support/FaultFixture.h"
#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <iterator>

namespace ombrive {

namespace fs = std::filesystem;

namespace {

// Gives an empty string for a file that cannot be opened as well as for an empty one, so the tests
// write non-empty contents to tell the two apart.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts direct children only, with a link or a subfolder as one entry each. A temporary left
// behind therefore shows as one more than expected.
std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

// One complete save in the order the writer needs: check that it opened, fill the stream, commit.
// The stream is not checked here, so a failed write has to come back through the result of commit.
IoResult writeText(const fs::path& path, const std::string& text) {
    SafeFileWriter writer(path);
    if (!writer.opened())
        return writer.openError();
    writer.stream() << text;
    return writer.commit();
}

class SafeFileWriterTest : public ::testing::Test {
  protected:
    // The unnamed stream is closed at the end of the statement, so the contents are in the file
    // before the test body starts.
    void SetUp() override { std::ofstream(target, std::ios::binary) << "earlier"; }

    // The earlier file is there as it was, and nothing else is.
    std::string earlierIntact() const {
        if (readAll(target) != "earlier")
            return "earlier file changed: \"" + readAll(target) + "\"";
        // Expects the target alone, so this check fits only tests that have no other entry in the
        // folder when they call it.
        if (entries(dir.path()) != 1)
            return "stray files left beside the target";
        return {};
    }

    // Must stay declared before target, whose initializer calls dir.path(); members are
    // initialized in order of declaration.
    TempDir dir;
    fs::path target = dir.path() / "dati.omb";
};

TEST_F(SafeFileWriterTest, ReplacesTheTargetAndLeavesNothingElse) {
    ASSERT_TRUE(writeText(target, "new content"));
    EXPECT_EQ(readAll(target), "new content");
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST_F(SafeFileWriterTest, ReplacedFileKeepsItsPermissions) {
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                                 fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::group_write}) {
        // Modes 0600 and 0660 are used because a newly created file commonly gets 0644: the first
        // is narrower, the second wider by a group bit that the umask usually strips. Both survive
        // only if the mode is carried over from the old file.
        fs::permissions(target, mode);
        ASSERT_TRUE(writeText(target, "again"));
        EXPECT_EQ(fs::status(target).permissions(), mode);
    }
}

// Saving over a link replaces the file it points to and keeps the link, as
// writing through the link would; the temporary goes beside that file.
TEST_F(SafeFileWriterTest, LinkKeepsPointingAtTheReplacedFile) {
    fs::create_directory(dir.path() / "altrove");
    const fs::path real = dir.path() / "altrove" / "vero.omb";
    fs::rename(target, real);
    // The link text is relative, so it has to be resolved from the folder that holds the link and
    // not from the current directory of the process.
    fs::create_symlink("altrove/vero.omb", target);
    ASSERT_TRUE(writeText(target, "through the link"));
    ASSERT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(fs::read_symlink(target), "altrove/vero.omb");
    EXPECT_EQ(readAll(real), "through the link");
    EXPECT_EQ(entries(dir.path()), 2u); // the link and the folder
    EXPECT_EQ(entries(dir.path() / "altrove"), 1u);
}

// The chain is target, then primo.omb, then vero.omb. Following a single step would replace
// primo.omb with a regular file, so both links are read back, and the 3 entries are the two links
// and the file.
TEST_F(SafeFileWriterTest, ChainOfLinksIsFollowedToTheFile) {
    const fs::path real = dir.path() / "vero.omb";
    fs::rename(target, real);
    fs::create_symlink("vero.omb", dir.path() / "primo.omb");
    fs::create_symlink("primo.omb", target);
    ASSERT_TRUE(writeText(target, "end of the chain"));
    EXPECT_EQ(fs::read_symlink(target), "primo.omb");
    EXPECT_EQ(fs::read_symlink(dir.path() / "primo.omb"), "vero.omb");
    EXPECT_EQ(readAll(real), "end of the chain");
    EXPECT_EQ(entries(dir.path()), 3u);
}

TEST_F(SafeFileWriterTest, LinkToAReadOnlyFileIsRefused) {
    const fs::path real = dir.path() / "vero.omb";
    fs::rename(target, real);
    fs::create_symlink("vero.omb", target);
    // With the folder open to everybody, the only thing that can stop the save is the mode of the
    // file behind the link.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(real, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EXIT(runUnprivileged([&]() -> std::string {
                    const IoResult r = writeText(target, "overwritten");
                    if (r.ok())
                        return "a read-only file was replaced through a link";
                    // The kind is checked as well, so that a save failing for some unrelated
                    // reason does not pass as the refusal.
                    if (r.error().kind != FileErrorKind::readOnlyTarget)
                        return "unclear failure: " + r.message();
                    if (!fs::is_symlink(target) || readAll(real) != "earlier")
                        return "the link or its file changed";
                    return {};
                }),
                ::testing::ExitedWithCode(0), "");
}

// A link whose file is gone: the save creates that file, again as writing
// through the link would, and the link keeps its place.
TEST_F(SafeFileWriterTest, DanglingLinkGetsItsFileCreated) {
    // The name has to be free first, as create_symlink fails on an existing one.
    fs::remove(target);
    fs::create_symlink("nuovo.omb", target);
    ASSERT_TRUE(writeText(target, "fresh"));
    ASSERT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(readAll(dir.path() / "nuovo.omb"), "fresh");
    EXPECT_EQ(entries(dir.path()), 2u);
}

TEST_F(SafeFileWriterTest, NameAtTheFileSystemLimitIsWritten) {
    // 255 bytes is the usual limit for one name, so a temporary called after the full name plus a
    // suffix would be too long to create. The message after the assertion is built only on
    // failure, by saving a second time.
    const fs::path longName = dir.path() / std::string(255, 'n');
    ASSERT_TRUE(writeText(longName, "long")) << writeText(longName, "long").message();
    EXPECT_EQ(readAll(longName), "long");
    EXPECT_EQ(entries(dir.path()), 2u);
}

TEST_F(SafeFileWriterTest, ReadOnlyTargetIsRefusedNotReplaced) {
    // The folder would let anybody replace the file by renaming.
    fs::permissions(dir.path(), fs::perms::all);
    // Read permission for others lets the unprivileged child compare the contents in
    // earlierIntact.
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EXIT(runUnprivileged([&]() -> std::string {
                    const IoResult r = writeText(target, "overwritten");
                    if (r.ok())
                        return "a read-only file was replaced";
                    if (r.message().find("protetto da scrittura") == std::string::npos)
                        return "unclear message: " + r.message();
                    return earlierIntact();
                }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(SafeFileWriterTest, ReadOnlyFolderFailsAndKeepsTheFile) {
    // The file itself is writable by all, so the failure comes from the folder, where no temporary
    // can be made. Writing into the file directly instead would change it and fail the check.
    fs::permissions(target, fs::perms::all);
    // Others keep read and execute permission because the child still has to enter and list the
    // folder.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EXIT(runUnprivileged([&]() -> std::string {
                    const IoResult r = writeText(target, "overwritten");
                    if (r.ok() || r.message().empty())
                        return "write into a read-only folder reported as done";
                    return earlierIntact();
                }),
                ::testing::ExitedWithCode(0), "");
}

// A file-size limit (ulimit -f) makes the writes fail as a full disk does;
// its signal, which would end the process and leave the temporary, is
// ignored by the writer itself.
TEST_F(SafeFileWriterTest, FileSizeLimitFailsAndKeepsTheFile) {
    EXPECT_EXIT(finishChild([&]() -> std::string {
                    // Sets the soft and the hard limit to 64 bytes. Without privileges a lowered
                    // hard limit cannot be raised again, which is why this happens in a child.
                    const rlimit small{64, 64};
                    setrlimit(RLIMIT_FSIZE, &small);
                    const IoResult r = writeText(target, std::string(100000, 'x'));
                    if (r.ok() || r.message().find("dimensione massima") == std::string::npos)
                        return "file-size limit not reported: " + r.message();
                    if (r.message().find("precedente con lo stesso nome è rimasto intatto") ==
                        std::string::npos)
                        return "the earlier file is not mentioned: " + r.message();
                    return earlierIntact();
                }),
                ::testing::ExitedWithCode(0), "");
}

// Without an earlier file, the message does not claim one was kept.
TEST_F(SafeFileWriterTest, FailedNewFileClaimsNoEarlierOne) {
    EXPECT_EXIT(finishChild([&]() -> std::string {
                    const rlimit small{64, 64};
                    setrlimit(RLIMIT_FSIZE, &small);
                    const IoResult r = writeText(dir.path() / "nuovo.omb", std::string(1000, 'x'));
                    if (r.ok())
                        return "reported as written";
                    if (r.message().find("precedente") != std::string::npos)
                        return "claims an earlier file: " + r.message();
                    if (fs::exists(dir.path() / "nuovo.omb"))
                        return "a partial file was left";
                    return earlierIntact();
                }),
                ::testing::ExitedWithCode(0), "");
}

// Marked read-only, a file is not replaced even by root, whom the system
// would let write it.
TEST_F(SafeFileWriterTest, ReadOnlyMarkHoldsForEveryUser) {
    // No child with fewer rights is used here: the save runs as whoever runs the tests. For root
    // the system's own access check would succeed, so the refusal has to rest on the mode bits.
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const IoResult r = writeText(target, "overwritten");
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message().find("protetto da scrittura"), std::string::npos) << r.message();
    fs::permissions(target, fs::perms::owner_all);
    EXPECT_EQ(earlierIntact(), "");
}

// What is not a regular file is refused, not opened: a pipe would block the
// open, a device would be written to, a folder cannot be replaced.
TEST_F(SafeFileWriterTest, WhatIsNotARegularFileIsRefused) {
    const fs::path pipe = dir.path() / "tubo.omb";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const fs::path folder = dir.path() / "cartella.omb";
    fs::create_directory(folder);
    const fs::path device = dir.path() / "nulla.omb";
    // A link to /dev/null provides a device without the privileges needed to create one, and also
    // shows that the type is judged after following the link.
    fs::create_symlink("/dev/null", device);
    const std::pair<fs::path, const char*> cases[] = {
        {pipe, "pipe"}, {folder, "cartella"}, {device, "dispositivo"}};
    for (const auto& [path, kind] : cases) {
        const IoResult r = writeText(path, "x");
        EXPECT_FALSE(r.ok()) << path;
        EXPECT_NE(r.message().find(kind), std::string::npos) << r.message();
    }
    EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_directory(folder));
    // The earlier file, the pipe, the folder and the link make 4, so no refused save left a
    // temporary.
    EXPECT_EQ(entries(dir.path()), 4u);
}

// A temporary left by a save that was killed goes at the next save into the
// folder. One still being written stays, even when the process id in its
// name means nothing here (a writer in another PID namespace), and so do
// the user's files that only look like temporaries.
TEST_F(SafeFileWriterTest, OnlyAbandonedTemporariesOfThisProgramAreRemoved) {
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    const std::string gone = temporaryName("dati.omb", child, 0);
    const std::string written = temporaryName("altro.omb", child, 3);
    std::ofstream(dir.path() / gone) << "half";
    std::ofstream(dir.path() / written) << "in corso";
    const int writer = ::open((dir.path() / written).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    const std::vector<std::string> usersFiles = {
        "nota.tmp-x", "dati.csv.tmp-4000000-7", "dati.csv.tmp-" + std::to_string(child) + "-0",
        gone.substr(0, gone.size() - 1) + (gone.back() == '0' ? "1" : "0")};
    for (const std::string& name : usersFiles)
        std::ofstream(dir.path() / name) << "dell'utente";
    // Created a moment ago and not locked yet: its writer may be between
    // the two.
    const std::string justCreated = temporaryName("nuovo.omb", child, 5);
    std::ofstream(dir.path() / justCreated).flush();
    ASSERT_TRUE(writeText(dir.path() / "altro.omb", "new"));
    ::close(writer);
    EXPECT_FALSE(fs::exists(dir.path() / gone));
    EXPECT_TRUE(fs::exists(dir.path() / written));
    EXPECT_TRUE(fs::exists(dir.path() / justCreated));
    for (const std::string& name : usersFiles)
        EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
}

TEST_F(SafeFileWriterTest, VanishedFolderIsReported) {
    const fs::path folder = dir.path() / "sparita";
    fs::create_directory(folder);
    // Creating and then removing the folder leaves a path whose parent does not exist; the message
    // has to name that folder.
    fs::remove(folder);
    const IoResult r = writeText(folder / "dati.omb", "x");
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message().find("sparita"), std::string::npos) << r.message();
    EXPECT_EQ(earlierIntact(), "");
}

// Leaves a save half done: commit is not reached, because index 1 is out of range in a matrix of
// size 1 and the access ends the process with status 1. Local objects are not destroyed on such an
// exit, so the temporary has to be removed by something other than the writer's destructor.
void stopWhileWriting(const fs::path& target) {
    SafeFileWriter writer(target);
    writer.stream() << "half";
    matrix m(1, 1, 1);
    m.element(1, 0, 0) = 0.0f;
}

TEST_F(SafeFileWriterTest, InternalStopDuringWriteLeavesNoTemporary) {
    EXPECT_EXIT(stopWhileWriting(target), ::testing::ExitedWithCode(1), "Indice fuori limiti");
    // Runs in the parent once the child has ended, so it sees the folder just as the stopped
    // process left it.
    EXPECT_EQ(earlierIntact(), "");
}

} // namespace

} // namespace ombrive
