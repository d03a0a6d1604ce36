/*
 * Checks reading a label file, whose first line gives a count and whose next lines give the names,
 * and joining label lists. The bulk is a table: each row's bytes are written to a temporary file,
 * read with readLabelFile, and compared for count, names and any reported mismatch. Separate tests
 * cover the outcomes that leave no list, a count that is too large, and a file far bigger than the
 * memory allowed. The last test follows appendLabels, which relies on the "$" marker that
 * readLabelFile puts after the last name.
 */
#include "io/LabelFile.h"
#include "tests/support/FaultFixture.h"
#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

namespace ombrive {

namespace {

struct LabelCase {
    // Used as the test's name, so it must be unique in the table and hold only letters, digits or
    // underscores.
    const char* title;
    // A std::string and not a plain pointer, because some rows hold NUL bytes that would otherwise
    // end the text early.
    std::string content;
    std::int32_t count;
    std::vector<std::string> names; // without the "$" marker
    // Zero is a real result here: "2\n" promises two names and has none. That is why "no mismatch"
    // needs a negative value.
    std::int64_t found = -1;        // the names found when they are not count, else -1
};

// Rows with NUL bytes give the length explicitly, since the literal alone would stop at the first
// NUL. Some literals are split in two because an escape takes in the digits that follow it: "\0"
// directly before "5" would become the single byte \05, and "\xBF" directly before "2" would be
// one overlong hex escape.
std::vector<LabelCase> labelCases() {
    const std::string l150(150, 'a');
    const std::string l98(98, 'b');
    const std::string l10k(10000, 'n');
    return {
        {"ThreeNames", "3\nNord\nCentro\nSud\n", 3, {"Nord", "Centro", "Sud"}},
        {"CrLfLineEnds", "2\r\nNord\r\nSud\r\n", 2, {"Nord", "Sud"}},
        {"LoneCrIsPartOfName", "1\nA\rB\n", 1, {"A\rB"}},
        {"BlanksAndTextAroundCount", "  12abc\n" + std::string(), 12,
         std::vector<std::string>(12, ""), 0},
        {"TabAndPlusSign", "\t+2 zone\nx\ny\n", 2, {"x", "y"}},
        {"NoDigitsIsEmpty", "abc\nx\n", 0, {}, 1},
        {"NegativeIsEmpty", "-3\nx\n", 0, {}, 1},
        {"EmptyFileIsEmpty", "", 0, {}},
        // The count stands, whatever the names: missing ones are empty,
        // surplus ones are not read, and either is told.
        {"ShortFileLeavesTheRestEmpty", "2\nSolo\n", 2, {"Solo", ""}, 1},
        {"CountLineOnlyGivesEmptyNames", "2\n", 2, {"", ""}, 0},
        {"LeadingAndTrailingBlanksKept", "2\n  a b  \n\n", 2, {"  a b  ", ""}},
        {"SurplusLinesIgnored", "1\nuno\ndue\ntre\n", 1, {"uno"}, 3},
        {"EmptyLinesAtTheEndAreNoNames", "1\nuno\n\n\r\n", 1, {"uno"}},
        {"NulOnlyLinesAtTheEndAreNoNames", std::string("1\nuno\n\0\0\n", 8), 1, {"uno"}},
        {"LastLineWithoutLineFeed", "2\nuno\ndue", 2, {"uno", "due"}},
        // A name is read whole whatever its length.
        {"LongLineIsOneName", "3\n" + l150 + "\nnext\nlast\n", 3, {l150, "next", "last"}},
        {"Exactly98IsOneName", "2\n" + l98 + "\nnext\n", 2, {l98, "next"}},
        {"VeryLongNameAndCountLine",
         std::string(5000, ' ') + "2\n" + l10k + "\nb\n",
         2,
         {l10k, "b"}},
        {"CrLfDoesNotCountTowards98",
         "2\r\n" + std::string(97, 'c') + "\r\nnext\r\n",
         2,
         {std::string(97, 'c'), "next"}},
        // Binary files given by mistake: a name ends at a NUL byte, nothing
        // else in them is special.
        {"BinaryWithoutCountIsEmpty", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 0, {}, 1},
        {"NulBytesCutNames", std::string("2\nab\0cd\n\0\xff\xfe\n", 12), 2, {"ab", ""}},
        {"NulInCountLineEndsTheDigits",
         std::string("1\0"
                     "5\nuno\n",
                     7),
         1,
         {"uno"}},
        {"HighBytesAreKept", "1\n\xc3\xa8 \xff\x80\n", 1, {"\xc3\xa8 \xff\x80"}},
        {"CrAt98thPlaceBeforeLf", "1\n" + std::string(97, 'd') + "\r\n", 1, {std::string(97, 'd')}},
        // A UTF-8 byte-order mark is skipped before the count line; only
        // the whole mark is skipped.
        {"ByteOrderMarkSkipped",
         "\xEF\xBB\xBF"
         "2\r\nNord\r\nSud\r\n",
         2,
         {"Nord", "Sud"}},
        {"ByteOrderMarkBeforeLongLine",
         "\xEF\xBB\xBF" + std::string(96, ' ') + "12\nA\n",
         12,
         {"A", "", "", "", "", "", "", "", "", "", "", ""},
         1},
        {"HalfByteOrderMarkIsText",
         "\xEF\xBB"
         "2\nx\n",
         0,
         {},
         1},
        {"ByteOrderMarkLaterIsPartOfName", "1\n\xEF\xBB\xBFNord\n", 1, {"\xEF\xBB\xBFNord"}},
    };
}

class LabelFileCases : public ::testing::TestWithParam<LabelCase> {};

// A wrong number of names does not change the status: the file still counts as read, and the
// mismatch is told through the FileError alone.
TEST_P(LabelFileCases, ReadsCountAndNames) {
    const LabelCase& c = GetParam();
    TempDir dir;
    dir.write("f.dat", c.content);
    // No row expects -1, so a reader that left the count unset would fail.
    std::int32_t count = -1;
    std::unique_ptr<LabelArray> list;
    FileError problem;
    ASSERT_EQ(readLabelFile(dir.path() / "f.dat", count, list, &problem), LabelFileStatus::read);
    EXPECT_EQ(count, c.count);
    if (c.found < 0) {
        EXPECT_EQ(problem.kind, FileErrorKind::message) << describe(problem);
    } else {
        // wanted is the count as the reader took it and found is the number of names in the file.
        // For "1\nuno\ndue\ntre\n" they are 1 and 3; for "-3\nx\n" they are 0 and 1.
        EXPECT_EQ(problem.kind, FileErrorKind::labelCountMismatch);
        EXPECT_EQ(problem.wanted, c.count);
        EXPECT_EQ(problem.found, c.found);
        // The number found must be given as exact, not as a lower bound.
        EXPECT_FALSE(problem.foundAtLeast);
    }
    // These two checks stop the test on failure, because the lines below dereference the list and
    // index it up to names.size().
    ASSERT_TRUE(list);
    // The list has one slot more than the names, for the "$" marker. Three names give size 4 with
    // "$" at index 3, and an empty file gives a list holding just "$".
    ASSERT_EQ(list->size(), c.names.size() + 1);
    for (std::size_t n = 0; n < c.names.size(); ++n)
        EXPECT_EQ((*list)[n], c.names[n]) << "name " << n;
    EXPECT_EQ((*list)[c.names.size()], "$");
}

INSTANTIATE_TEST_SUITE_P(Cases, LabelFileCases, ::testing::ValuesIn(labelCases()),
                         [](const auto& param) { return std::string(param.param.title); });

TEST(LabelFile, MissingFileIsEmptyGroupWithoutList) {
    TempDir dir;
    // The count and the list start out filled, so the test shows that a missing file resets both
    // instead of leaving old values behind.
    std::int32_t count = 7;
    std::unique_ptr<LabelArray> list = std::make_unique<LabelArray>(1);
    EXPECT_EQ(readLabelFile(dir.path() / "none.dat", count, list), LabelFileStatus::missing);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(list);
}

// A file that is there but cannot be read is an empty group like a missing
// one, told apart so that the batch tool can warn about it.
TEST(LabelFile, UnreadableFileIsEmptyGroupWithItsReason) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "cartella.dat");
    // On Linux this file opens normally but reading from its start fails, as nothing is mapped at
    // address zero. It stands for an error that comes after a good open, which the folder does not
    // cover.
    std::filesystem::create_symlink("/proc/self/mem", dir.path() / "memoria.dat");
    const std::pair<const char*, const char*> cases[] = {
        {"cartella.dat", "cartella"}, {"memoria.dat", "errore di ingresso/uscita"}};
    for (const auto& [name, reason] : cases) {
        // Declared inside the loop so that the first case's results cannot make the second one
        // pass.
        std::int32_t count = 7;
        std::unique_ptr<LabelArray> list;
        FileError problem;
        EXPECT_EQ(readLabelFile(dir.path() / name, count, list, &problem),
                  LabelFileStatus::unreadable)
            << name;
        EXPECT_EQ(count, 0);
        EXPECT_FALSE(list);
        EXPECT_EQ(problem.kind, FileErrorKind::labelFileUnreadable);
        EXPECT_NE(describe(problem).find(reason), std::string::npos) << describe(problem);
    }
}

