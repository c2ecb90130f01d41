// The ranges file: what it accepts and refuses, and how the frame step keeps the table in it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "gui/panels.h"
#include "test_support.h"
#include "tuning/ranges_file.h"

namespace fs = std::filesystem;

// A file system that cannot lock, as an NFS mount without its lock daemon: while set, every
// flock in this test program fails with ENOLCK. The program's own flock stands in for the C
// library's.
bool locksFail = false;

extern "C" int flock(int fd, int operation) {
    if (locksFail) {
        errno = ENOLCK;
        return -1;
    }
    static const auto real = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "flock"));
    return real(fd, operation);
}

namespace {

const std::string printedTable = formatThresholdTable(defaultThresholds);
const HsvRange taughtTable[markerColorCount] = {
    {48, 68, 150, 255, 120, 255}, {170, 5, 190, 255, 160, 255}, {110, 125, 200, 255, 0, 255}};

std::string tableText(const HsvRange (&table)[markerColorCount]) {
    return formatThresholdTable(table);
}

TEST(RangesFileText, TakesWhatTheProgramPrintsAndWhatAPasteMakesOfIt) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"as printed", tableText(taughtTable)},
        {"no final line end", tableText(taughtTable).substr(0, tableText(taughtTable).size() - 1)},
        {"Windows line ends and blank lines after",
         "green: H_MIN 48 H_MAX 68 S_MIN 150 S_MAX 255 V_MIN 120 V_MAX 255\r\n"
         "red: H_MIN 170 H_MAX 5 S_MIN 190 S_MAX 255 V_MIN 160 V_MAX 255\r\n"
         "blue: H_MIN 110 H_MAX 125 S_MIN 200 S_MAX 255 V_MIN 0 V_MAX 255\r\n\r\n  \n"},
        {"a UTF-8 byte-order mark first", "\xEF\xBB\xBF" + tableText(taughtTable)},
        {"other spacing",
         "  green:  H_MIN 48 H_MAX 68 S_MIN 150 S_MAX 255 V_MIN 120 V_MAX 255 \n"
         "red:\tH_MIN 170 H_MAX 5 S_MIN 190 S_MAX 255 V_MIN 160 V_MAX 255\n"
         "blue: H_MIN 110 H_MAX 125 S_MIN 200 S_MAX 255 V_MIN 000 V_MAX 255\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HsvRange table[markerColorCount] = {};
        EXPECT_EQ(parseRanges(c.text, table), std::nullopt);
        EXPECT_EQ(tableText(table), tableText(taughtTable));
    }
    // The built-in table, red's bounds above the scale included.
    HsvRange table[markerColorCount] = {};
    EXPECT_EQ(parseRanges(printedTable, table), std::nullopt);
    EXPECT_EQ(tableText(table), printedTable);
}

