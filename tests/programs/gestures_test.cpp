// The three teaching gestures in an operator's hands, on the real windows under a window manager,
// over three runs of the replay that share one ranges file, as a caregiver tunes over a day:
// in the morning light a Shift+click teaches red (and one on the gray wall teaches nothing); in
// the dimmer afternoon, where the morning's range loses the marker, a Ctrl+Shift+click adds it
// as it looks now; when a red wall comes into view the range takes it in, and a Ctrl+click on it
// in the red mask keeps it out again, Ctrl+Z undoes that and a second Ctrl+click redoes it. Each
// gesture is told in one line whose verdict the masks bear out, each reaches the ranges file
// within a frame, and the table printed at the end is the file's.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "desktop.h"
#include "field_measures.h"
#include "field_scene.h"
#include "programs.h"
#include "test_support.h"
#include "tuning/ranges_content.h"
#include "vision/detection.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A scene whose red marker a range taught in the first light loses in the second (0.7x as
// bright), and whose red wall, once in view, a range added in the second light takes in.
constexpr int sceneSeed = 3;
const Light morning = fiveLights[0], afternoon = fiveLights[1];

// One run of the replay on `scene`, sharing `ranges`.
class GestureRun {
public:
    GestureRun(Workspace& work, const std::string& name, const cv::Mat& scene,
               const fs::path& ranges)
        : work_(work),
          child_(Launch{{MARKER_TRACKER_REPLAY, "--ranges", ranges.string(),
                         writeStillRecording(work.scratch.path() / name, scene, 300)},
                        work.directory}) {}

    // Waits for the windows and the first frames.
    ::testing::AssertionResult started() {
        if (!waitForWindows(child_, allTitles)) {
            return ::testing::AssertionFailure() << "no windows: " << child_.err();
        }
        if (!eventually([&] { return lines() >= 2; }, 15s)) {
            return ::testing::AssertionFailure() << "no frames";
        }
        return ::testing::AssertionSuccess();
    }

    int lines() const { return static_cast<int>(splitLines(child_.out()).size()); }

    // Clicks `point` of the window titled `title` with `keys` held; returns the line that tells
    // what the click did.
    std::string gesture(const std::string& title, cv::Point point, const std::string& keys) {
        const Window target = window(title, child_.pid());
        activate(target);
        const size_t told = splitLines(child_.err()).size();
        clickWithKeysAt(target, point, keys);
        EXPECT_TRUE(eventually([&] { return splitLines(child_.err()).size() > told; }, 10s));
        const std::vector<std::string> err = splitLines(child_.err());
        return err.size() > told ? err[told] : std::string();
    }

    // Ctrl+Z on the camera window; returns the line that tells it.
    std::string undo() {
        const Window camera = window("camera_feed", child_.pid());
        activate(camera);
        const size_t told = splitLines(child_.err()).size();
        xdotool("key --clearmodifiers ctrl+z");
        EXPECT_TRUE(eventually([&] { return splitLines(child_.err()).size() > told; }, 10s));
        const std::vector<std::string> err = splitLines(child_.err());
        return err.size() > told ? err[told] : std::string();
    }

    // The mask window of `color` as the screen shows it, after two more frames: 255 where set.
    cv::Mat maskOnScreen(MarkerColor color) {
        const int now = lines();
        EXPECT_TRUE(eventually([&] { return lines() >= now + 2; }, 10s));
        const std::string title = std::string(markerColorName(color)) + "_threshold";
        cv::Mat gray;
        cv::cvtColor(screenshot(window(title, child_.pid()), work_.scratch.path()), gray,
                     cv::COLOR_BGR2GRAY);
        return gray > 128;
    }

    // Ends the run as a service manager would; returns the table it printed.
    std::string stop() {
        child_.signal(SIGTERM);
        EXPECT_EQ(child_.waitFor(10s), 128 + SIGTERM);
        const std::string err = child_.err();
        const size_t at = err.find("Stopped by SIGTERM");
        return at == std::string::npos ? err : err.substr(at);
    }

private:
    Workspace& work_;
    Child child_;
};

// What the ranges file holds, read back.
RangesContent rangesIn(const fs::path& path) {
    RangesContent content;
    const std::optional<std::string> wrong = parseRanges(readFile(path), content);
    EXPECT_FALSE(wrong) << *wrong;
    return content;
}

// "taught red from (x,y): " and so on, as a gesture's line starts.
std::string lineStart(const std::string& verb, MarkerColor color, cv::Point point) {
    return verb + " " + markerColorName(color) + " from (" + std::to_string(point.x) + "," +
           std::to_string(point.y) + "): H_MIN ";
}

