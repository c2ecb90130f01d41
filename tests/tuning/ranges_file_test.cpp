// The ranges file: what it accepts and refuses, and how the frame step keeps the table in it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "gui/panels.h"
#include "test_support.h"
#include "tuning/ranges_file.h"

namespace fs = std::filesystem;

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
         "line 3: V_MIN needs a whole number from 0 to 256"},
        {"a word for a number",
         green + "red: H_MIN x H_MAX 186 S_MIN 172 S_MAX 234 V_MIN 186 V_MAX 256\n" + blue,
         "line 2: H_MIN needs a whole number from 0 to 256, not \"x\""},
        {"too large",
         green + red + "blue: H_MIN 95 H_MAX 115 S_MIN 179 S_MAX 300 V_MIN 133 V_MAX 181\n",
         "line 3: S_MAX needs a whole number from 0 to 256, not \"300\""},
        {"negative",
         "green: H_MIN -1 H_MAX 70 S_MIN 86 S_MAX 143 V_MIN 87 V_MAX 143\n" + red + blue,
         "line 1: H_MIN needs a whole number from 0 to 256, not \"-1\""},
        {"more after V_MAX",
         green + red + "blue: H_MIN 95 H_MAX 115 S_MIN 179 S_MAX 218 V_MIN 133 V_MAX 181 7\n",
         "line 3: unexpected \"7\" after V_MAX"},
        {"a fourth line", green + red + blue + "\nyellow: H_MIN 20\n",
         "line 5: unexpected text after the three lines"},
        {"a merge conflict", "<<<<<<< ours\n" + green + red + blue,
         "line 1: expected it to start with \"green:\""},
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