TEST(RangesFileText, RefusesAnythingElseNamingTheLineAndWhatIsWrong) {
    const std::string green = "green: H_MIN 43 H_MAX 70 S_MIN 86 S_MAX 143 V_MIN 87 V_MAX 143\n";
    const std::string red = "red: H_MIN 174 H_MAX 186 S_MIN 172 S_MAX 234 V_MIN 186 V_MAX 256\n";
    const std::string blue = "blue: H_MIN 95 H_MAX 115 S_MIN 179 S_MAX 218 V_MIN 133 V_MAX 181\n";
    const struct {
        const char* name;
        std::string text;
        const char* problem;
    } cases[] = {
        {"empty", "", "line 1: missing; expected \"green: H_MIN ...\""},
        {"two lines", green + red, "line 3: missing; expected \"blue: H_MIN ...\""},
        {"colors swapped", red + green + blue, "line 1: expected it to start with \"green:\""},
        {"a label missing",
         green + "red: H_MIN 174 H_MAX 186 S_MIN 172 V_MIN 186 V_MAX 256\n" + blue,
         "line 2: S_MAX is missing"},
        {"a number missing", green + red + "blue: H_MIN 95 H_MAX 115 S_MIN 179 S_MAX 218 V_MIN",
         "line 3: V_MIN needs a whole number from 0 to 255, the end of blue's value track"},
        {"a word for a number",
         green + "red: H_MIN x H_MAX 186 S_MIN 172 S_MAX 234 V_MIN 186 V_MAX 256\n" + blue,
         "line 2: H_MIN needs a whole number from 0 to 186, the end of red's hue track, not "
         "\"x\""},
        {"too large",
         green + red + "blue: H_MIN 95 H_MAX 115 S_MIN 179 S_MAX 300 V_MIN 133 V_MAX 181\n",
         "line 3: S_MAX needs a whole number from 0 to 255, the end of blue's saturation track, "
         "not \"300\""},
        {"beyond its color's track",
         "green: H_MIN 256 H_MAX 70 S_MIN 86 S_MAX 143 V_MIN 87 V_MAX 143\n" + red + blue,
         "line 1: H_MIN needs a whole number from 0 to 179, the end of green's hue track, not "
         "\"256\""},
        {"a hue past 179 where only red's track reaches",
         green + red + "blue: H_MIN 95 H_MAX 180 S_MIN 179 S_MAX 218 V_MIN 133 V_MAX 181\n",
         "line 3: H_MAX needs a whole number from 0 to 179, the end of blue's hue track, not "
         "\"180\""},
        {"a value of 256 where only red's track reaches",
         green + red + "blue: H_MIN 95 H_MAX 115 S_MIN 179 S_MAX 218 V_MIN 133 V_MAX 256\n",
         "line 3: V_MAX needs a whole number from 0 to 255, the end of blue's value track, not "
         "\"256\""},
        {"negative",
         "green: H_MIN -1 H_MAX 70 S_MIN 86 S_MAX 143 V_MIN 87 V_MAX 143\n" + red + blue,
         "line 1: H_MIN needs a whole number from 0 to 179, the end of green's hue track, not "
         "\"-1\""},
        {"more after V_MAX",
         green + red + "blue: H_MIN 95 H_MAX 115 S_MIN 179 S_MAX 218 V_MIN 133 V_MAX 181 7\n",
         "line 3: unexpected \"7\" after V_MAX"},
        {"a fifth line", green + red + blue + "\nyellow: H_MIN 20\n",
         "line 5: expected \"camera: locked ...\", \"green sample: ...\" or nothing"},
        {"a fourth line that is no lock", green + red + blue + "yellow: H_MIN 20\n",
         "line 4: expected \"camera: locked ...\", \"green sample: ...\" or nothing"},
        {"a lock without values", green + red + blue + "camera: locked\n",
         "line 4: a lock without a value (WB_TEMPERATURE, EXPOSURE or GAIN)"},
        {"a lock's values out of order",
         green + red + blue + "camera: locked EXPOSURE 3 WB_TEMPERATURE 4600\n",
         "line 4: unexpected \"WB_TEMPERATURE\" (WB_TEMPERATURE, EXPOSURE and GAIN may follow, "
         "once "
         "each, in that order)"},
        {"a lock's value not a number", green + red + blue + "camera: locked GAIN -4\n",
         "line 4: GAIN needs a whole number, not \"-4\""},
        {"a line after the lock", green + red + blue + "camera: locked GAIN 4\nmore\n",
         "line 5: expected \"green sample: ...\" or nothing"},
        {"a second lock", green + red + blue + "camera: locked GAIN 4\n\ncamera: locked GAIN 5\n",
         "line 6: a second \"camera: ...\" line"},
        {"a merge conflict", "<<<<<<< ours\n" + green + red + blue,
         "line 1: expected it to start with \"green:\""},
        {"escape sequences quoted escaped",
         green + red +
             "blue: H_MIN 95 H_MAX 115 S_MIN 179 S_MAX 218 V_MIN 133 V_MAX 181 \x1b]2;x\x07\n",
         "line 3: unexpected \"\\x1b]2;x\\x07\" after V_MAX"},
        {"a long word cut short",
         green + red + "blue: H_MIN 95 H_MAX 115 S_MIN 179 S_MAX 218 V_MIN 133 V_MAX 181 " +
             std::string(100000, 'w') + "\n",
         "line 3: unexpected \"wwwwwwwwwwwwwwwwwwwwwwww...\" after V_MAX"},
        {"a byte-order mark in the middle", green + "\xEF\xBB\xBF" + red + blue,
         "line 2: expected it to start with \"red:\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HsvRange table[markerColorCount] = {taughtTable[0], taughtTable[1], taughtTable[2]};
        EXPECT_EQ(parseRanges(c.text, table), std::optional<std::string>(c.problem));
        EXPECT_EQ(tableText(table), tableText(taughtTable)) << "the table changed";
    }
}

// Loading: a file that is not there keeps the table; one that cannot be used is named with what
// is wrong, and neither it nor the table changes.
class RangesFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override { restore(); }
    void TearDown() override { restore(); }
    static void restore() {
        std::copy(std::begin(defaultThresholds), std::end(defaultThresholds), thresholdTable);
    }
    ScratchDirectory scratch;
    fs::path path = scratch.path() / "ranges.txt";
};