// A refused count leaves no list at all, unlike an unusable count such as "abc", which reads as
// zero names with a list holding the marker.
TEST(LabelFile, AbsurdCountIsRefusedWithoutAllocating) {
    TempDir dir;
    dir.write("f.dat", "2000000000\nx\n");
    std::int32_t count = 7;
    std::unique_ptr<LabelArray> list;
    EXPECT_EQ(readLabelFile(dir.path() / "f.dat", count, list), LabelFileStatus::tooLarge);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(list);
}

TEST(LabelFile, CountsBeyondAnyAreaAreRefused) {
    TempDir dir;
    // 1000001 shows that the limit is no higher than a million. The last number does not fit in 64
    // bits and must still be refused as too large, not wrap round to a small or negative count.
    for (const char* line : {"2000000000\n", "1000001\n", "99999999999999999999999\n"}) {
        dir.write("f.dat", line);
        std::int32_t count = 7;
        std::unique_ptr<LabelArray> list;
        EXPECT_EQ(readLabelFile(dir.path() / "f.dat", count, list), LabelFileStatus::tooLarge)
            << line;
        EXPECT_FALSE(list);
    }
    // Large but negative is not "too large": it reads as zero names, as "-3" does in the table.
    dir.write("f.dat", "-2000000000\nx\n");
    std::int32_t count = 7;
    std::unique_ptr<LabelArray> list;
    EXPECT_EQ(readLabelFile(dir.path() / "f.dat", count, list), LabelFileStatus::read);
    EXPECT_EQ(count, 0);
}

