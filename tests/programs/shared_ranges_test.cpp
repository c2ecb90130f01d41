// One ranges file shared by two replays and a person with a text editor, as on a bench where the
// operator tunes on a recording beside the live tracker: what each changes reaches the others
// within a frame, and nothing anyone changed is lost.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "desktop.h"
#include "field_scene.h"
#include "programs.h"
#include "tuning/ranges_file.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const FieldMarker& markerOf(const FieldScene& scene, MarkerColor color) {
    return *std::find_if(scene.markers.begin(), scene.markers.end(),
                         [&](const FieldMarker& m) { return m.color == color; });
}

// A replay of `pattern` in a folder of its own under `work`, sharing `ranges`.
struct SharingReplay {
    SharingReplay(const fs::path& work, const std::string& name, const fs::path& ranges,
                  const std::string& pattern)
        : directory(work / name / "run" / "here"),
          child(
              (fs::create_directories(directory),
               Launch{{MARKER_TRACKER_REPLAY, "--ranges", ranges.string(), pattern}, directory})) {}
    std::vector<std::string> errLines() const { return splitLines(child.err()); }
    bool told(const std::string& text) const { return child.err().find(text) != std::string::npos; }
    fs::path directory;
    Child child;
};

// Shift+clicks `point` of `replay`'s camera image; returns the range the teach told.
HsvRange teach(SharingReplay& replay, cv::Point point) {
    const Window camera = window("camera_feed", replay.child.pid());
    activate(camera);
    const size_t before = replay.errLines().size();
    shiftClickAt(camera, point);
    EXPECT_TRUE(eventually([&] { return replay.errLines().size() > before; }, 10s))
        << replay.child.err();
    const std::optional<HsvRange> range = taughtIn(replay.errLines().at(before));
    EXPECT_TRUE(range) << replay.errLines().at(before);
    return range.value_or(HsvRange{});
}

TEST(SharedRangesFile, TwoProgramsAndAHandEditStayInStep) {
    Workspace work;
    const FieldScene scene = drawFieldScene(7);
    const std::string pattern =
        writeStillRecording(work.scratch.path() / "frames", scene.image, 300);
    const fs::path ranges = work.scratch.path() / "ranges.txt";
    SharingReplay a(work.scratch.path(), "a", ranges, pattern);
    SharingReplay b(work.scratch.path(), "b", ranges, pattern);
    ASSERT_TRUE(waitForWindows(a.child, {}));
    ASSERT_TRUE(eventually(
        [&] {
            return windowTitles().count("camera_feed") == 2 &&
                   windowTitles().count("trackbars green") == 2;
        },
        30s));
    const std::string takenIn =
        "The ranges file " + ranges.string() + " was changed by another program or by hand: ";
    // B's green panel, raised over A's, which lies in the same place.
    const auto greenPanelOfB = [&] {
        const Window panel = window("trackbars green", b.child.pid());
        activate(panel);
        return screenshot(panel, work.scratch.path());
    };
    const cv::Mat greenPanelBefore = greenPanelOfB();

    // A teaches green: B takes it in, and B's green sliders follow.
    HsvRange table[markerColorCount] = {defaultThresholds[Green], defaultThresholds[Red],
                                        defaultThresholds[Blue]};
    table[Green] = teach(a, markerOf(scene, Green).center);
    ASSERT_TRUE(eventually([&] { return b.told(takenIn + "green taken in"); }, 10s))
        << b.child.err();
    EXPECT_TRUE(eventually([&] { return !sameImage(greenPanelOfB(), greenPanelBefore); }, 10s))
        << "B's green sliders did not follow";

    // Then B teaches red: A takes it in, and the file holds both.
    table[Red] = teach(b, markerOf(scene, Red).center);
    ASSERT_TRUE(eventually([&] { return a.told(takenIn + "red taken in"); }, 10s)) << a.child.err();
    EXPECT_TRUE(eventually(
        [&] { return tableLinesOf(readFile(ranges)) == formatThresholdTable(table); }, 10s))
        << readFile(ranges);
    // With the samples each teach took, one of green's and one of red's.
    const std::string held = readFile(ranges);
    EXPECT_EQ(held.find("green sample: H_MIN "), formatThresholdTable(table).size()) << held;
    EXPECT_NE(held.find("\nred sample: H_MIN "), std::string::npos) << held;

    // A person edits blue's line in a text editor, the rest of the file as it was: both take it
    // in.
    const std::string samples = held.substr(formatThresholdTable(table).size());
    table[Blue] = {100, 112, 150, 255, 90, 255};
    {
        std::ofstream(work.scratch.path() / ".ranges.swp")
            << formatThresholdTable(table) << samples;
        fs::rename(work.scratch.path() / ".ranges.swp", ranges);
    }
    for (SharingReplay* replay : {&a, &b}) {
        EXPECT_TRUE(eventually([&] { return replay->told(takenIn + "blue taken in"); }, 10s))
            << replay->child.err();
    }

    // Each ends with the same table, the one in the file.
    for (SharingReplay* replay : {&a, &b}) {
        replay->child.signal(SIGTERM);
        EXPECT_EQ(replay->child.waitFor(10s), 128 + SIGTERM);
        const std::string err = replay->child.err();
        EXPECT_EQ(err.substr(err.find("Stopped by SIGTERM")),
                  tableMessage("Stopped by SIGTERM", table));
    }
    EXPECT_EQ(readFile(ranges), formatThresholdTable(table) + samples);
}

}  // namespace