TEST_F(RangesFileOnDisk, AFileNotThereYetKeepsTheTableAndAFileThereSetsIt) {
    RangesFile absent(path.string());
    EXPECT_EQ(loadRangesFile(absent), std::nullopt);
    EXPECT_EQ(formatThresholdTable(), printedTable);
    EXPECT_FALSE(fs::exists(path));

    std::ofstream(path) << tableText(taughtTable);
    RangesFile present(path.string());
    EXPECT_EQ(loadRangesFile(present), std::nullopt);
    EXPECT_EQ(formatThresholdTable(), tableText(taughtTable));
}

TEST_F(RangesFileOnDisk, AFileThatCannotBeUsedIsNamedAndLeftAsItWas) {
    const std::string damaged = "green: H_MIN 43 H_MAX 70\n";
    std::ofstream(path) << damaged;
    ::chmod(path.c_str(), 0640);
    const auto modified = fs::last_write_time(path);
    std::optional<RangesFile> file;
    std::ostringstream messages;
    EXPECT_FALSE(openRangesFile(file, path.string(), "marker_tracker", messages));
    EXPECT_EQ(messages.str(), "marker_tracker: the ranges file " + path.string() +
                                  " is damaged: line 1: S_MIN is missing. Nothing was started; "
                                  "the file is left as it was.\n");
    EXPECT_FALSE(file);
    EXPECT_EQ(readFile(path), damaged);
    EXPECT_EQ(fs::last_write_time(path), modified);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
    EXPECT_EQ(formatThresholdTable(), printedTable);

    // Not a file at all: a directory, or a FIFO nobody writes to, which must not hold the start.
    const fs::path directory = scratch.path() / "folder";
    fs::create_directory(directory);
    const fs::path fifo = scratch.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& odd : {directory, fifo}) {
        SCOPED_TRACE(odd);
        RangesFile other(odd.string());
        const std::optional<std::string> wrong = loadRangesFile(other);
        ASSERT_TRUE(wrong);
        EXPECT_EQ(wrong->rfind("the ranges file " + odd.string() + " cannot be read: ", 0), 0u)
            << *wrong;
    }
}

using RangesFileFrameStep = FrameStepTest;

// The table as each step leaves it is in the file when the step ends: the file is made at the
// first change, rewritten at each change, and left alone while nothing changes.
TEST_F(RangesFileFrameStep, KeepsEachChangeByTheEndOfTheStep) {
    const fs::path path = scratch.path() / "ranges.txt";
    ASSERT_TRUE(openRangesFile(outputs.rangesFile, path.string(), "test", messages));
    const cv::Mat frame = drawScene({160, 120}, {{Green, {20, 20}, 12}});
    ASSERT_EQ(run({frame, frame}), 2);
    EXPECT_FALSE(fs::exists(path)) << "written before anything changed";

    thresholdTable[Red].sMin = 200;
    ASSERT_EQ(run({frame}), 1);
    EXPECT_EQ(readFile(path), formatThresholdTable());
    struct stat before {};
    ::stat(path.c_str(), &before);
    ASSERT_EQ(run({frame, frame}), 2);
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten without a change";

    // A change while the camera delivers nothing is kept all the same.
    setThresholds(Blue, taughtTable[Blue]);
    EXPECT_EQ(run({cv::Mat()}), 0);
    EXPECT_EQ(readFile(path), formatThresholdTable());
    EXPECT_EQ(messages.str(), "");
}