TEST(LabelFile, HugeFileIsReadOnlyAsFarAsItsNames) {
    if (!addressLimitsWork())
        GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    TempDir dir;
    const auto file = dir.path() / "zone.dat";
    dir.write("zone.dat", "2\nNord\nSud\n");
    // A gigabyte file (sparse, so it costs no disk), read with far less
    // memory than its size.
    std::filesystem::resize_file(file, 1ull << 30);
    // The statement runs in a child process, so the limit does not touch the other tests. The
    // limit is 128 MiB against a file of 1 GiB, so loading the whole file would fail. Enlarging
    // the file fills it with zero bytes after "Sud\n", and the reader must stop without needing
    // them in memory. The empty pattern accepts whatever the child prints.
    EXPECT_EXIT(runWithAddressLimit(128ull << 20,
                                    [&]() -> std::string {
                                        std::int32_t count = 0;
                                        std::unique_ptr<LabelArray> list;
                                        readLabelFile(file, count, list);
                                        if (count != 2 || (*list)[1] != "Sud")
                                            return "names not read";
                                        return {};
                                    }),
                ::testing::ExitedWithCode(0), "");
}

// The index is carried from call to call as the next free slot of the target. The first list moves
// it from 0 to 1 and stops at "$", so "hidden" is not copied; the null list leaves it at 1; the
// last list moves it to 2. Slot 2 stays empty, which shows that the marker itself is not copied
// either.
TEST(AppendLabels, StopsAtMarkerAndSkipsNullLists) {
    LabelArray a(3);
    a[0] = "x";
    a[1] = "$";
    a[2] = "hidden";
    LabelArray b(2);
    b[0] = "y";
    b[1] = "$";
    LabelArray target(4);
    std::size_t index = 0;
    appendLabels(target, &a, index);
    appendLabels(target, nullptr, index);
    appendLabels(target, &b, index);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(target[0], "x");
    EXPECT_EQ(target[1], "y");
    EXPECT_EQ(target[2], "");
    // Slot 9 lies outside the four slots, and labelOrEmpty answers with an empty label.
    EXPECT_EQ(target.labelOrEmpty(9), "");
}

} // namespace

} // namespace ombrive
