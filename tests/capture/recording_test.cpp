// Recordings read as the replay reads them: image sequences with damaged files, however many in
// a row, and names of any width.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include <opencv2/imgcodecs.hpp>

#include "capture/recording_source.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Frame i of a sequence: a gray image whose level tells its number (up to 42).
cv::Mat numbered(int i) {
    return cv::Mat(12, 16, CV_8UC3, cv::Scalar::all(6 * i));
}

// Writes `count` frames in `directory` with `digits`-digit names; the frames in `damaged`
// become empty files. Returns the pattern.
std::string writeSequence(const fs::path& directory, int count, int digits,
                          const std::set<int>& damaged) {
    fs::create_directories(directory);
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        const fs::path file =
            directory / (std::string(digits - number.size(), '0') + number + ".png");
        if (damaged.count(i)) {
            std::ofstream{file};
        } else {
            cv::imwrite(file.string(), numbered(i));
        }
    }
    return (directory / ("%0" + std::to_string(digits) + "d.png")).string();
}

// The numbers of the frames `source` delivers, `reads` reads long (or until it ends).
std::vector<int> framesRead(RecordingSource& source, int reads) {
    std::vector<int> numbers;
    cv::Mat frame;
    for (int i = 0; i < reads && source.read(frame); ++i) {
        numbers.push_back(frame.at<cv::Vec3b>(0, 0)[0] / 6);
    }
    return numbers;
}

TEST(ImageSequence, RunsOfDamagedFilesAreSkippedHoweverLongAndToldOnceEach) {
    const struct {
        const char* name;
        int count;
        std::set<int> damaged;
        std::vector<int> delivered;
        std::string told;
    } cases[] = {
        {"one",
         8,
         {5},
         {0, 1, 2, 3, 4, 6, 7},
         "Frame 5 of the recording cannot be decoded; skipping it.\n"},
        {"nine in a row",
         16,
         {3, 4, 5, 6, 7, 8, 9, 10, 11},
         {0, 1, 2, 12, 13, 14, 15},
         "Frames 3 to 11 of the recording cannot be decoded; skipping them.\n"},
        {"thirty in a row, and two runs",
         40,
         {2,  3,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
          19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34},
         {0, 1, 4, 35, 36, 37, 38, 39},
         "Frames 2 to 3 of the recording cannot be decoded; skipping them.\n"
         "Frames 5 to 34 of the recording cannot be decoded; skipping them.\n"},
        {"to the very end",
         10,
         {7, 8, 9},
         {0, 1, 2, 3, 4, 5, 6},
         "Frames 7 to 9 of the recording cannot be decoded; skipping them.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        const std::string pattern = writeSequence(scratch.path(), c.count, 4, c.damaged);
        std::ostringstream messages;
        RecordingSource once(pattern, false, messages);
        EXPECT_EQ(framesRead(once, 1000), c.delivered);
        EXPECT_EQ(messages.str(), c.told);

        // Looped three times over: every good frame each time, each run told once.
        std::ostringstream loopMessages;
        RecordingSource looped(pattern, true, loopMessages);
        std::vector<int> thrice;
        for (int pass = 0; pass < 3; ++pass) {
            thrice.insert(thrice.end(), c.delivered.begin(), c.delivered.end());
        }
        EXPECT_EQ(framesRead(looped, static_cast<int>(thrice.size())), thrice);
        EXPECT_EQ(loopMessages.str(), c.told);
    }
}

TEST(ImageSequence, NamesOfAnyWidthAPatternCanName) {
    for (int digits : {1, 4, 31, 32, 40, 200}) {
        SCOPED_TRACE(digits);
        ScratchDirectory scratch;
        const std::string pattern = writeSequence(scratch.path(), 3, digits, {});
        std::ostringstream messages;
        RecordingSource source(pattern, false, messages);
        ASSERT_TRUE(source.isOpened());
        EXPECT_EQ(framesRead(source, 10), (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(messages.str(), "");
    }
}

}  // namespace