// A file pasted by hand, with other spacing and line ends, holds the same table as the one the
// program would write: it is left as it is until the table changes.
TEST_F(RangesFileFrameStep, AHandWrittenFileIsLeftAloneUntilTheTableChanges) {
    const fs::path path = scratch.path() / "ranges.txt";
    std::string pasted = tableText(taughtTable);
    for (size_t at = 0; (at = pasted.find(": ", at)) != std::string::npos; at += 3) {
        pasted.replace(at, 2, ":  ");
    }
    for (size_t at = 0; (at = pasted.find('\n', at)) != std::string::npos; at += 2) {
        pasted.replace(at, 1, "\r\n");
    }
    std::ofstream(path, std::ios::binary) << pasted;
    ASSERT_TRUE(openRangesFile(outputs.rangesFile, path.string(), "test", messages));
    const cv::Mat frame = drawScene({160, 120}, {{Green, {20, 20}, 12}});
    ASSERT_EQ(run({frame, frame}), 2);
    EXPECT_EQ(readFile(path), pasted);

    thresholdTable[Green].vMax = 200;
    ASSERT_EQ(run({frame}), 1);
    EXPECT_EQ(readFile(path), formatThresholdTable());
}

}  // namespace

namespace {

// The file as another program or a text editor leaves it: replaced whole, a moment later than
// the program's own last look (file times are compared, so they must differ).
void editByHand(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.parent_path() / ".editor-save";
    std::ofstream(temporary, std::ios::binary) << text;
    fs::last_write_time(temporary, fs::file_time_type::clock::now() + std::chrono::seconds(1));
    fs::rename(temporary, path);
}

}  // namespace

RangesContent contentOf(const HsvRange (&table)[markerColorCount],
                        std::optional<ColorLock> lock = std::nullopt) {
    RangesContent content;
    std::copy(std::begin(table), std::end(table), content.table);
    content.lock = lock;
    return content;
}

TEST(RangesMerge, EachPartFromWhereItChanged) {
    const RangesContent base = contentOf(defaultThresholds);
    RangesContent ours = base, theirs = base;
    ours.table[Green] = taughtTable[Green];  // only here
    theirs.table[Red] = taughtTable[Red];    // only in the file
    ours.table[Blue] = taughtTable[Blue];    // in both, alike
    theirs.table[Blue] = taughtTable[Blue];
    theirs.lock = ColorLock{4600, 250, std::nullopt};  // the lock only in the file
    RangesMerge merge = mergeRanges(base, ours, theirs);
    EXPECT_EQ(formatRanges(merge.content), formatRanges(contentOf(taughtTable, theirs.lock)));
    EXPECT_FALSE(merge.takenIn[Green]);
    EXPECT_TRUE(merge.takenIn[Red]);
    EXPECT_FALSE(merge.takenIn[Blue]);
    EXPECT_TRUE(merge.lockTakenIn);
    for (bool conflict : merge.conflict) {
        EXPECT_FALSE(conflict);
    }
    EXPECT_FALSE(merge.lockConflict);
    // Both changed blue, and the lock, differently: this program's stay, and they are conflicts.
    theirs.table[Blue].vMin = 99;
    ours.lock = ColorLock{5000, 100, std::nullopt};
    merge = mergeRanges(base, ours, theirs);
    EXPECT_EQ(describeRange(merge.content.table[Blue]), describeRange(taughtTable[Blue]));
    EXPECT_TRUE(merge.conflict[Blue]);
    EXPECT_FALSE(merge.takenIn[Blue]);
    EXPECT_TRUE(merge.lockConflict);
    EXPECT_EQ(merge.content.lock, ours.lock);
}