constexpr const char* isolatedWords = ": isolated: its mask holds the marker alone\n";

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(Gestures, TeachAddRemoveAndUndoOverADayOfRunsSharingTheRangesFile) {
    Workspace work;
    const FieldScene first = drawFieldScene(sceneSeed, {640, 480}, morning);
    const FieldScene second = drawFieldScene(sceneSeed, {640, 480}, afternoon);
    const FieldScene withWall =
        drawFieldScene(sceneSeed, {640, 480}, afternoon, FieldHardship{true, false});
    const FieldMarker& red = first.markers[Red];
    ASSERT_EQ(red.color, Red);
    const fs::path ranges = work.scratch.path() / "ranges.txt";
    HsvRange table[markerColorCount] = {defaultThresholds[Green], defaultThresholds[Red],
                                        defaultThresholds[Blue]};
    { std::ofstream(ranges) << formatThresholdTable(table); }

    // The morning: a Shift+click on the gray wall teaches nothing; one on the red marker teaches
    // red, its mask holds the marker alone, and the file holds the range and its sample.
    {
        GestureRun run(work, "morning", first.image, ranges);
        ASSERT_TRUE(run.started());
        cv::Mat hsv;
        convertToHsv(first.image, hsv);
        const cv::Point gray = colorlessPoint(hsv, 1);
        const std::string nothing = run.gesture("camera_feed", gray, "shift");
        EXPECT_EQ(nothing.rfind("nothing taught at (" + std::to_string(gray.x) + "," +
                                    std::to_string(gray.y) + "): the point is ",
                                0),
                  0u)
            << nothing;
        const std::string taught = run.gesture("camera_feed", red.center, "shift");
        EXPECT_EQ(taught.rfind(lineStart("taught", Red, red.center), 0), 0u) << taught;
        EXPECT_TRUE(endsWith(taught, isolatedWords)) << taught;
        ASSERT_TRUE(taughtIn(taught));
        table[Red] = *taughtIn(taught);
        EXPECT_TRUE(holdsMarkerAlone(run.maskOnScreen(Red), red));
        EXPECT_TRUE(eventually([&] { return rangesIn(ranges).samples[Red].size() == 1; }, 10s));
        EXPECT_EQ(tableLinesOf(readFile(ranges)), formatThresholdTable(table));
        EXPECT_EQ(run.stop(), tableMessage("Stopped by SIGTERM", table));
    }

    // The afternoon: the morning's range loses the marker; a Ctrl+Shift+click adds it as it
    // looks now, and the file keeps both samples.
    const FieldMarker& dimRed = second.markers[Red];
    {
        GestureRun run(work, "afternoon", second.image, ranges);
        ASSERT_TRUE(run.started());
        EXPECT_FALSE(holdsMarkerAlone(run.maskOnScreen(Red), dimRed));
        const std::string added = run.gesture("camera_feed", dimRed.center, "ctrl+shift");
        EXPECT_EQ(added.rfind(lineStart("added", Red, dimRed.center), 0), 0u) << added;
        EXPECT_TRUE(endsWith(added, isolatedWords)) << added;
        ASSERT_TRUE(taughtIn(added));
        table[Red] = *taughtIn(added);
        EXPECT_TRUE(holdsMarkerAlone(run.maskOnScreen(Red), dimRed));
        EXPECT_TRUE(eventually([&] { return rangesIn(ranges).samples[Red].size() == 2; }, 10s));
        EXPECT_EQ(tableLinesOf(readFile(ranges)), formatThresholdTable(table));
        EXPECT_EQ(run.stop(), tableMessage("Stopped by SIGTERM", table));
    }

    // A red wall comes into view and the range takes it in: a Ctrl+click on it in the red mask
    // keeps it out; Ctrl+Z brings it back; a second Ctrl+click keeps it out again.
    const FieldMarker& redByTheWall = withWall.markers[Red];
    cv::Mat wallHsv;
    convertToHsv(withWall.image, wallHsv);
    const cv::Point wall = otherBlobPoint(wallHsv, table[Red], redByTheWall);
    ASSERT_GE(wall.x, 0) << "the range keeps the wall out by itself";
    {
        GestureRun run(work, "wall", withWall.image, ranges);
        ASSERT_TRUE(run.started());
        EXPECT_FALSE(holdsMarkerAlone(run.maskOnScreen(Red), redByTheWall));
        const HsvRange added = table[Red];
        const std::string removed = run.gesture("red_threshold", wall, "ctrl");
        EXPECT_EQ(removed.rfind(lineStart("removed", Red, wall), 0), 0u) << removed;
        EXPECT_TRUE(endsWith(removed, isolatedWords)) << removed;
        EXPECT_TRUE(holdsMarkerAlone(run.maskOnScreen(Red), redByTheWall));

        EXPECT_EQ(run.undo(), "undid the remove from red at (" + std::to_string(wall.x) + "," +
                                  std::to_string(wall.y) + "): red is back to " +
                                  describeRange(added) + "\n");
        EXPECT_TRUE(eventually(
            [&] { return tableLinesOf(readFile(ranges)) == formatThresholdTable(table); }, 10s));
        EXPECT_FALSE(holdsMarkerAlone(run.maskOnScreen(Red), redByTheWall));

        const std::string again = run.gesture("red_threshold", wall, "ctrl");
        EXPECT_EQ(again.rfind(lineStart("removed", Red, wall), 0), 0u) << again;
        ASSERT_TRUE(taughtIn(again));
        table[Red] = *taughtIn(again);
        EXPECT_TRUE(eventually(
            [&] { return tableLinesOf(readFile(ranges)) == formatThresholdTable(table); }, 10s));
        EXPECT_EQ(run.stop(), tableMessage("Stopped by SIGTERM", table));
    }
    // The file the day leaves: the last table, and the two samples the remove kept.
    const RangesContent kept = rangesIn(ranges);
    EXPECT_EQ(tableLinesOf(readFile(ranges)), formatThresholdTable(table));
    EXPECT_EQ(kept.samples[Red].size(), 2u);
    EXPECT_TRUE(kept.samples[Green].empty());
    EXPECT_TRUE(kept.samples[Blue].empty());
    // And the range keeps the marker alone in all three scenes.
    for (const FieldScene* scene : {&first, &second, &withWall}) {
        cv::Mat hsv;
        convertToHsv(scene->image, hsv);
        EXPECT_TRUE(aloneWith(hsv, table[Red], scene->markers[Red]));
    }
}

}  // namespace