// A change made to the file while the program runs (another program's, or a hand edit) is in
// the table after the next frame, and told once; the program's own changes meanwhile are kept,
// in the file too. A damaged edit is told once and neither taken in nor written over, until it
// reads again.
TEST_F(RangesFileFrameStep, TakesInChangesMadeElsewhereAndLosesNoneWithoutAWord) {
    const fs::path path = scratch.path() / "ranges.txt";
    std::ofstream(path) << printedTable;
    ASSERT_TRUE(openRangesFile(outputs.rangesFile, path.string(), "test", messages));
    const cv::Mat frame = drawScene({160, 120}, {{Green, {20, 20}, 12}});
    const std::string name = "The ranges file " + path.string();

    HsvRange edited[markerColorCount];
    std::copy(std::begin(defaultThresholds), std::end(defaultThresholds), edited);
    edited[Blue] = taughtTable[Blue];
    editByHand(path, tableText(edited));
    ASSERT_EQ(run({frame}), 1);
    EXPECT_EQ(formatThresholdTable(), tableText(edited)) << "the edit was not taken in";
    EXPECT_EQ(messages.str(), name +
                                  " was changed by another program or by hand: blue taken in, "
                                  "and the sliders follow.\n");
    EXPECT_EQ(readFile(path), tableText(edited));

    // Both change at once: the file's green, this program's red; then both the same blue,
    // differently.
    messages.str("");
    edited[Green] = taughtTable[Green];
    editByHand(path, tableText(edited));
    thresholdTable[Red] = taughtTable[Red];
    ASSERT_EQ(run({frame}), 1);
    EXPECT_EQ(formatThresholdTable(), tableText(taughtTable));
    EXPECT_EQ(readFile(path), tableText(taughtTable)) << "a change was lost";
    std::copy(std::begin(thresholdTable), std::end(thresholdTable), edited);
    edited[Blue].vMin = 50;
    editByHand(path, tableText(edited));
    thresholdTable[Blue].vMin = 60;
    ASSERT_EQ(run({frame}), 1);
    EXPECT_EQ(thresholdTable[Blue].vMin, 60);
    EXPECT_EQ(readFile(path), formatThresholdTable());
    EXPECT_EQ(messages.str(),
              name +
                  " was changed by another program or by hand: green taken in, and the "
                  "sliders follow.\n" +
                  name +
                  " and this program both changed blue meanwhile; this program's is kept, "
                  "in the file too.\n");

    // A damaged edit: told once, not taken in, not written over while this program changes.
    messages.str("");
    const std::string before = formatThresholdTable();
    const std::string damaged = "green: H_MIN 43 H_MAX 7O\n";
    editByHand(path, damaged);
    thresholdTable[Green].hMin = 44;
    ASSERT_EQ(run({frame, frame, frame}), 3);
    EXPECT_EQ(readFile(path), damaged);
    EXPECT_EQ(messages.str(), name +
                                  " was changed, but it is damaged: line 1: H_MAX needs a whole "
                                  "number from 0 to 179, the end of green's hue track, not "
                                  "\"7O\"; it is not taken in, nor written over until it can "
                                  "be.\n");
    // Mended: the file's ranges where only it changed, this program's green.
    messages.str("");
    editByHand(path, before);
    ASSERT_EQ(run({frame}), 1);
    EXPECT_EQ(thresholdTable[Green].hMin, 44);
    EXPECT_EQ(readFile(path), formatThresholdTable());
    EXPECT_EQ(messages.str(), name + " can be used again.\n");
}

// A ranges file reached through a symbolic link is read and written where the link points:
// the link stays a link, and its target keeps its mode.
TEST_F(RangesFileFrameStep, ALinkIsFollowedAndStaysALink) {
    fs::create_directory(scratch.path() / "conf");
    const fs::path target = scratch.path() / "conf" / "real.txt";
    const fs::path link = scratch.path() / "ranges.txt";
    std::ofstream(target) << tableText(taughtTable);
    fs::permissions(target, fs::perms(0640));
    fs::create_symlink("conf/real.txt", link);
    ASSERT_TRUE(openRangesFile(outputs.rangesFile, link.string(), "test", messages));
    EXPECT_EQ(formatThresholdTable(), tableText(taughtTable));

    thresholdTable[Red].sMin = 201;
    ASSERT_EQ(run({drawScene({160, 120}, {})}), 1);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "conf/real.txt");
    EXPECT_EQ(readFile(target), formatThresholdTable());
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
    EXPECT_EQ(messages.str(), "");
}

// What a killed run left beside the file (a temporary of its own making, a minute old) is
// cleared at the start, and told once; a younger one, or one of a name it does not make, stays.
TEST_F(RangesFileOnDisk, LeftoversOfAKilledRunBesideItAreCleared) {
    std::ofstream(path) << printedTable;
    const fs::path old = scratch.path() / ".ranges.txt.tmp-0123abcd";
    const fs::path young = scratch.path() / ".ranges.txt.tmp-89abcdef";
    const fs::path other = scratch.path() / ".ranges.txt.tmp-mine";
    for (const fs::path& leftover : {old, young, other}) {
        std::ofstream(leftover) << "green: H_MIN";
    }
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    fs::last_write_time(other, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    std::optional<RangesFile> file;
    std::ostringstream messages;
    ASSERT_TRUE(openRangesFile(file, path.string(), "test", messages));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(messages.str(), "Removed 1 temporary ranges file left beside " + path.string() +
                                  " by an earlier run that was killed.\n");
}

// Files that can never be kept, or are no table, stop the start at once with the reason: a
// sparse file of 8 GB is refused without being read.
TEST_F(RangesFileOnDisk, WhatCannotBeKeptOrIsNoTableIsRefusedAtOnce) {
    const fs::path huge = scratch.path() / "huge.txt";
    { std::ofstream create(huge); }
    fs::resize_file(huge, 8ull << 30);
    const struct {
        const char* name;
        std::string path;
        std::string message;
    } cases[] = {
        {"an empty name", "", "test: the ranges file name is empty."},
        {"a missing folder", (scratch.path() / "no/such/dir/r.txt").string(),
         "test: the ranges file " + (scratch.path() / "no/such/dir/r.txt").string() +
             " cannot be kept: its folder " + (scratch.path() / "no/such/dir/").string() +
             " does not exist."},
        {"8 GB", huge.string(),
         "test: the ranges file " + huge.string() +
             " is 8589934592 bytes, larger than any table could be (at most 16384)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<RangesFile> file;
        std::ostringstream messages;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(openRangesFile(file, c.path, "test", messages));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(messages.str(),
                  c.message + " Nothing was started; the file is left as it was.\n");
        EXPECT_EQ(formatThresholdTable(), printedTable);
    }
    EXPECT_EQ(fs::file_size(huge), 8ull << 30);
}

// The camera's color lock rides on a line of its own after the table, which older files lack:
// read back as written, and a file without it leaves the lock alone.
TEST(RangesFileText, KeepsTheColorLockOnALineOfItsOwn) {
    const struct {
        const char* name;
        std::optional<ColorLock> lock;
        const char* line;
    } cases[] = {
        {"all three", ColorLock{4650, 312, 40},
         "camera: locked WB_TEMPERATURE 4650 EXPOSURE 312 GAIN 40\n"},
        {"no automatic gain", ColorLock{4650, 312, std::nullopt},
         "camera: locked WB_TEMPERATURE 4650 EXPOSURE 312\n"},
        {"exposure only", ColorLock{std::nullopt, 20, std::nullopt},
         "camera: locked EXPOSURE 20\n"},
        {"no lock", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RangesContent written = contentOf(taughtTable, c.lock);
        const std::string text = formatRanges(written);
        EXPECT_EQ(text, tableText(taughtTable) + c.line);
        RangesContent read;
        read.lock = ColorLock{1, 2, 3};
        ASSERT_EQ(parseRanges(text + "\r\n\n", read), std::nullopt);
        EXPECT_EQ(read.lock, c.lock);
        EXPECT_EQ(tableText(read.table), tableText(taughtTable));
    }
}

namespace {

// Where the file system cannot lock, the ranges file is kept all the same: a teach reaches it
// and a hand edit is taken in, and the missing lock is told once.
TEST_F(RangesFileFrameStep, OnAFileSystemThatCannotLockTheFileIsKeptWithoutALock) {
    const fs::path path = scratch.path() / "ranges.txt";
    std::ofstream(path) << formatThresholdTable(defaultThresholds);
    ASSERT_TRUE(openRangesFile(outputs.rangesFile, path.string(), "test", messages));
    locksFail = true;
    const cv::Mat frame = drawScene({160, 120}, {{Green, {20, 20}, 12}});
    setThresholds(Red, taughtTable[Red]);
    const int processed = run({frame, frame});
    editByHand(path, formatRanges(contentOf(taughtTable)));
    const int afterEdit = run({frame});
    locksFail = false;
    ASSERT_EQ(processed + afterEdit, 3);
    EXPECT_EQ(readFile(path), formatRanges(contentOf(taughtTable)));
    EXPECT_EQ(formatThresholdTable(), tableText(taughtTable)) << "the hand edit was not taken in";
    const std::string told = messages.str();
    EXPECT_EQ(told.find("The ranges file " + path.string() +
                        " cannot be locked where it lies (No locks available); it is kept "
                        "without a lock, so a change another program makes to it at the same "
                        "moment may be lost.\n"),
              0u)
        << told;
    EXPECT_EQ(told.find("cannot be locked", told.find("cannot be locked") + 1), std::string::npos)
        << "told more than once";
}

// While another program holds the file's lock, a change waits, and is said to wait once; it
// lands once the lock is let go. A change that never lands by the stop is told at the stop.
TEST_F(RangesFileFrameStep, AChangeWaitsForAnotherProgramsLockAndIsToldAtTheStopIfItNeverLands) {
    const fs::path path = scratch.path() / "ranges.txt";
    std::ofstream(path) << formatThresholdTable(defaultThresholds);
    ASSERT_TRUE(openRangesFile(outputs.rangesFile, path.string(), "test", messages));
    int other = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    const cv::Mat frame = drawScene({160, 120}, {{Green, {20, 20}, 12}});
    setThresholds(Red, taughtTable[Red]);
    ASSERT_EQ(run({frame, frame, frame}), 3);
    EXPECT_EQ(readFile(path), formatThresholdTable(defaultThresholds)) << "written under a lock";
    const std::string name = "The ranges file " + path.string();
    EXPECT_EQ(messages.str(), name + " is locked by another program (process " +
                                  std::to_string(::getpid()) +
                                  "); this program's changes wait until it lets go, and are tried "
                                  "again at every frame.\n");

    ::flock(other, LOCK_UN);
    ASSERT_EQ(run({frame}), 1);
    EXPECT_EQ(readFile(path), formatThresholdTable());
    EXPECT_NE(
        messages.str().find(name + " is free again; this program's changes are kept in it.\n"),
        std::string::npos)
        << messages.str();

    // Held again (on the file now there: the write replaced it), and still held at the stop:
    // the change made meanwhile is told as not kept.
    ::close(other);
    other = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    setThresholds(Blue, taughtTable[Blue]);
    ASSERT_EQ(run({frame}), 1);
    messages.str("");
    syncRangesFileAtStop(*outputs.rangesFile, messages);
    EXPECT_EQ(messages.str(), name +
                                  " did not take this run's last changes (another program held "
                                  "it, or it could not be written): the table printed below "
                                  "is the one this run ended with.\n");
    ::close(other);
}

}  // namespace
